// Project retry, deferral and restore on the real engine and its database.
#include "TrackRunTestSupport.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

// Jobs are seeded straight into the database, a model is built over them, and the command gets a
// row read back through the model's own queue reload. The commands go through the gateway to the
// real store, so the tests can compare the recorded calls, the job's stored state and the lines
// shown to the user. The gateway can hold a call to keep it in flight or make it fail. Since
// finished work clears the pending set and a started run clears the transfer line, short-lived
// values are read before release or collected from the change signal.
class ProjectCommandsTest : public TrackRunTest {
protected:
    // Reloads first, so the row shows the database as it is now, and returns a copy that later
    // reloads do not change. A missing job is recorded as a failure and gives an empty row; the
    // test carries on with it.
    QueueSnapshot row(AppModel& model, const std::string& job) {
        EXPECT_EQ(run(model.reloadQueueSnapshots()), std::nullopt);
        for (const auto& r : model.queue())
            if (r.id == job) return r;
        ADD_FAILURE() << "no row " << job;
        return {};
    }
};

TEST_F(ProjectCommandsTest, ARetryRequeuesTheFailedProjectAndStartsItsTrack) {
    seedJobWithFiles("v1", 2, 1, "video", "failed_needs_attention");
    // The job was seeded with one of its two files verified; this marks the other as the one that
    // failed, so file and job agree.
    exec("UPDATE files SET verification_state='failed_needs_attention' WHERE id='v1-f0002';");
    auto model = makeRunModel();
    const QueueSnapshot failed = row(*model, "v1");
    std::vector<std::optional<std::string>> lines;  // lastTransferMessage as it changed
    QObject::connect(model.get(), &AppModel::lastTransferMessageChanged, model.get(),
                     [&] { lines.push_back(model->lastTransferMessage()); });

    gateway_->hold("retryFailedTransfer");  // both stay in flight until released
    model->retryFailedProject(failed);
    // Read while the call is held: a finished command takes the project out again.
    EXPECT_EQ(model->queueProjectOperationPending(), AppModel::Texts{"v1"});
    model->retryFailedProject(failed);  // not refused by the command: the store refuses it
    gateway_->release("retryFailedTransfer");
    finishRuns(*model);
    EXPECT_TRUE(model->queueProjectOperationPending().empty());
    // Both commands reached the store with the same old row. The first requeued the job, so the
    // second found it no longer failed and left the error text below.
    EXPECT_EQ(count(gateway_->calls(), "retryFailedTransfer:v1"), 2);
    EXPECT_EQ(model->errorMessage(),
              "Не удалось повторить загрузку: Ошибка SQLite: Failed transfer is no longer available for retry.");
    // The retry's line, then the started run clears it.
    EXPECT_EQ(lines, (std::vector<std::optional<std::string>>{"Повторяем «project-v1» с сохранённого checkpoint.",
                                                               std::nullopt}));
    // Two retries were sent but one run started, because the refused retry starts nothing.
    EXPECT_EQ(count(gateway_->calls(), "runQueue:video"), 1);
    EXPECT_EQ(jobState("v1"), "queued");
}

// The two refusals are tested apart: v1 is queued and so not failed, while v2 has the right state
// but its track is marked active. In both the command stops before it marks the project as pending
// or calls the gateway.
TEST_F(ProjectCommandsTest, ARetryIsRefusedForAnotherStateOrARunningTrack) {
    seedJobWithFiles("v1", 2, 0, "video", "queued");
    seedJobWithFiles("v2", 2, 0, "video", "failed_needs_attention", 2);
    auto model = makeRunModel();
    model->retryFailedProject(row(*model, "v1"));
    model->setActiveTransferTracks({MediaTrack::video});
    model->retryFailedProject(row(*model, "v2"));
    EXPECT_TRUE(model->queueProjectOperationPending().empty());
    settle(*model);
    EXPECT_FALSE(called(gateway_->calls(), "retryFailedTransfer:v1"));
    EXPECT_FALSE(called(gateway_->calls(), "retryFailedTransfer:v2"));
}

