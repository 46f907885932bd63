// The queue runner against the fake cloud server on a simulated solid-state volume: a job
// of small files ends verified in one step, leftover staged files are verified one at a
// time, admission (one run per track, an authorised queue), cancellation and a pause at the
// loop head, a missing disk, and a run ended by a pause while its verification runs
// followed at once by the next run (each file verified exactly once).
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "destinations/DestinationCoordinator.h"
#include "model/ArchivePaths.h"
#include "support/FakeCloudServer.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class QueueRunnerTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        cloudOrigin_ = server_.baseURL();
        volumes_.add({"VOL-R", media_ / "VOL-R", "", "ext4", false, std::nullopt, {{"Medium Type", "Solid State"}}});
        fs::create_directories(media_ / "VOL-R" / "RAW VIDEO");
        identity_ = DestinationCoordinator(volumes_).makeIdentity(media_ / "VOL-R" / "RAW VIDEO", false, 0).identity;
        store_->inImmediateTransaction(
            [&](SQLiteStore::Tx& tx) { store_->upsertDestinationRow(tx, "destination:video", identity_); });
        seedVolume(*db_, "VOL-R", std::nullopt);
    }

    // A queued video job of `count` small files on the volume, served by the fake cloud.
    void smallFileJob(const std::string& jobID, int count) {
        std::vector<SeedFile> files;
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const std::string path = "/" + jobID + "/IMG_" + std::to_string(1000 + i) + ".MOV";
            const std::string content = "frame bytes " + std::to_string(i) + std::string(2000 + 97 * i, 'a' + i % 26);
            server_.addFile(path, content);
            files.push_back({.id = server_.fileID(path), .size = static_cast<long long>(content.size())});
            paths.push_back(path);
        }
        seedQueueJob(*db_,
                     {.id = jobID, .projectID = jobID, .volumeSnapshot = "VOL-R",
                      .rootSnapshot = identity_.destinationPath},
                     files);
        for (const std::string& path : paths) {
            Statement file(db_->handle(),
                           "UPDATE files SET dropbox_id=id,rev=?2,content_hash=?3,display_path=?4,canonical_path=lower(?4),"
                           "local_relative_path=substr(?4,2) WHERE id=?1;");
            file.bindText(1, server_.fileID(path)).bindText(2, server_.fileRev(path));
            file.bindText(3, server_.fileContentHash(path)).bindText(4, path);
            file.run();
        }
    }
    void authorise() {
        AcceptanceReport report;
        report.generatedAt = "2026-05-01T10:00:00Z";
        report.appVersion = "1.0";
        report.result = "passed";
        store_->saveAcceptanceReport(report);
        db_->exec("INSERT INTO audit_log(timestamp,actor,event_type,entity_type,details_json) VALUES(datetime('now'),"
                  "'manager','queue_preview_confirmed','queue',json_object('autoStart',false,'cloudMutation',false));");
    }
    void startCore() {
        core_ = makeCore();
        core_->replaceDropboxToken({"fakeappkey1", "fake-access-token", "refresh", std::nullopt, clock_->now() + 24h});
        core_->startNetworkMonitor();
    }
    std::int64_t count(const std::string& sql) const { return std::stoll(value(sql).value_or("0")); }
    std::int64_t verifiedRows() const { return count("SELECT count(*) FROM job_history WHERE event='verified';"); }

    FakeCloudServer server_;
    std::unique_ptr<RawConnection> db_;
    DestinationIdentity identity_;
    std::unique_ptr<VandrelCore> core_;
};

TEST_F(QueueRunnerTest, AJobOfSmallFilesEndsVerifiedInOneStep) {
    smallFileJob("job:a", 7);
    authorise();
    startCore();
    core_->runQueue(/*continuous=*/false, MediaTrack::video);
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE verification_state='verified';"), 7);
    EXPECT_EQ(verifiedRows(), 7);  // one verified row per file
    EXPECT_EQ(count("SELECT count(*) FROM pending_verifications WHERE state='pending';"), 0);
    EXPECT_EQ(server_.requestCount("files/download"), 7u);
    EXPECT_TRUE(core_->isLocallyPreflighted("job:a"));
    EXPECT_TRUE(core_->transferInProgress().empty());
    EXPECT_EQ(core_->projectPreflight(), std::nullopt);
    for (const auto& r : rows("SELECT display_path,local_relative_path FROM files;")) {
        const fs::path final = expectedArchiveFileURL(identity_.destinationPath, "job:a", "shared", *r[1]);
        EXPECT_EQ(readFile(final), server_.fileContent(*r[0])) << *r[0];
    }
}

