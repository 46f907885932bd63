// The engine's disk scans of a track's disk: refusals before the disk is touched, the scan
// root, the keep-awake hold and the destination access on every way out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/MountRoots.h"
#include "platform/SleepInhibitor.h"
#include "reconcile/LocalArchiveCatalogError.h"
#include "transfer/ContentHasher.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

class VandrelCoreDiskScanTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        platform::setMountRoots({media_.string()});
        volumes_.add({"VOL-A", media_ / "ARCHIVE01", "", "ext4", false, std::nullopt, {}});
        trackFolder_ = media_ / "ARCHIVE01" / "RAW VIDEO";
        fs::create_directories(trackFolder_);
        core_ = makeCore();
    }
    void TearDown() override { platform::setMountRoots(platform::defaultMountRoots()); }

    void configure(const fs::path& folder, bool paused = true, bool enabled = true) {
        fs::create_directories(folder);
        DestinationProfile profile = DestinationProfile::makeDefault(
            MediaTrack::video, DestinationCoordinator(volumes_).makeIdentity(folder, false).identity);
        profile.enabled = enabled;
        store_->saveDestinationProfile(profile);
        store_->saveTrackSettings(MediaTrack::video, std::nullopt, std::nullopt, paused);
    }

    fs::path trackFolder_;
    std::unique_ptr<VandrelCore> core_;
};

TEST_F(VandrelCoreDiskScanTest, RefusalsComeBeforeTheDisk) {
    const std::function<void()> quick = [&] { core_->runQuickCheckForCommandLine(MediaTrack::video); };
    const std::function<void()> full = [&] { core_->runFullDiskScan(MediaTrack::video, std::nullopt, true, {}); };
    const std::function<void()> revalidate = [&] { core_->revalidateLocalArchive(MediaTrack::video); };
    const std::string pauseText =
        "Перед полным сканированием поставьте очередь на паузу. Пока идёт сверка, новые загрузки не запускаются.";

    // No settings row: running.
    for (const auto& operation : {quick, full}) {
        try {
            operation();
            ADD_FAILURE() << "ran";
        } catch (const LocalArchiveCatalogError& error) {
            EXPECT_EQ(error.kind(), LocalArchiveCatalogError::Kind::queueMustBePaused);
            EXPECT_EQ(std::string(error.what()), pauseText);
        }
    }
    EXPECT_THROW(revalidate(), MultiDestinationError);  // no pause needed, but no profile

    configure(trackFolder_, false);
    EXPECT_THROW(full(), LocalArchiveCatalogError);
    configure(trackFolder_, true, false);  // a disabled profile is no profile
    for (const auto& operation : {quick, full, revalidate}) EXPECT_THROW(operation(), MultiDestinationError);
    EXPECT_EQ(*value("SELECT count(*) FROM local_archive_scans;"), "0");
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
}

// A track folder directly on a volume is scanned with the whole volume; any other folder alone.
TEST_F(VandrelCoreDiskScanTest, ScanRootOfTheTrack) {
    writeFile(trackFolder_ / "P" / "clip.mov", "clip");
    writeFile(media_ / "ARCHIVE01" / "RAW PHOTOS" / "P" / "img.jpg", "img");
    configure(trackFolder_);
    LocalArchiveReconciliationSummary summary = core_->runFullDiskScan(MediaTrack::video, std::nullopt, false, {});
    EXPECT_EQ(summary.rootPath, (media_ / "ARCHIVE01").string());
    EXPECT_EQ(summary.scannedFiles, 2);

    configure(trackFolder_ / "P");
    summary = core_->runFullDiskScan(MediaTrack::video, std::nullopt, true, {});
    EXPECT_EQ(summary.rootPath, (trackFolder_ / "P").string());
    EXPECT_EQ(summary.scannedFiles, 1);
    EXPECT_FALSE(summary.hashingSkipped);
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
}

