// The disk runners as processes on a real file system on a loop device (root only; skipped
// with the reason otherwise): the full scan and the quick check of the video track's disk.
#include "CommandLineHarness.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/LinuxVolumeInfo.h"
#include "support/LoopVolume.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// Sets up a mounted volume for each test and lets two program runs work on it one after the other.
// The test writes two files, registers their folder as the video destination in the live database,
// then starts the full scan and after it the quick check. The order matters: the quick check's
// expected zeros describe a disk that the full scan has just read and nobody has touched since.
class LoopVolumeScanTest : public CommandLineTest {
protected:
    void SetUp() override {
        CommandLineTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before the volume is made.
        if (IsSkipped()) return;
        std::string reason;
        volume_ = LoopVolume::create(fs::canonical(dir_.path()), {}, reason);
        if (!volume_) GTEST_SKIP() << reason;
    }

    std::unique_ptr<LoopVolume> volume_;
    platform::LinuxVolumeInfo linux_;
};

TEST_F(LoopVolumeScanTest, DiskRunnersSucceed) {
    const fs::path track = volume_->mountPoint() / "RAW VIDEO";
    writeFile(track / "2024-05-17 Свадьба" / "A001.MOV", "clip");
    writeFile(track / "2024-06-01 Выпускной" / "B001.MOV", "second");
    {
        // The store is closed at the end of this block, before the program opens the same database
        // from its own process.
        std::unique_ptr<SQLiteStore> store = liveStore();
        store->saveDestinationProfile(DestinationProfile::makeDefault(
            MediaTrack::video, DestinationCoordinator(linux_).makeIdentity(track, false).identity));
        store->saveTrackSettings(MediaTrack::video, std::nullopt, std::nullopt, true);
    }
    const ProgramRun full = run({"--reconcile-local-archive"});
    EXPECT_EQ(full.exitCode, 0) << full.standardOutput;
    EXPECT_EQ(full.standardError, "");
    const json report = full.report();
    EXPECT_EQ(report.value("local_archive_reconciliation", ""), "passed");
    ASSERT_TRUE(report.contains("summary"));
    const json& summary = report["summary"];
    EXPECT_EQ(summary.size(), 15u);
    EXPECT_EQ(summary.value("volumeUUID", ""), volume_->blkidUUID());
    EXPECT_EQ(summary.value("rootPath", ""), track.string());
    // The fallbacks (-1, true, empty text) differ from the expected values, so a missing key fails
    // too. Two files of 4 (clip) and 6 (second) bytes give the 10.
    EXPECT_EQ(summary.value("scannedFiles", -1), 2);
    EXPECT_EQ(summary.value("scannedBytes", -1), 10);
    EXPECT_EQ(summary.value("hashingSkipped", true), false);
    EXPECT_EQ(report.value("catalogedVolumes", -1), 1);
    EXPECT_EQ(report.value("catalogedTopLevelFolders", -1), 2);
    EXPECT_EQ(report.size(), 7u);

    const ProgramRun quick = run({"--fast-reconcile-local-archive"});
    EXPECT_EQ(quick.exitCode, 0) << quick.standardOutput;
    EXPECT_EQ(quick.standardError, "");
    EXPECT_EQ(quick.standardOutput,
              R"({"cloudMutationAvailable":false,"examinedFiles":0,"fast_local_archive_reconciliation":"passed",)"
              R"("localDeletePerformed":false,"matchedFiles":0,"remainingFiles":0,"transferStarted":false})"
              "\n");
}

}  // namespace
}  // namespace vandrel::test
