// Learning whether a folder's file system folds case: a probe that leaves nothing behind,
// and no answer where no probe can be written.
#include "platform/CaseFolding.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

TEST(CaseFoldingTest, AProbeTellsAndLeavesNothingBehind) {
    TempDir dir;
    const fs::path folder = dir / "disk";
    fs::create_directories(folder);
    writeFile(folder / ".VANDREL-CASE-PROBE-0-0", "someone else's");  // never taken for the probe
    // The test folder lives on a file system that tells case apart (ext4, tmpfs, overlay).
    EXPECT_EQ(platform::probeCaseFolding(folder), std::optional<bool>(false));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{".VANDREL-CASE-PROBE-0-0"});
    EXPECT_EQ(platform::probeCaseFolding(folder / "missing"), std::nullopt);
}

}  // namespace
}  // namespace vandrel::test
