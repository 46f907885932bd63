// The full scan through the real engine on a simulated disk: the reports reach the screen
// one by one while the scan waits for each, the archived copy is matched, and a stop while
// the disk is read keeps what the catalog already held.
#include "DiskWorkTestSupport.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/MountRoots.h"
#include "transfer/ContentHasher.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

class DiskScanEngineTest : public DiskWorkTest {
protected:
    void SetUp() override {
        DiskWorkTest::SetUp();
        platform::setMountRoots({media_.string()});
        volumes_.add({"VOL-A", media_ / "ARCHIVE01", "", "ext4", false, std::nullopt, {}});
        trackFolder_ = media_ / "ARCHIVE01" / "RAW VIDEO";
        fs::create_directories(trackFolder_);
    }
    void TearDown() override {
        DiskWorkTest::TearDown();
        platform::setMountRoots(platform::defaultMountRoots());
    }
    // The video track bound to its folder on VOL-A (stored and published) and paused, with
    // one queued job whose file "clip" is already on the disk.
    void bindAndSeed(AppModel& model) {
        auto profile = DestinationProfile::makeDefault(
            MediaTrack::video, DestinationCoordinator(volumes_).makeIdentity(trackFolder_, false).identity);
        gateway_->saveDestinationProfile(profile);
        model.setDestinationProfiles({{MediaTrack::video, profile}});
        storePause(MediaTrack::video, true);
        RawConnection db(databaseFile());
        seedQueueJob(db,
                     {.id = "job:p", .projectID = "p", .volumeSnapshot = "VOL-A", .rootSnapshot = trackFolder_.string()},
                     {{.id = "f1", .size = 4}});
        db.exec("UPDATE files SET content_hash='" + inMemoryContentHash("clip") + "';");
        writeFile(trackFolder_ / "P" / "clip.mov", "clip");
    }

    fs::path trackFolder_;
};

TEST_F(DiskScanEngineTest, AHashingScanMatchesTheArchivedCopyAndShowsEachReport) {
    auto model = makeModel();
    bindAndSeed(*model);
    std::vector<LocalArchiveScanProgress> shown;
    QObject::connect(model.get(), &AppModel::localArchiveScanProgressChanged, model.get(),
                     [&] { shown.push_back(*model->localArchiveScanProgress()); });
    model->startFullLocalArchiveScan(MediaTrack::video, false, false);
    ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveScanRunning(); }));
    ASSERT_TRUE(model->localArchiveLastSummary()) << model->localArchiveScanError().value_or("");
    EXPECT_EQ(model->localArchiveLastSummary()->matchedCloudFiles, 1);
    EXPECT_EQ(model->activityTitle(), "Сканирование завершено · очередь на паузе");
    EXPECT_EQ(model->activityDetail(), "Уже существовало и пропущено: 1 файлов. Осталось скачать: 0. Нажмите "
                                       "«Продолжить», чтобы возобновить загрузку.");
    ASSERT_GE(shown.size(), 2u);  // the first record, then the engine's reports
    EXPECT_EQ(shown.front().currentPath, trackFolder_.string());
    EXPECT_EQ(shown.back().phase, LocalArchiveScanProgress::Phase::completed);
    EXPECT_TRUE(storedPause(MediaTrack::video));
    EXPECT_EQ(rows("SELECT state FROM local_archive_scans WHERE id LIKE 'local-scan:%';"), (Rows{{"completed"}}));
}

// Stopped at its first report after a completed scan: the engine ends at the next file, the
// texts are the stopped ones, no summary is published, the track stays paused, and the disk's
// catalog keeps every row the completed scan left present (none is marked missing).
TEST_F(DiskScanEngineTest, AStopWhileTheDiskIsReadKeepsThePresentRows) {
    auto model = makeModel();
    bindAndSeed(*model);
    model->startFullLocalArchiveScan(MediaTrack::video, false, false);
    ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveScanRunning(); }));
    ASSERT_TRUE(model->localArchiveLastSummary());
    const std::string present = "SELECT relative_path FROM local_archive_files WHERE present=1 ORDER BY 1";
    const auto before = rows(present);
    ASSERT_FALSE(before.empty());
    for (int i = 0; i < 600; ++i) writeFile(trackFolder_ / "Q" / std::to_string(i), "x");
    bool stopped = false;
    QObject::connect(model.get(), &AppModel::localArchiveScanProgressChanged, model.get(), [&] {
        if (!stopped && model->localArchiveScanTask && model->localArchiveScanProgress()->discoveredFiles > 0) {
            stopped = true;
            model->localArchiveScanTask->cancel();
        }
    });
    model->startFullLocalArchiveScan(MediaTrack::video, false, false);
    ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveScanRunning(); }));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(model->activityTitle(), "Полное сканирование остановлено");
    EXPECT_EQ(model->activityDetail(), "Остановлено вручную. Прежний каталог диска остаётся действующим.");
    EXPECT_FALSE(model->activityNeedsAttention());
    EXPECT_EQ(model->localArchiveLastSummary(), std::nullopt);
    EXPECT_EQ(model->localArchiveScanError(), std::nullopt);
    EXPECT_TRUE(storedPause(MediaTrack::video));
    const auto after = rows(present);  // files read before the stop are added; none is lost
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    EXPECT_EQ(rows("SELECT count(*) FROM local_archive_scans WHERE id LIKE 'local-scan:%' AND state='completed';"),
              (Rows{{"1"}}));
}

}  // namespace
}  // namespace vandrel::test
