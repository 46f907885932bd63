// Where the loop-image tools are found: they run as root, so only the system's folders
// count, whatever PATH puts before them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/LoopImage.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// PATH set for the test's span, then put back.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() {
        if (old_) ::setenv("PATH", old_->c_str(), 1);
        else ::unsetenv("PATH");
    }

private:
    std::optional<std::string> old_;
};

TEST(LoopImageToolsTest, ToolsComeFromTheSystemFoldersNotFromPath) {
    TempDir dir;
    const fs::path own = dir.path() / "bin";
    fs::create_directories(own);
    for (const char* tool : {"mount", "umount", "mkfs.ext4", "vandrel-no-such-tool"}) {
        writeFile(own / tool, "#!/bin/sh\nexit 0\n");
        ::chmod((own / tool).c_str(), 0755);
    }
    const ScopedPath path(own.string() + ":/usr/sbin:/sbin:/usr/bin:/bin");
    for (const char* tool : {"mount", "umount", "mkfs.ext4"}) {
        SCOPED_TRACE(tool);
        const std::optional<fs::path> found = platform::findImageTool(tool);
        if (!found) continue;  // not installed here: nothing else may stand in for it
        EXPECT_NE(found->parent_path(), own);
        const std::string folder = found->parent_path().string();
        EXPECT_TRUE(folder == "/usr/sbin" || folder == "/sbin" || folder == "/usr/bin" || folder == "/bin") << folder;
    }
    // A tool only the caller's folder has is not found at all.
    EXPECT_EQ(platform::findImageTool("vandrel-no-such-tool"), std::nullopt);
    // A name with a folder is taken as it stands.
    EXPECT_EQ(platform::findImageTool((own / "mount").string()), own / "mount");
}

}  // namespace
}  // namespace vandrel::test