TEST_F(QueueRunnerTest, LeftoverStagedFilesAreVerifiedOneAtATime) {
    smallFileJob("job:s", 3);
    authorise();
    startCore();
    // Three files staged by an earlier run, never verified.
    TransferControl& control = core_->transferControl(MediaTrack::video);
    for (int i = 0; i < 3; ++i) {
        const auto next = store_->nextPendingTransfer(MediaTrack::video);
        ASSERT_TRUE(next);
        ASSERT_TRUE(core_->transferWithCheckpoints(*next, control, 1));
    }
    ASSERT_EQ(count("SELECT count(*) FROM pending_verifications WHERE state='pending';"), 3);
    const auto staged = rows("SELECT file_id FROM pending_verifications ORDER BY staged_at,file_id;");
    server_.clearLog();

    core_->runQueue(/*continuous=*/false, MediaTrack::video);
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
    EXPECT_EQ(rows("SELECT file_id FROM job_history WHERE event='verified' ORDER BY id;"), staged);
    EXPECT_EQ(count("SELECT count(*) FROM pending_verifications WHERE state='pending';"), 0);
}

TEST_F(QueueRunnerTest, ASecondRunOfATrackIsRefusedAndAnUnauthorisedQueueIsLocked) {
    smallFileJob("job:r", 1);
    startCore();
    try {
        core_->runQueue(false, MediaTrack::video);
        ADD_FAILURE() << "the queue was not authorised";
    } catch (const SafetyGateError& error) {
        EXPECT_EQ(error.kind(), SafetyGateError::Kind::massQueueLocked);
    }
    EXPECT_FALSE(core_->managerQueueAuthorized());
    EXPECT_TRUE(core_->transferInProgress().empty());

    authorise();
    ASSERT_TRUE(core_->claimTransfer(MediaTrack::video));  // a run of the track is active
    try {
        core_->runQueue(false, MediaTrack::video);
        ADD_FAILURE() << "the track already runs";
    } catch (const SafetyGateError& error) {
        EXPECT_EQ(error.kind(), SafetyGateError::Kind::transferAlreadyRunning);
    }
    EXPECT_EQ(core_->transferInProgress(), std::set<MediaTrack>{MediaTrack::video});
    core_->runQueue(false, MediaTrack::photo);  // the other track: nothing queued, ends
    EXPECT_EQ(core_->transferInProgress(), std::set<MediaTrack>{MediaTrack::video});
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
}

TEST_F(QueueRunnerTest, ACancelledOrPausedRunEndsAtTheLoopHead) {
    smallFileJob("job:c", 2);
    authorise();
    startCore();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(core_->runQueue(true, MediaTrack::video, CancelToken(stop.get_token())), CancelledError);
    EXPECT_TRUE(core_->transferInProgress().empty());

    core_->setTrackPaused(true, MediaTrack::video);
    core_->runQueue(true, MediaTrack::video);  // ends normally, nothing fetched
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
    EXPECT_TRUE(core_->transferInProgress().empty());
}

TEST_F(QueueRunnerTest, AMissingDiskHoldsItsJobAndTheRunGoesOn) {
    smallFileJob("job:m", 2);
    authorise();
    startCore();
    core_->markLocallyPreflighted("job:m");
    volumes_.unplug("VOL-R");
    core_->runQueue(/*continuous=*/true, MediaTrack::video);
    EXPECT_EQ(value("SELECT state FROM jobs;"), "waiting_for_new_disk");
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
    EXPECT_TRUE(core_->transferInProgress().empty());
}

// A run ended by a pause leaves its verification running; the next run of the track awaits
// it before loading the pending verifications, so no file is verified twice.
TEST_F(QueueRunnerTest, ARunAfterAPausedOneNeverVerifiesAFileTwice) {
    smallFileJob("job:d", 4);
    authorise();
    startCore();
    TransferControl& control = core_->transferControl(MediaTrack::video);
    for (int i = 0; i < 4; ++i) {
        const auto next = store_->nextPendingTransfer(MediaTrack::video);
        ASSERT_TRUE(next);
        ASSERT_TRUE(core_->transferWithCheckpoints(*next, control, 1));
    }
    for (int round = 0; round < 4; ++round) {
        // Paused at once: the run starts the first verification and ends at its loop head.
        control.requestPause();
        core_->runQueue(true, MediaTrack::video);
        control.resume();
    }
    core_->runQueue(false, MediaTrack::video);
    EXPECT_EQ(verifiedRows(), 4);
    EXPECT_EQ(count("SELECT count(DISTINCT file_id) FROM job_history WHERE event='verified';"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM pending_verifications WHERE state='pending';"), 0);
}

// The network coming back resumes an armed track through the engine's own requeue and
// queue runner, in continuous mode, until its queue is verified.
TEST_F(QueueRunnerTest, TheNetworkComingBackRunsAnArmedTrackToTheEnd) {
    smallFileJob("job:n", 5);
    authorise();
    monitor_ = std::make_shared<FakeNetworkPathMonitor>(platform::NetworkPathStatus::unsatisfied);
    startCore();
    core_->setTrackAutoResume(true, MediaTrack::video);
    core_->setContinuousQueue(true, MediaTrack::video);
    EXPECT_EQ(server_.requestCount("files/download"), 0u);

    monitor_->report(platform::NetworkPathStatus::satisfied);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (count("SELECT count(*) FROM files WHERE verification_state='verified';") < 5 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE verification_state='verified';"), 5);
    core_.reset();  // joins the engine's tasks
    EXPECT_EQ(verifiedRows(), 5);
    EXPECT_EQ(value("SELECT state FROM jobs;"), "verified");
}

}  // namespace
}  // namespace vandrel::test
