// Recovery after disk events: interrupted jobs of idle tracks become resumable while a
// working track is left alone, the summary and its failure, and which tracks resume.
#include <mutex>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace vandrel::test {
namespace {

// Seeds job and telemetry rows through a second connection to the engine's database file, calls
// `recoverJobStates` and reads back what it left in the tables. A track claimed with
// `claimTransfer` counts as working, so its rows must survive the call untouched. For resuming,
// the queue runner is replaced by one that only records which track was started. Those starts
// happen on the core's tasks, so a test destroys the core, which joins them, before it looks at
// the record.
class VandrelCoreDiskRecoveryTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        seedDestinationRow(*db_, "destination:video", "VOL", "/media/u/VOL/Video");
    }
    std::unique_ptr<VandrelCore> makeResumingCore() {
        VandrelCoreParts p = parts();
        // The lambda keeps `this`, so the core has to be destroyed before the fixture. An ordinary
        // start is recorded as "video", a continuous one as "video continuous".
        p.runQueue = [this](VandrelCore&, MediaTrack track, bool continuous) {
            std::lock_guard lock(mutex_);
            resumed_.push_back(std::string(rawValue(track)) + (continuous ? " continuous" : ""));
        };
        return std::make_unique<VandrelCore>(std::move(p));
    }

    std::unique_ptr<RawConnection> db_;
    std::mutex mutex_;
    std::vector<std::string> resumed_;
};

TEST_F(VandrelCoreDiskRecoveryTest, AWorkingTrackIsLeftAloneAndIdleTracksBecomeResumable) {
    seedQueueJob(*db_, {.id = "video:running", .projectID = "V", .state = "downloading"}, {{.id = "v1"}});
    seedQueueJob(*db_, {.id = "photo:cut", .projectID = "P", .mediaTrack = "photo", .state = "downloading"},
                 {{.id = "p1"}});
    seedQueueJob(*db_, {.id = "photo:pause", .projectID = "Q", .mediaTrack = "photo", .state = "pause_requested"},
                 {{.id = "q1"}});
    // Both files start with the same figures, so any difference afterwards comes from the track
    // being claimed or idle.
    db_->exec("INSERT INTO transfer_telemetry(file_id,inflight_bytes,rolling_bps,updated_at) VALUES"
              "('v1',10,5.0,'x'),('p1',10,5.0,'x');");
    auto core = makeCore();
    // Without this claim the video job would be paused like the photo ones.
    ASSERT_TRUE(core->claimTransfer(MediaTrack::video));

    const RecoverySummary summary = core->recoverJobStates("volume mounted");
    EXPECT_EQ(rows("SELECT id,state,recovery_decision FROM jobs ORDER BY id;"),
              (Rows{row({"photo:cut", "paused", "startup_reconciliation_required"}),
                    row({"photo:pause", "paused", "pause_requested_recovered_at_checkpoint"}),
                    row({"video:running", "downloading", "NULL"})}));
    EXPECT_EQ(rows("SELECT file_id,inflight_bytes,rolling_bps FROM transfer_telemetry ORDER BY file_id;"),
              (Rows{row({"p1", "0", "NULL"}), row({"v1", "10", "5.0"})}));
    // This is not the number of jobs paused: the call above pauses two and reports 1, and the
    // later one pauses `video:running` and reports 0.
    EXPECT_EQ(summary.restoredTasks, 1);
    EXPECT_EQ(summary.message, "После перезапуска восстановлено 1 задач");

    // Once the runner has stopped, the same event pauses its job too.
    core->releaseTransfer(MediaTrack::video);
    const RecoverySummary after = core->recoverJobStates("volume unmounted");
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='video:running';"), "paused");
    EXPECT_EQ(after.restoredTasks, 0);
    EXPECT_EQ(after.message, "Незавершённых задач для восстановления нет");
}

TEST_F(VandrelCoreDiskRecoveryTest, AFailingReconciliationIsReportedAndResumesNothing) {
    // A job left downloading with nothing running: the reconciliation pauses it and records
    // that in the audit log, which refuses the row.
    seedQueueJob(*db_, {.id = "j", .projectID = "P", .state = "downloading"}, {{.id = "f"}});
    db_->exec("CREATE TRIGGER refuse BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT,'disk event refused'); END;");
    auto core = makeResumingCore();
    core->startNetworkMonitor();
    // With video armed, an empty record at the end is due to the failed reconciliation and not to
    // a track that could not resume anyway.
    core->setTrackAutoResume(true, MediaTrack::video);

    const RecoverySummary summary = core->recoverJobStates("volume unmounted");
    // `rfind` from position 0 matches only a prefix; the database's own text may follow anywhere
    // after it.
    EXPECT_EQ(summary.message.rfind("volume unmounted: recovery error — ", 0), 0u) << summary.message;
    EXPECT_NE(summary.message.find("disk event refused"), std::string::npos) << summary.message;
    EXPECT_EQ(std::make_tuple(summary.restoredTasks, summary.waitingForDisk, summary.waitingForNetwork,
                              summary.needsAttention),
              std::make_tuple(0, 0, 0, 0));
    core.reset();
    EXPECT_TRUE(resumed_.empty());
}

TEST_F(VandrelCoreDiskRecoveryTest, OnlyArmedTracksResumeAndOnlyWithTheNetwork) {
    auto core = makeResumingCore();
    core->startNetworkMonitor();  // nothing armed yet: the first report resumes nothing
    // Arming before the monitor starts could let the first report add a third entry.
    core->setTrackAutoResume(true, MediaTrack::video);

    monitor_->report(platform::NetworkPathStatus::unsatisfied);
    core->recoverJobStates("volume mounted");
    monitor_->report(platform::NetworkPathStatus::satisfied);  // resumes video by itself
    core->recoverJobStates("volume mounted");
    core.reset();  // joins the resume tasks
    // One start comes from the network's return and one from the recovery after it; the recovery
    // while offline adds none, and photo, never armed, is absent.
    EXPECT_EQ(resumed_, (std::vector<std::string>{"video", "video"}));
}

}  // namespace
}  // namespace vandrel::test
