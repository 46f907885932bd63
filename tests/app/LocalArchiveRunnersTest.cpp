// The three local runners in-process on simulated volumes: their refusals, their whole
// success and failure lines, and what their start-up leaves alone (no network monitor, no
// repair of work another process holds).
#include <gtest/gtest.h>

#include "RunnerTestSupport.h"
#include "app/LocalArchiveRunners.h"
#include "app/RunnerReport.h"
#include "destinations/DestinationCoordinator.h"
#include "engine/InFlightWorkLock.h"
#include "platform/MountRoots.h"
#include "support/FakeCloudServer.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPauseText =
    "Перед полным сканированием поставьте очередь на паузу. Пока идёт сверка, новые загрузки не запускаются.";
constexpr const char* kNoVideoDestinationText = "Video archive не настроен. Выберите точную папку на внешнем диске.";

class LocalArchiveRunnersTest : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        platform::setMountRoots({media_.string()});
        volumes_.add({"VOL-A", media_ / "ARCHIVE01", "", "ext4", false, std::nullopt, {}});
        trackFolder_ = media_ / "ARCHIVE01" / "RAW VIDEO";
        fs::create_directories(trackFolder_);
        cloudOrigin_ = server_.baseURL();
        server_.addAccessToken("runner-access");
    }
    void TearDown() override { platform::setMountRoots(platform::defaultMountRoots()); }

    void pauseVideo(bool paused) { store_->saveTrackSettings(MediaTrack::video, std::nullopt, std::nullopt, paused); }
    void configureVideo() {
        store_->saveDestinationProfile(DestinationProfile::makeDefault(
            MediaTrack::video, DestinationCoordinator(volumes_).makeIdentity(trackFolder_, false).identity));
    }
    void storeToken() {
        DropboxOAuthToken token;
        token.appKey = "fakeappkey1";
        token.accessToken = "runner-access";
        token.expiresAt = clock_->now() + std::chrono::hours(4);
        keychain_->storeDropboxToken(token.encodeBytes(), keychain::kTokenAccount);
    }

    FakeCloudServer server_;
    fs::path trackFolder_;
};

// Not paused, then paused without a destination: both disk runners refuse before touching a
// disk, with exactly their failure keys.
TEST_F(LocalArchiveRunnersTest, DiskRunnersRefuse) {
    struct Case {
        app::RunnerFunction runner;
        bool paused;
        std::string line;
    };
    const auto reconcileLine = [](const std::string& error) {
        return R"({"cloudMutationAvailable":false,"error":")" + error +
               R"(","localDeletePerformed":false,"localMovePerformed":false,"local_archive_reconciliation":"failed"})";
    };
    const auto fastLine = [](const std::string& error) {
        return R"({"cloudMutationAvailable":false,"error":")" + error +
               R"(","fast_local_archive_reconciliation":"failed","localDeletePerformed":false,"transferStarted":false})";
    };
    const Case cases[] = {
        {app::runLocalArchiveReconciliation, false, reconcileLine(kPauseText)},
        {app::runFastLocalArchiveReconciliation, false, fastLine(kPauseText)},
        {app::runLocalArchiveReconciliation, true, reconcileLine(kNoVideoDestinationText)},
        {app::runFastLocalArchiveReconciliation, true, fastLine(kNoVideoDestinationText)},
    };
    for (const Case& c : cases) {
        pauseVideo(c.paused);
        const EmittedReport emitted = run(c.runner);
        EXPECT_EQ(emitted.line, c.line);
        EXPECT_EQ(emitted.exitCode, 2);
    }
    EXPECT_EQ(*value("SELECT count(*) FROM local_archive_scans;"), "0");
}

// The full scan's report: seven keys, the summary's fifteen, and the folder rows capped at
// 2000 however many the archive holds.
TEST_F(LocalArchiveRunnersTest, FullScanReport) {
    writeFile(trackFolder_ / "P" / "clip.mov", "clip");
    writeFile(trackFolder_ / "Q" / "a.mov", "ab");
    {
        RawConnection db(databaseFile());
        seedVolume(db, "VOL-B", std::nullopt);
        for (int i = 0; i < 2001; ++i) seedArchiveFile(db, "VOL-B", "/media/b", "F" + std::to_string(i) + "/x", 1);
    }
    pauseVideo(true);
    configureVideo();
    const EmittedReport emitted = run(app::runLocalArchiveReconciliation);
    EXPECT_EQ(emitted.exitCode, 0);
    const json expected = {
        {"local_archive_reconciliation", "passed"},
        {"summary",
         {{"volumeUUID", "VOL-A"}, {"rootPath", (media_ / "ARCHIVE01").string()}, {"scannedFiles", 2},
          {"scannedBytes", 6}, {"cloudCandidates", 0}, {"hashedLocalFiles", 2}, {"matchedCloudFiles", 0},
          {"matchedBytes", 0}, {"exactExpectedPathMatches", 0}, {"elsewhereOnVolumeMatches", 0},
          {"remainingCloudFiles", 0}, {"duplicateDownloadPrevented", false}, {"probableMatches", 0},
          {"probableBytes", 0}, {"hashingSkipped", false}}},
        {"catalogedVolumes", 2},
        {"catalogedTopLevelFolders", 2000},
        {"cloudMutationAvailable", false},
        {"localDeletePerformed", false},
        {"localMovePerformed", false},
    };
    EXPECT_EQ(emitted.report(), expected);
    EXPECT_EQ(emitted.line, app::runnerReportLine(expected));
}