// What happens depends on the job. A queued one is deferred at once; a downloading one is asked to
// pause and stays pause_requested until its checkpoint. With 5 of 5 files verified the command
// does nothing, but 0 of 0 does not count as finished and is still passed to the store, which
// leaves the state verified.
TEST_F(ProjectCommandsTest, ADeferralAppliesAtOnceOrAtTheDurableCheckpoint) {
    const struct {
        const char* what;
        std::string seeded;
        int files, verified;
        bool passed;
        std::string after;
        std::optional<std::string> message;
        bool pausesTransfer;
    } cases[] = {
        {"an idle project", "queued", 2, 0, true, "skipped_for_now", "«project-v1» отложен. Его место в очереди сохранено.",
         false},
        {"the downloading project", "downloading", 2, 0, true, "pause_requested",
         "«project-v1» будет пропущен после durable checkpoint текущей части.", true},
        {"a finished project: nothing", "verified", 5, 5, false, "verified", std::nullopt, false},
        {"a verified project of no files is passed on (the store keeps it)", "verified", 0, 0, true, "verified",
         "«project-v1» отложен. Его место в очереди сохранено.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, so the old job goes, and with it the stored deferral
        // settings, which would otherwise affect the next case's v1.
        exec("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files; DELETE FROM app_settings "
             "WHERE key LIKE '%deferral%';");
        seedJobWithFiles("v1", c.files, c.verified, "video", c.seeded);
        auto model = makeRunModel();
        model->deferProject(row(*model, "v1"));
        finishRuns(*model);
        EXPECT_EQ(called(gateway_->calls(), "skipProjectForNow:v1"), c.passed);
        EXPECT_EQ(jobState("v1"), c.after);
        EXPECT_EQ(model->lastTransferMessage(), c.message);
        EXPECT_EQ(called(gateway_->calls(), "requestTransferPause:video"), c.pausesTransfer);
        // Beyond the recorded call, the engine's own pause flag must be set, and that for the
        // downloading project alone.
        EXPECT_EQ(gateway_->core()->transferControl(MediaTrack::video).pauseRequested(), c.pausesTransfer);
        EXPECT_TRUE(model->queueProjectOperationPending().empty());
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        // No pause was asked: the refresh after the deferral shows no pause line.
        EXPECT_EQ(model->pauseStatusMessage(), std::nullopt);
    }
}

// Restoring always queues the project again; a new run needs the track to be continuous and not
// already running.
TEST_F(ProjectCommandsTest, ARestoreRestartsOnlyAContinuousIdleTrack) {
    const struct {
        const char* what;
        bool continuous;
        bool running;
        bool starts;
    } cases[] = {
        {"not continuous", false, false, false},
        {"continuous and idle", true, false, true},
        {"continuous and running", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files;");
        seedJobWithFiles("v1", 2, 0, "video", "skipped_for_now");
        auto model = makeRunModel();
        model->setContinuousQueueByTrack({{MediaTrack::video, c.continuous}, {MediaTrack::photo, false}});
        // The track is just marked as active; no run is really going on, so a run counted later
        // would have been started by the restore.
        if (c.running) model->setActiveTransferTracks({MediaTrack::video});
        std::vector<std::optional<std::string>> lines;  // lastTransferMessage as it changed
        QObject::connect(model.get(), &AppModel::lastTransferMessageChanged, model.get(),
                         [&] { lines.push_back(model->lastTransferMessage()); });
        model->restoreDeferredProject(row(*model, "v1"));
        finishRuns(*model);
        EXPECT_EQ(jobState("v1"), "queued");
        ASSERT_FALSE(lines.empty());
        // The first collected line is checked and not the current property, because in the
        // continuous idle case the started run has cleared it by now.
        EXPECT_EQ(lines[0], "«project-v1» возвращён на прежнее место в очереди.");
        EXPECT_EQ(lines.size(), c.starts ? 2u : 1u);  // a started run clears the line
        EXPECT_EQ(count(gateway_->calls(), "runQueue:video"), c.starts ? 1 : 0);
        EXPECT_TRUE(model->queueProjectOperationPending().empty());
    }
}

// The blocks build on each other through the shared database: the first must leave v1 deferred so
// that the second can restore it, and the third uses v2 because v1 is queued by then.
TEST_F(ProjectCommandsTest, FailuresShowTheStoresTextAndStartNothing) {
    seedJobWithFiles("v1", 2, 0, "video", "skipped_for_now");
    seedJobWithFiles("v2", 2, 0, "video", "queued", 2);
    const auto refusal = std::make_exception_ptr(StoreError::execute("занято"));
    {
        // The store refuses the restore: its text; nothing restarts.
        auto model = makeRunModel();
        // The track is continuous and idle, so a successful restore would start a run. That makes
        // the zero count below prove that the failure stopped it.
        model->setContinuousQueueByTrack({{MediaTrack::video, true}, {MediaTrack::photo, false}});
        gateway_->fail("restoreSkippedProject", refusal);
        model->restoreDeferredProject(row(*model, "v1"));
        finishRuns(*model);
        EXPECT_EQ(model->errorMessage(), "Не удалось вернуть проект в очередь: Ошибка SQLite: занято");
        EXPECT_EQ(model->lastTransferMessage(), std::nullopt);
        EXPECT_EQ(jobState("v1"), "skipped_for_now");
        EXPECT_EQ(count(gateway_->calls(), "runQueue:video"), 0);
    }
    {
        // A refresh failure after the restore: both lines shown, no restart.
        auto model = makeRunModel();
        model->setContinuousQueueByTrack({{MediaTrack::video, true}, {MediaTrack::photo, false}});
        const QueueSnapshot skipped = row(*model, "v1");
        // Set after the row is read, since row() reloads the snapshots itself and would meet the
        // same failure.
        gateway_->fail("loadQueueSnapshots", refusal);
        model->restoreDeferredProject(skipped);
        finishRuns(*model);
        EXPECT_EQ(model->lastTransferMessage(), "«project-v1» возвращён на прежнее место в очереди.");
        // The restore itself succeeded, yet the failed refresh is reported with the restore's
        // error prefix, next to the success line.
        EXPECT_EQ(model->errorMessage(), "Не удалось вернуть проект в очередь: Ошибка SQLite: занято");
        EXPECT_EQ(count(gateway_->calls(), "runQueue:video"), 0);
        EXPECT_TRUE(model->queueProjectOperationPending().empty());
    }
    {
        auto model = makeRunModel();
        const QueueSnapshot queued = row(*model, "v2");
        gateway_->fail("skipProjectForNow", refusal);
        // Held and failing together: the call waits first and throws once released, so the second
        // deferral arrives while the first is undecided.
        gateway_->hold("skipProjectForNow");  // the first deferral stays in flight
        model->deferProject(queued);
        model->deferProject(queued);  // busy: refused by the command
        EXPECT_EQ(model->queueProjectOperationPending(), AppModel::Texts{"v2"});
        gateway_->release("skipProjectForNow");
        finishRuns(*model);
        // Unlike the retry, which lets a second command through to the store, a deferral of a
        // pending project stops in the model, so one call is recorded.
        EXPECT_EQ(count(gateway_->calls(), "skipProjectForNow:v2"), 1);
        EXPECT_EQ(model->errorMessage(), "Не удалось отложить проект: Ошибка SQLite: занято");
        EXPECT_TRUE(model->queueProjectOperationPending().empty());
    }
}

}  // namespace
}  // namespace vandrel::test
