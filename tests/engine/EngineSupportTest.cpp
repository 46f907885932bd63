// The engine's small shared pieces: file sizes, the disk-not-connected error, the pause signal.
#include "engine/EngineSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/TempDir.h"

namespace vandrel {
namespace {

// Exercises three unrelated helpers: a size lookup that answers zero instead of failing, an error
// text built from a project title and a mount point, and a flag that one thread sets and another
// reads.
TEST(EngineSupportTest, FileSizeIsTheRegularFilesSizeAndZeroOtherwise) {
    test::TempDir dir;
    std::ofstream(dir.path() / "file") << std::string(1234, 'x');
    // The link points at the 1234-byte file, so a lookup that followed it would return 1234 rather
    // than 0.
    std::filesystem::create_symlink(dir.path() / "file", dir.path() / "link");
    EXPECT_EQ(fileSize(dir.path() / "file"), 1234);
    EXPECT_EQ(fileSize(dir.path() / "missing"), 0);
    EXPECT_EQ(fileSize(dir.path()), 0);           // a folder
    EXPECT_EQ(fileSize(dir.path() / "link"), 0);  // not followed
}

TEST(EngineSupportTest, ADiskThatIsNotConnectedIsNamedByItsMountPoint) {
    const DestinationSnapshotUnavailableError error("Свадьба", "UUID-1", "/media/u/ARCHIVE 07");
    EXPECT_STREQ(error.what(),
                 "Проект «Свадьба» привязан к диску /media/u/ARCHIVE 07, который сейчас не подключён. "
                 "Подключите его — копирование продолжится само.");
    EXPECT_EQ(error.volumeUUID(), "UUID-1");
}

TEST(EngineSupportTest, ThePauseSignalIsSeenAcrossThreads) {
    PauseSignal signal;
    EXPECT_FALSE(signal.read());
    // Joining first means the write has finished before the read below.
    std::thread([&] { signal.set(true); }).join();
    EXPECT_TRUE(signal.read());
}

}  // namespace
}  // namespace vandrel