// The quick check's line, keys in byte order.
TEST_F(LocalArchiveRunnersTest, QuickCheckLine) {
    pauseVideo(true);
    configureVideo();
    const EmittedReport emitted = run(app::runFastLocalArchiveReconciliation);
    EXPECT_EQ(emitted.exitCode, 0);
    EXPECT_EQ(emitted.line,
              R"({"cloudMutationAvailable":false,"examinedFiles":0,"fast_local_archive_reconciliation":"passed",)"
              R"("localDeletePerformed":false,"matchedFiles":0,"remainingFiles":0,"transferStarted":false})");
}

// The inventory: no token fails before any request; no stored configuration goes on with the
// default one and reports the inventory's refusal; a chosen folder gives its projects.
TEST_F(LocalArchiveRunnersTest, InventoryRefresh) {
    const auto failure = [](const std::string& error) {
        return R"({"cloudMutationAvailable":false,"error":")" + error +
               R"(","inventory_refresh":"failed","localDeletePerformed":false,"transferStarted":false})";
    };
    EmittedReport emitted = run(app::runInventoryRefresh);
    EXPECT_EQ(emitted.exitCode, 2);
    EXPECT_EQ(emitted.report()["inventory_refresh"], "failed");
    EXPECT_EQ(server_.requestCount(), 0u);

    storeToken();
    emitted = run(app::runInventoryRefresh);
    EXPECT_EQ(emitted.line,
              failure("Не выбран ни один источник. Включите хотя бы одну Dropbox-папку или File Requests."));
    EXPECT_EQ(emitted.exitCode, 2);

    server_.addFile("/Shoots/2024-05-17 Свадьба/A001.MOV", "a");
    server_.addFile("/Shoots/2024-06-01 Выпускной/B001.MOV", "b");
    SourceConfiguration configuration;
    configuration.selectedFolders = {{server_.fileID("/Shoots"), "Shoots", "/Shoots", "/shoots"}};
    store_->saveSourceConfiguration(configuration);
    emitted = run(app::runInventoryRefresh);
    EXPECT_EQ(emitted.line,
              R"({"cloudMutationAvailable":false,"inventory_refresh":"passed","localDeletePerformed":false,)"
              R"("projects":2,"transferStarted":false})");
    EXPECT_EQ(emitted.exitCode, 0);
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
}

// A runner's start-up never starts the network monitor, whose first report would resume the
// video track armed for automatic resume: nothing resumes and nothing is downloaded.
TEST_F(LocalArchiveRunnersTest, StartUpStartsNoTransfer) {
    storeToken();
    server_.addFile("/Shoots/2024-05-17 Свадьба/A001.MOV", "a");
    pauseVideo(true);
    configureVideo();
    store_->saveTrackSettings(MediaTrack::video, true, true, false);  // continuous, armed, running
    for (app::RunnerFunction runner : {app::runLocalArchiveReconciliation, app::runInventoryRefresh,
                                       app::runFastLocalArchiveReconciliation}) {
        run(runner);
        EXPECT_EQ(monitor_->starts(), 0);
    }
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
}

// While another process holds the in-flight work lock, a runner's start-up leaves its
// downloading job and its running scan as they are; without a holder both are repaired.
TEST_F(LocalArchiveRunnersTest, InFlightWorkOfAnotherProcessIsLeftAlone) {
    struct Case {
        bool heldElsewhere;
        std::string jobState;
        std::string scanState;
    };
    const Case cases[] = {{true, "downloading", "indexing"}, {false, "<repaired>", "interrupted"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heldElsewhere);
        {
            RawConnection db(databaseFile());
            db.exec("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files; DELETE FROM local_archive_scans; "
                    "DELETE FROM archive_volumes; DELETE FROM destinations;");
            seedDestinationRow(db, "destination:video", "VOL-A", trackFolder_.string());
            seedQueueJob(db, {.id = "job:live", .projectID = "p", .state = "downloading", .currentFileID = "f1"},
                         {{.id = "f1", .size = 10}});
            seedVolume(db, "VOL-S", std::nullopt);
            db.exec("INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) "
                    "VALUES('scan:live','VOL-S','/media/s','indexing',datetime('now'));");
        }
        std::optional<InFlightWorkLock> holder;
        if (c.heldElsewhere) holder = InFlightWorkLock::tryAcquire(databaseFile());
        run(app::runFastLocalArchiveReconciliation);
        const std::string job = *value("SELECT state FROM jobs WHERE id='job:live';");
        EXPECT_EQ(job == "downloading" ? job : "<repaired>", c.jobState);
        EXPECT_EQ(*value("SELECT state FROM local_archive_scans WHERE id='scan:live';"), c.scanState);
    }
}

}  // namespace
}  // namespace vandrel::test
