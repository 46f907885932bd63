// Track runs on the real engine (its run replaced by what a run leaves in the store): the
// outcome table with its texts and notices, the failure table of both kinds of run, the
// one-file outcomes and the network restart's waits.
#include "TrackRunTestSupport.h"
#include "app_model/TrackRunTexts.h"
#include "cloud/KeychainTokenStore.h"
#include "store/JobChanges.h"
#include "model/DiagnosticsLog.h"
#include "platform/MountRoots.h"
#include "store/StoreError.h"
#include "support/UrlError.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

// One project row to put into the store before a run. The `files` count includes the verified
// ones, and `verified` files are the first by index: the one-file test seeds 3 files with 2
// verified and then has the run verify file 3.
struct Seed {
    std::string id;
    std::string track;
    std::string state;
    int files;
    int verified;
};

class TrackRunsTest : public TrackRunTest {
protected:
    // The order of the list becomes the queue order, from position 1. Positions start over at 1
    // with each call, so a test that adds more jobs itself must go on from where the list ended.
    void seed(const std::vector<Seed>& seeds) {
        long long position = 1;
        for (const auto& s : seeds) seedJobWithFiles(s.id, s.files, s.verified, s.track, s.state, position++);
    }
    // Counters are read straight from the defaults store and not through the model, so the writer
    // has to be flushed first or a count just recorded may not be there yet. A code with no entry
    // counts as 0.
    std::int64_t diagnosticCount(AppModel& model, DiagnosticCode code) {
        model.defaultsWriter().flush();
        for (const auto& entry : DiagnosticsLog::counters(*defaults_))
            if (entry.code == code) return entry.count;
        return 0;
    }
    // Matches the whole recorded call, track included, so "runQueue:video" counts neither a photo
    // run nor a one-file "runQueueOnce:video".
    long runs(const std::string& call) { return count(gateway_->calls(), call); }
};