// The keep-awake hold and the destination's access last exactly as long as the scan, also
// when it fails midway.
TEST_F(VandrelCoreDiskScanTest, KeepAwakeAndAccessEndOnEveryWayOut) {
    for (int i = 0; i < 501; ++i) writeFile(trackFolder_ / "P" / std::to_string(i), "x");
    configure(trackFolder_);
    platform::SleepInhibitor& inhibitor = platform::SleepInhibitor::shared();
    for (const bool prevent : {true, false}) {
        SCOPED_TRACE(prevent);
        core_->setPreventSleep(prevent);
        std::vector<std::pair<int, std::int64_t>> during;
        EXPECT_THROW(core_->runFullDiskScan(MediaTrack::video, std::nullopt, true,
                                            [&](const LocalArchiveScanProgress&) {
                                                during.emplace_back(inhibitor.activeHolds(),
                                                                    DestinationAccess::liveCount());
                                                throw std::runtime_error("reporter failed");
                                            }),
                     std::runtime_error);
        EXPECT_EQ(during, (std::vector<std::pair<int, std::int64_t>>{{prevent ? 1 : 0, 1}}));
        EXPECT_EQ(inhibitor.activeHolds(), 0);
        EXPECT_EQ(DestinationAccess::liveCount(), 0);
    }
    EXPECT_EQ(*value("SELECT group_concat(state) FROM local_archive_scans;"), "failed,failed");
}

// A disk failing (EIO) before the full scan reads it, through the walker's reads: at the
// track folder (which resolving the destination would take for a missing one) or at the
// volume scanned with it. Told with the system's message in the scan's frame; nothing written.
ino_t failingInode = 0;
int openFailingFolder(int parent, const char* name, int flags) {
    const int fd = ::openat(parent, name, flags);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_ino == failingInode) {
        ::close(fd);
        errno = EIO;
        return -1;
    }
    return fd;
}

TEST_F(VandrelCoreDiskScanTest, AFailingDiskIsNoMissingFolder) {
    writeFile(trackFolder_ / "P" / "clip.mov", "clip");
    configure(trackFolder_);
    VandrelCoreParts failing = parts();
    failing.folderReads.openFolderAt = openFailingFolder;
    core_ = std::make_unique<VandrelCore>(failing);
    for (const fs::path& folder : {trackFolder_, media_ / "ARCHIVE01"}) {
        SCOPED_TRACE(folder.string());
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        failingInode = info.st_ino;
        try {
            core_->runFullDiskScan(MediaTrack::video, std::nullopt, true, {});
            ADD_FAILURE() << "scanned";
        } catch (const LocalArchiveCatalogError& error) {
            EXPECT_EQ(error.kind(), LocalArchiveCatalogError::Kind::scanUnavailable);
            EXPECT_EQ(std::string(error.what()),
                      "Не удалось прочитать локальный архив: open " + folder.string() + ": Input/output error");
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
    failingInode = 0;
    EXPECT_EQ(*value("SELECT count(*) FROM local_archive_scans;"), "0");
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
}

TEST_F(VandrelCoreDiskScanTest, QuickCheckAfterARevalidation) {
    RawConnection db(databaseFile());
    configure(trackFolder_);
    const std::string root = trackFolder_.string();
    seedQueueJob(db, {.id = "job:p", .projectID = "p", .volumeSnapshot = "VOL-A", .rootSnapshot = root},
                 {{.id = "f1", .size = 4}});
    db.exec("UPDATE files SET content_hash='" + inMemoryContentHash("clip") + "';");
    // The copy lies in the other track's folder: the quick check covers the whole volume.
    writeFile(media_ / "ARCHIVE01" / "RAW PHOTOS" / "f1", "clip");
    core_->runFullDiskScan(MediaTrack::video, std::nullopt, false, {});
    core_->runFullDiskScan(MediaTrack::video, std::nullopt, true, {});  // hashes the copy (and matches it)
    db.exec("UPDATE files SET verification_state='discovered';");
    std::vector<LocalArchiveQuickCheckProgress> progress;
    const LocalArchiveQuickCheckSummary summary = core_->runQuickCheck(
        MediaTrack::video, [&](const LocalArchiveQuickCheckProgress& p) { progress.push_back(p); });
    EXPECT_EQ(summary, (LocalArchiveQuickCheckSummary{1, 1, 0}));
    EXPECT_EQ(progress.size(), 1u);
    EXPECT_EQ(core_->revalidateLocalArchive(MediaTrack::video).checkedFiles, 1);
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
}

}  // namespace
}  // namespace vandrel::test