// The scripted run changes nothing, so the seeded rows are exactly what the run leaves, and they
// alone decide the outcome. The order shows where rows compete: a network wait wins over a paused
// and a finished row, and a track with nothing left to do completes even while the other track has
// a paused row. With a queued row left, that same paused row pauses the track. Deferred projects
// are named only when they belong to the track that ran.
TEST_F(TrackRunsTest, AContinuousRunEndsAsTheFirstOutcomeThatHolds) {
    const std::string running = "Очередь работает";
    const std::string completed = "Очередь «Видео» завершена.";
    const std::string completedKeepingDeferred = "Очередь «Видео» завершена. Отложенные проекты сохранены.";
    const struct {
        const char* what;
        std::vector<Seed> rows;
        std::string title;
        bool attention;
        std::optional<double> progress;
        std::optional<std::string> lastMessage;
        std::vector<std::string> notices;
        bool restart;
    } cases[] = {
        {"no rows: completed", {}, "Очередь завершена", false, 1.0, completed,
         {"vandrel.video.queue_completed.track"}, false},
        {"finished and deferred rows: completed",
         {{"v1", "video", "verified", 2, 2}, {"v2", "video", "skipped_for_now", 2, 0}, {"p1", "photo", "paused", 2, 0}},
         "Очередь завершена", false, 1.0, completedKeepingDeferred, {"vandrel.video.queue_completed.track"}, false},
        {"finished rows only: nothing deferred is named",
         {{"v1", "video", "verified", 2, 2}, {"p1", "photo", "skipped_for_now", 2, 0}}, "Очередь завершена", false,
         1.0, completed, {"vandrel.video.queue_completed.track"}, false},
        {"a network wait comes before everything",
         {{"v1", "video", "retry_backoff", 2, 0}, {"v2", "video", "paused", 2, 0}, {"v3", "video", "verified", 2, 2}},
         "Сеть не ответила — продолжим сами", false, std::nullopt, std::nullopt, {}, true},
        {"a paused row of the other track pauses this one",
         {{"v1", "video", "queued", 2, 0}, {"p1", "photo", "paused", 2, 0}}, "Очередь на паузе", true, std::nullopt,
         std::nullopt, {}, false},
        {"a verified row of no files is unfinished", {{"v1", "video", "verified", 0, 0}}, running, false,
         std::nullopt, std::nullopt, {}, false},
        {"a failed project: closing only", {{"v1", "video", "failed_needs_attention", 2, 1}}, running, false,
         std::nullopt, std::nullopt, {}, false},
        {"waiting for a disk",
         {{"v1", "video", "waiting_for_new_disk", 2, 0}, {"v2", "video", "waiting_for_new_disk", 1, 0}},
         "Ждём диск «VOLUME-video»", true, std::nullopt,
         "Диск для 2 проектов не подключён — ждём его.", {}, false},
    };
    // The seeded disks are mounted under /media/u (their names read from the path).
    const std::vector<std::string> roots = platform::mountRoots();
    // The roots are set through a free function and outlive the fixture, so the old ones are kept
    // and put back after the loop; tests that follow in the same process would otherwise read disk
    // names against /media/u.
    platform::setMountRoots({"/media/u"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database and reuse ids such as v1, so the rows of the case before
        // must go before new ones are seeded.
        exec("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files;");
        seed(c.rows);
        auto model = makeRunModel();
        model->startQueue(MediaTrack::video);
        // Read before the run is allowed to finish: the track, the command flag and the running
        // title are set by the start itself, not by the run's result.
        EXPECT_EQ(model->activeTransferTracks(), AppModel::Tracks{MediaTrack::video});
        EXPECT_TRUE(model->transferCommandInFlight());
        EXPECT_EQ(model->activityTitle(), running);
        finishRuns(*model);

        EXPECT_EQ(model->activityTitle(), c.title);
        EXPECT_EQ(model->activityNeedsAttention(), c.attention);
        EXPECT_EQ(model->activityProgress(), c.progress);
        EXPECT_EQ(model->lastTransferMessage(), c.lastMessage);
        EXPECT_EQ(postedIdentifiers(), c.notices);
        // The map holds an entry only while a restart is pending, so its count is 1 after a
        // network wait and 0 after the other outcomes.
        EXPECT_EQ(model->networkRetryTasks.count(MediaTrack::video), c.restart ? 1u : 0u);
        EXPECT_TRUE(model->activeTransferTracks().empty());
        EXPECT_FALSE(model->transferCommandInFlight());
        // Continuous mode is the user's choice and not a sign of a live run: it stays on after the
        // run has ended, whether completed, paused or waiting.
        EXPECT_EQ(model->continuousQueueByTrack().at(MediaTrack::video), true);
        EXPECT_TRUE(model->continuousQueueEnabled());
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        const auto calls = gateway_->calls();
        EXPECT_TRUE(called(calls, "setContinuousQueue:video"));
        EXPECT_TRUE(called(calls, "runQueue:video"));
        EXPECT_TRUE(called(calls, "loadRecentHistory:500"));  // the closing steps reload the history
        // The number is of projects, not files: the two rows hold 2 + 1 files and the text says 2.
        if (c.title == "Ждём диск «VOLUME-video»")
            EXPECT_EQ(model->activityDetail(),
                      "2 проектов привязаны к нему и продолжатся сами, когда он появится. Не начатые можно перенести "
                      "на текущий диск на экране «Архивирование».");
        if (!c.notices.empty()) {
            EXPECT_EQ(center_->posted()[0].title, "Очередь видео завершена");
            EXPECT_EQ(center_->posted()[0].body, c.lastMessage);
        }
        // The model goes first because it was built with the old center; the next one takes
        // whatever `center_` holds when it is made, so the new center has to be in place by then.
        model.reset();
        center_ = std::make_shared<RecordingNotificationCenter>();
        // Three cases expect the same notice identifier, so the stored notices are cleared along
        // with the center and no case depends on what an earlier one posted.
        exec("DELETE FROM capacity_notifications;");
    }
    platform::setMountRoots(roots);
}

// The disks a track's waiting projects are bound to are named in name order, not in the
// order of how many projects each holds.
TEST_F(TrackRunsTest, TheDisksWaitedForAreNamedInNameOrder) {
    const std::vector<std::string> roots = platform::mountRoots();
    platform::setMountRoots({"/media/u"});
    // Two projects wait for VOLUME-video and only one, added last, for ALPHA. Ordering by number
    // of projects or by queue position would put VOLUME-video first, so only name order gives the
    // expected title.
    seed({{"v1", "video", "waiting_for_new_disk", 2, 0}, {"v2", "video", "waiting_for_new_disk", 1, 0}});
    {
        // The block ends the raw connection's life before the model is made.
        RawConnection db(databaseFile());
        // The disk's shown name is the folder right under the mount root: /media/u/ALPHA/RAW gives
        // ALPHA, not the identifier or the RAW folder.
        seedDestinationRow(db, "destination:alpha", "ALPHA-UUID", "/media/u/ALPHA/RAW");
        seedQueueJob(db,
                     {.id = "v3", .projectID = "project-v3", .mediaTrack = "video", .state = "waiting_for_new_disk",
                      .queuePosition = 3, .destinationID = "destination:alpha"},
                     {{.id = "v3-f0001"}});
    }
    auto model = makeRunModel();
    model->startQueue(MediaTrack::video);
    finishRuns(*model);
    EXPECT_EQ(model->activityTitle(), "Ждём диск «ALPHA, VOLUME-video»");
    EXPECT_EQ(model->lastTransferMessage(), "Диск для 3 проектов не подключён — ждём его.");
    platform::setMountRoots(roots);
}

TEST_F(TrackRunsTest, TheTwoTracksRunSideBySideAndAStartOfARunningTrackChangesNothing) {
    seed({{"v1", "video", "queued", 2, 0}, {"p1", "photo", "queued", 2, 0}});
    auto model = makeRunModel();
    // Holding the runs keeps both tracks busy until the release. Without it the first video run
    // could end before the second start, which would then be a legitimate new run.
    gateway_->hold("runQueue");
    model->startQueue(MediaTrack::video);
    model->startQueue(MediaTrack::photo);
    model->startQueue(MediaTrack::video);  // already running: nothing
    // A running track refuses a one-file run as well as a second continuous one, hence the zero
    // count of "runQueueOnce:photo" below.
    model->downloadNextFileOnly(MediaTrack::photo);
    settle(*model);
    EXPECT_EQ(model->activeTransferTracks(), (AppModel::Tracks{MediaTrack::photo, MediaTrack::video}));
    gateway_->release("runQueue");
    finishRuns(*model);
    EXPECT_EQ(runs("runQueue:video"), 1);
    EXPECT_EQ(runs("runQueue:photo"), 1);
    EXPECT_EQ(runs("runQueueOnce:photo"), 0);
    EXPECT_FALSE(model->transferCommandInFlight());
}

// The kind of run matters in two ways: it picks the opening words of the error text, and it
// decides what a network failure means. A timeout in a continuous run is a wait with a restart and
// no error; in a one-file run it is an error with a notice. A run refused because another is going
// gives neither error nor notice in both kinds.
TEST_F(TrackRunsTest, AFailedRunIsShownByItsClass) {
    const std::string credential(kCredentialAccessText);
    const struct {
        const char* what;
        bool continuous;
        std::exception_ptr error;
        std::string title;  // "" keeps the run's own activity
        std::optional<std::string> error_message;
        std::vector<std::string> notices;
        bool restart;
        bool disconnects;
    } cases[] = {
        {"already running", true,
         std::make_exception_ptr(SafetyGateError(SafetyGateError::Kind::transferAlreadyRunning)), "Загрузка уже идёт",
         std::nullopt, {}, false, false},
        {"already running, one file", false,
         std::make_exception_ptr(SafetyGateError(SafetyGateError::Kind::transferAlreadyRunning)), "Загрузка уже идёт",
         std::nullopt, {}, false, false},
        {"network", true, std::make_exception_ptr(UrlError(urlerror::timedOut)), "Сеть не ответила — продолжим сами",
         std::nullopt, {}, true, false},
        {"network, one file: an error, no restart", false, std::make_exception_ptr(UrlError(urlerror::timedOut)), "",
         std::string("Transfer остановлен безопасно: ") + UrlError(urlerror::timedOut).what(),
         {"vandrel.video.integrity_error.track"}, false, false},
        {"credential", true, std::make_exception_ptr(KeychainError::osStatus(-25293)), "",
         "Очередь остановлена безопасно: " + credential, {"vandrel.video.integrity_error.track"}, false, true},
        {"credential, one file", false, std::make_exception_ptr(KeychainError::osStatus(-25308)), "",
         "Transfer остановлен безопасно: " + credential, {"vandrel.video.integrity_error.track"}, false, true},
        {"the mass queue is locked", true,
         std::make_exception_ptr(SafetyGateError(SafetyGateError::Kind::massQueueLocked)), "",
         "Очередь остановлена безопасно: " + std::string(SafetyGateError(SafetyGateError::Kind::massQueueLocked).what()),
         {"vandrel.video.integrity_error.track"}, false, false},
        {"a missing disk", true, std::make_exception_ptr(TransferEngineError::diskUnavailable()), "",
         "Очередь остановлена безопасно: " + std::string(TransferEngineError::diskUnavailable().what()),
         {"vandrel.video.disk_missing.track"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeRunModel();
        // Connected beforehand, so that the credential cases can be seen to drop the connection
        // and the others to keep it.
        model->setDropboxConnected(true);
        gateway_->fail(c.continuous ? "runQueue" : "runQueueOnce", c.error);
        if (c.continuous) model->startQueue(MediaTrack::video);
        else model->downloadNextFileOnly(MediaTrack::video);
        // Taken after the start but before the failure is let through. The two kinds of run start
        // with different titles, so rows with an empty title compare against this one.
        const std::string started = model->activityTitle();
        finishRuns(*model);
        EXPECT_EQ(model->activityTitle(), c.title.empty() ? started : c.title);
        EXPECT_EQ(model->errorMessage(), c.error_message);
        EXPECT_EQ(postedIdentifiers(), c.notices);
        EXPECT_EQ(model->networkRetryTasks.count(MediaTrack::video), c.restart ? 1u : 0u);
        EXPECT_EQ(model->dropboxConnected(), !c.disconnects);
        EXPECT_EQ(diagnosticCount(*model, DiagnosticCode::dropboxCredentialMissing), c.disconnects ? 1 : 0);
        // The unreachable counter goes with the restart: the same timeout counts 1 in a continuous
        // run and 0 in a one-file run.
        EXPECT_EQ(diagnosticCount(*model, DiagnosticCode::catalogServerUnreachable), c.restart ? 1 : 0);
        EXPECT_TRUE(model->activeTransferTracks().empty());
        if (c.restart)
            EXPECT_EQ(model->activityDetail(), std::string(UrlError(urlerror::timedOut).what()) +
                                                   " Следующая попытка через минуту; всё скачанное сохранено.");
        if (c.disconnects) EXPECT_EQ(center_->posted().at(0).body, credential);
        model.reset();
        gateway_->clearFailures();
        center_ = std::make_shared<RecordingNotificationCenter>();
        exec("DELETE FROM capacity_notifications;");
        // The diagnostic counters live in the defaults, so a fresh store starts them at 0. Two
        // credential cases follow each other, and the second expects 1, not a running total.
        defaults_ = std::make_shared<platform::MemoryKeyValueStore>();
    }
}

// The run itself succeeds; what fails is reading the queue afterwards. It is still reported as a
// stopped queue, and the track must be released or it could not be started again.
TEST_F(TrackRunsTest, AFailedRefreshAfterASuccessfulRunIsAnError) {
    auto model = makeRunModel();
    gateway_->fail("loadQueueSnapshots", std::make_exception_ptr(StoreError::execute("нет строк")));
    model->startQueue(MediaTrack::video);
    finishRuns(*model);
    EXPECT_EQ(model->errorMessage(), "Очередь остановлена безопасно: Ошибка SQLite: нет строк");
    EXPECT_EQ(postedIdentifiers(), std::vector<std::string>{"vandrel.video.integrity_error.track"});
    EXPECT_TRUE(model->activeTransferTracks().empty());
}

TEST_F(TrackRunsTest, AOneFileRunNamesTheProjectItAdvanced) {
    const struct {
        const char* what;
        int files;
        int verifiedBefore;
        int verifiedAfter;
        std::optional<std::string> message;
        std::optional<double> progress;
        bool attention;
    } cases[] = {
        {"the project's last file", 3, 2, 3, "Архив «project-v1» загружен и проверен: 3 из 3 файлов.", 1.0, false},
        {"a file of an unfinished project", 3, 0, 1,
         "Один файл проверен. «project-v1»: 1 из 3. Следующий файл запустится только по вашей команде.",
         std::nullopt, true},
        {"nothing verified: closing only", 3, 1, 1, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files;");
        seed({{"v1", "video", "queued", c.files, c.verifiedBefore}});
        auto model = makeRunModel();
        // Gives the model the counts from before the run, against which progress is judged: 0 then
        // 1 verified names the project as "1 из 3", while 1 then 1 names nothing.
        ASSERT_EQ(run(model->reloadQueueSnapshots()), std::nullopt);
        gateway_->scriptRunQueue([this, c](bool continuous, MediaTrack) {
            EXPECT_FALSE(continuous);
            // File indexes start at 1. From 2 to 3 verified this touches file 3 alone, from 0 to 1
            // file 1, and from 1 to 1 the loop does not run.
            for (int i = c.verifiedBefore + 1; i <= c.verifiedAfter; ++i)
                exec("UPDATE files SET verification_state='verified' WHERE id='" + fileID("v1", i) + "';" +
                     store_detail::kMarkEveryJobSql);
            // The job turns verified only with its last file, 3 of 3, which is the case that
            // expects full progress and no call for attention.
            if (c.verifiedAfter == c.files) exec("UPDATE jobs SET state='verified' WHERE id='v1';");
        });
        model->downloadNextFileOnly(MediaTrack::video);
        EXPECT_EQ(model->activityTitle(), "Скачивается один файл");
        finishRuns(*model);
        EXPECT_EQ(model->lastTransferMessage(), c.message);
        EXPECT_EQ(model->activityTitle(), c.message ? "Файл проверен" : "Скачивается один файл");
        if (c.message) {
            EXPECT_EQ(model->activityDetail(), *c.message);
            EXPECT_EQ(model->activityProgress(), c.progress);
            EXPECT_EQ(model->activityNeedsAttention(), c.attention);
        }
        // The one-file run leaves continuous mode and the restart alone.
        EXPECT_FALSE(called(gateway_->calls(), "setContinuousQueue:video"));
        EXPECT_FALSE(model->continuousQueueByTrack().at(MediaTrack::video));
        EXPECT_TRUE(model->networkRetryTasks.empty());
        EXPECT_TRUE(model->activeTransferTracks().empty());
    }
}

// The script never changes the retry_backoff row, so the restarted run ends in the same wait. The
// attempt count is 1 again, not 2, because a start resets it before the new wait is scheduled.
TEST_F(TrackRunsTest, ANetworkWaitRestartsTheTrackAfterSixtySeconds) {
    seed({{"v1", "video", "retry_backoff", 2, 0}});
    auto model = makeRunModel();
    model->startQueue(MediaTrack::video);
    finishRuns(*model);
    ASSERT_EQ(model->networkRetryAttempts.at(MediaTrack::video), 1);
    timers_->advance(59s);
    finishRuns(*model);
    EXPECT_EQ(runs("runQueue:video"), 1);
    timers_->advance(1s);
    finishRuns(*model);
    EXPECT_EQ(runs("runQueue:video"), 2);
    // The restarted run ended in a network wait again: again 60 s, never more restarts refused.
    EXPECT_EQ(model->networkRetryAttempts.at(MediaTrack::video), 1);
    EXPECT_EQ(model->networkRetryTasks.count(MediaTrack::video), 1u);
}

// The wait is 60 s times the attempt, capped at 300 s, and the count itself stops at 6: the fifth
// gives 300 s, the sixth would give 360 s and gets 300 s.
TEST_F(TrackRunsTest, RestartWaitsGrowWithoutAStartAndAStartCancelsThem) {
    auto model = makeRunModel();
    // 60, 120, 180, 240, 300, 300, 300 s: only the last scheduled wait counts.
    const std::vector<std::pair<std::int64_t, Duration>> expected = {{1, 60s},  {2, 120s}, {3, 180s}, {4, 240s},
                                                                     {5, 300s}, {6, 300s}, {6, 300s}};
    for (const auto& [count, wait] : expected) {
        SCOPED_TRACE(count);
        model->scheduleNetworkRetry(MediaTrack::video);
        EXPECT_EQ(model->networkRetryAttempts.at(MediaTrack::video), count);
        // Stops one second short, then the next pass schedules anew. If the older wait were still
        // alive it would fire one second into the new one, and the run count would leave 0.
        timers_->advance(wait - 1s);
        finishRuns(*model);
        EXPECT_EQ(runs("runQueue:video"), 0);
    }
    timers_->advance(1s);
    finishRuns(*model);
    EXPECT_EQ(runs("runQueue:video"), 1);

    // A start of a running track cancels the pending restart and resets the count.
    gateway_->hold("runQueue");
    model->startQueue(MediaTrack::photo);
    model->scheduleNetworkRetry(MediaTrack::photo);
    model->scheduleNetworkRetry(MediaTrack::photo);
    model->startQueue(MediaTrack::photo);
    EXPECT_EQ(model->networkRetryAttempts.at(MediaTrack::photo), 0);
    EXPECT_EQ(model->networkRetryTasks.count(MediaTrack::photo), 0u);
    // Longer than the 120 s of the second photo wait, so a restart that had survived the start
    // would be due by now. The single photo run at the end is the held one.
    timers_->advance(300s);
    gateway_->release("runQueue");
    finishRuns(*model);
    EXPECT_EQ(runs("runQueue:photo"), 1);
}

// The start clears the pending restart before it needs an engine, so the count goes from 3 to 0
// while no track becomes active and the title stays as it was.
TEST_F(TrackRunsTest, WithoutAnEngineAStartOnlyCancelsTheRestart) {
    auto model = makeModel({}, true);
    const std::string shown = model->activityTitle();
    model->networkRetryAttempts[MediaTrack::video] = 3;
    model->startQueue(MediaTrack::video);
    model->downloadNextFileOnly(MediaTrack::video);
    EXPECT_EQ(model->networkRetryAttempts.at(MediaTrack::video), 0);
    EXPECT_TRUE(model->activeTransferTracks().empty());
    EXPECT_EQ(model->activityTitle(), shown);
}

}  // namespace
}  // namespace vandrel::test
