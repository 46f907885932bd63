// Installing an update over the real engine and database with a recording package download,
// helper launch and quit: the states it passes, the durable pause of both tracks, the wait
// for a quiet queue on fake continuous timers, and each failure with its text.
#include <QSignalSpy>

#include <stdexcept>

#include "AppModelTestSupport.h"
#include "catalog/CatalogUpdateFlag.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

// Runs the model's update installation against a real engine and SQLite database, with the package
// download, helper launch and quit replaced by callbacks that record what they were asked to do. A
// test may seed a downloading job to keep the queue busy, then builds a model, calls installUpdate
// and lets settle run the work up to the next sleep. While the queue is busy the installation
// sleeps on fake timers, so poll moves it on one read at a time. Results are read from three
// sides: the published states, the recorded steps and gateway calls, and the rows in the database.
// The installing flag belongs to the process, so it has to be cleared between tests.
class UpdateInstallTest : public AppModelTest {
protected:
    void TearDown() override {
        setUpdateInstalling(false);  // a recorded quit leaves the process-wide flag set
        AppModelTest::TearDown();
    }
    // A model over a migrated database whose install steps are recorded here.
    std::unique_ptr<AppModel> installingModel(bool engine = true) {
        // Without an engine model->core must not be touched, which is why the migration below runs
        // only for the engine variant.
        AppModelEnvironment env = environment(engine ? std::vector<std::string>{} : std::vector<std::string>{"--ui-smoke"});
        env.downloadUpdatePackage = [this](const UpdateCandidate& candidate) {
            // Recorded before the throw, so a failing download still shows up in steps(); the
            // launch callback below keeps the same order.
            record("download:" + candidate.version);
            if (downloadError_) throw std::runtime_error(*downloadError_);
            return std::filesystem::path("/cache/Vandrel/Updates/Vandrel-" + candidate.version + ".zip");
        };
        env.launchUpdateHelper = [this](const std::filesystem::path& package, const UpdateCandidate& candidate) {
            // The flag is read at the moment of the launch, so "flag=set" in the expected steps
            // proves it was raised before the helper started, not merely by the end.
            record("launch:" + package.string() + "|" + candidate.version + "|flag=" +
                   (isUpdateInstalling() ? "set" : "clear"));
            if (launchError_) throw std::runtime_error(*launchError_);
        };
        env.quitForUpdate = [this] { record("quit"); };
        auto model = std::make_unique<AppModel>(std::move(env), !engine);
        if (engine) model->core->core()->store().migrate();
        return model;
    }
    void record(std::string step) { recorded_.record(std::move(step)); }
    std::vector<std::string> steps() const { return recorded_.steps(); }
    // Counts exact names only. Calls recorded with a suffix, such as "pauseTrackForInstall:photo",
    // are not found by their bare name.
    long gatewayCalls(const std::string& name) const {
        const auto all = gateway_->calls();
        return std::count(all.begin(), all.end(), name);
    }
    std::string pausedSettings() const {
        // The inner SELECT fixes the row order before group_concat joins the rows, giving text
        // such as "photo=1 video=0". With no rows group_concat yields NULL, which becomes an empty
        // string here.
        return value("SELECT group_concat(media_track||'='||paused,' ') FROM (SELECT * FROM track_settings "
                     "ORDER BY media_track);")
            .value_or("");
    }
    // One 0.1 s poll of the wait: the sleep ends, the next read runs.
    void poll(AppModel& model, int times = 1) {
        for (int i = 0; i < times; ++i) {
            // Time moves one sleep at a time, with a settle in between, because the next sleep
            // starts only after the read has answered. A single jump of times × 100 ms would not
            // stand for that many polls.
            timers_->advance(100ms);
            settle(model);
        }
    }
    static UpdateCandidate candidate() {
        UpdateCandidate c;
        c.version = "2.1.0";
        // Has the length of a SHA-256 in hex; the recording download never compares it with a
        // package.
        c.sha256 = std::string(64, 'a');
        return c;
    }
    // Flattens a state to text so that a whole sequence can be compared in one assertion. The
    // version is part of the text, so a state published for another candidate would differ. States
    // outside an installation, checking among them, all become "other".
    static std::string stateText(const UpdateCheckState& state) {
        return std::visit(
            [](const auto& s) -> std::string {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, update_check::Downloading>) return "downloading " + s.version;
                if constexpr (std::is_same_v<T, update_check::WaitingForCheckpoint>) return "waiting " + s.version;
                if constexpr (std::is_same_v<T, update_check::Installing>) return "installing " + s.version;
                if constexpr (std::is_same_v<T, update_check::Failed>) return "failed: " + s.message;
                return "other";
            },
            state);
    }
    // Leaves a job marked as downloading although no transfer runs behind it. Nothing will
    // therefore bring it to its checkpoint, and the queue stays busy until a test changes the row
    // itself.
    void seedDownloadingJob() {
        RawConnection db(databaseFile());
        // The destination row goes in first because the job below names it by id.
        model_store_profile();
        seedProject(db, {.id = "p1", .title = "Shoot"});
        seedJob(db, {.id = "job:p1", .projectID = "p1", .state = "downloading", .destinationID = "destination:video"});
    }
    void model_store_profile() {
        RawConnection db(databaseFile());
        seedDestinationRow(db, "destination:video", "VOL-V", "/media/u/VOL-V/RAW VIDEO");
    }

    RecordedSteps recorded_;
    // Both errors are looked up when the callback runs, not when the model is built. A set value
    // makes that step throw its text; an empty one lets the step succeed.
    std::optional<std::string> downloadError_;
    std::optional<std::string> launchError_;
};

// Starts with a space because it is appended directly to the error's own text.
const std::string kPausedText = " Очередь оставлена на безопасной паузе.";

TEST_F(UpdateInstallTest, AQuietQueueInstallsThroughTheThreeStates) {
    auto model = installingModel();
    std::vector<std::string> states;
    // Connected before installUpdate so that the first state, downloading, is not missed.
    QObject::connect(model.get(), &AppModel::updateStateChanged,
                     [&] { states.push_back(stateText(model->updateState())); });
    model->installUpdate(candidate());
    settle(*model);
    EXPECT_EQ(states, (std::vector<std::string>{"downloading 2.1.0", "waiting 2.1.0", "installing 2.1.0"}));
    EXPECT_EQ(steps(), (std::vector<std::string>{"download:2.1.0",
                                                 "launch:/cache/Vandrel/Updates/Vandrel-2.1.0.zip|2.1.0|flag=set",
                                                 "quit"}));
    // The pause is checked twice: here as stored settings, which outlive the process, and below as
    // the request held by each track's running transfer control.
    EXPECT_EQ(pausedSettings(), "photo=1 video=1");
    EXPECT_TRUE(model->core->core()->transferControl(MediaTrack::photo).pauseRequested());
    EXPECT_TRUE(model->core->core()->transferControl(MediaTrack::video).pauseRequested());
    // Still set after the quit step: a successful installation does not lower the flag.
    EXPECT_TRUE(isUpdateInstalling());
    // The first read comes before any sleep, so a queue that is already quiet installs without the
    // fake clock moving.
    EXPECT_EQ(gatewayCalls("isQueueQuietForInstall"), 1);
    EXPECT_EQ(gatewayCalls("persistPendingETAEstimates"), 1);
    const auto all = gateway_->calls();
    std::vector<std::string> pauses;
    for (const auto& call : all)
        if (call.rfind("pauseTrackForInstall", 0) == 0) pauses.push_back(call);
    EXPECT_EQ(pauses, (std::vector<std::string>{"pauseTrackForInstall:photo", "pauseTrackForInstall:video"}));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(UpdateInstallTest, TheWaitEndsWhenTheTransferStopsAtItsCheckpoint) {
    seedDownloadingJob();
    auto model = installingModel();
    model->installUpdate(candidate());
    settle(*model);
    EXPECT_EQ(stateText(model->updateState()), "waiting 2.1.0");
    // The installation has turned downloading into pause_requested, and a job in that state still
    // counts as busy.
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='job:p1';"), "pause_requested");
    // The installation asked for the pause: while the part finishes, the pause line shows.
    QCoro::waitFor(model->refreshQueue(false, true));
    EXPECT_EQ(model->pauseStatusMessage(), "Пауза запрошена — докачиваю текущую часть… Новые части не начнутся.");
    poll(*model, 30);
    EXPECT_EQ(stateText(model->updateState()), "waiting 2.1.0");
    // One read at the start of the wait plus one after each of the 30 sleeps.
    EXPECT_EQ(gatewayCalls("isQueueQuietForInstall"), 31);
    // The engine reaches its durable checkpoint and stores the pause.
    RawConnection(databaseFile()).exec("UPDATE jobs SET state='paused' WHERE id='job:p1';");
    // The wait learns of the change only by reading the database again, so one more poll is enough
    // to finish the installation.
    poll(*model);
    EXPECT_EQ(stateText(model->updateState()), "installing 2.1.0");
    EXPECT_EQ(steps().back(), "quit");
}

TEST_F(UpdateInstallTest, AQueueThatStaysBusyFailsAfterTwelveHundredPollsWithBothTracksPaused) {
    seedDownloadingJob();
    auto model = installingModel();
    model->installUpdate(candidate());
    settle(*model);
    // With the immediate first read, 1,198 polls make 1,199 reads, one short of the limit.
    poll(*model, 1198);
    EXPECT_EQ(stateText(model->updateState()), "waiting 2.1.0");
    EXPECT_EQ(gatewayCalls("isQueueQuietForInstall"), 1199);
    poll(*model);
    EXPECT_EQ(gatewayCalls("isQueueQuietForInstall"), 1200);
    // The last read found the queue busy, but the sleep that follows it still has to pass before
    // the wait gives up: 1,200 sleeps of 0.1 s are the 120 seconds named in the message.
    EXPECT_EQ(stateText(model->updateState()), "waiting 2.1.0");
    poll(*model);  // the 1,200th sleep ends the wait
    EXPECT_EQ(gatewayCalls("isQueueQuietForInstall"), 1200);
    EXPECT_EQ(stateText(model->updateState()),
              "failed: Обновление не установлено: Очередь не дошла до durable checkpoint за 120 секунд." + kPausedText);
    EXPECT_EQ(pausedSettings(), "photo=1 video=1");
    EXPECT_EQ(steps(), std::vector<std::string>{"download:2.1.0"});
    EXPECT_FALSE(isUpdateInstalling());
    EXPECT_EQ(model->errorMessage(), std::nullopt);  // no failure of the install sets it
    // Further time brings no further read, so the wait has really ended and left no timer loop
    // behind.
    poll(*model, 5);
    EXPECT_EQ(gatewayCalls("isQueueQuietForInstall"), 1200);
}

TEST_F(UpdateInstallTest, FailuresEndInFailedWithTheQueueLeftPaused) {
    const struct {
        const char* what;
        std::optional<std::string> downloadError;
        std::optional<std::string> launchError;
        // The download comes before the pause, so its failure leaves the stored settings at 0. The
        // helper starts after the pause, so its failure leaves them at 1.
        const char* paused;
        std::vector<std::string> steps;
    } cases[] = {
        {"download fails", "Пакет обновления не прошёл проверку SHA-256.", std::nullopt, "photo=0 video=0",
         {"download:2.1.0"}},
        {"helper does not start", std::nullopt, "cannot copy the program folder", "photo=1 video=1",
         {"download:2.1.0", "launch:/cache/Vandrel/Updates/Vandrel-2.1.0.zip|2.1.0|flag=set"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorded_.clear();
        downloadError_ = c.downloadError;
        launchError_ = c.launchError;
        auto model = installingModel();
        model->installUpdate(candidate());
        settle(*model);
        // Each row sets exactly one of the two errors, so the dereferenced optional holds a value.
        const std::string error = c.downloadError ? *c.downloadError : *c.launchError;
        EXPECT_EQ(stateText(model->updateState()), "failed: Обновление не установлено: " + error + kPausedText);
        EXPECT_EQ(steps(), c.steps);
        EXPECT_EQ(pausedSettings(), c.paused);
        EXPECT_FALSE(isUpdateInstalling());
        EXPECT_FALSE(model->updateInstallRunning());
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        // The model has to let go of the database before its files are removed. The -wal and -shm
        // files belong to that database and go with it, so the next row starts from an empty one;
        // removing a file that does not exist is no error.
        model.reset();
        std::filesystem::remove(databaseFile());
        std::filesystem::remove(databaseFile().string() + "-wal");
        std::filesystem::remove(databaseFile().string() + "-shm");
    }
}

TEST_F(UpdateInstallTest, WithoutAnEngineOrWhileOneRunsNothingStarts) {
    auto engineless = installingModel(false);
    engineless->installUpdate(candidate());
    // Checked without a settle: the refusal is published inside installUpdate itself, before any
    // step is called.
    EXPECT_EQ(stateText(engineless->updateState()), "failed: Рабочее состояние приложения ещё не загружено.");
    EXPECT_TRUE(steps().empty());

    seedDownloadingJob();
    auto model = installingModel();
    model->installUpdate(candidate());
    settle(*model);
    auto second = candidate();
    // A different version makes a wrongly started second download visible as "download:2.2.0".
    second.version = "2.2.0";
    model->installUpdate(second);  // would clean the staging folder under the first one
    settle(*model);
    EXPECT_EQ(steps(), std::vector<std::string>{"download:2.1.0"});
    EXPECT_EQ(stateText(model->updateState()), "waiting 2.1.0");
    EXPECT_TRUE(model->updateInstallRunning());
    model.reset();  // the waiting installation ends with its model; nothing more is published or run
    FakeTimerSource::drain();
    // No sleep of the abandoned wait is left that could later resume on a destroyed model.
    EXPECT_EQ(timers_->pendingCount(), 0u);
    EXPECT_EQ(steps(), std::vector<std::string>{"download:2.1.0"});
}

// A check (the button or the six-hour loop) while an installation runs would replace the
// installation's state with checking and then its own answer: it does nothing, stores no
// address, and an answer that was on its way when the installation started is dropped.
TEST_F(UpdateInstallTest, ACheckDuringAnInstallationChangesNothing) {
    // The busy job holds the installation in its waiting state, so the later check meets one that
    // is still running.
    seedDownloadingJob();
    auto model = installingModel();
    std::vector<std::string> states;
    QObject::connect(model.get(), &AppModel::updateStateChanged,
                     [&] { states.push_back(stateText(model->updateState())); });
    // A check on its way (an address off the update server's host: refused without a request).
    model->setUpdateFeedURL("https://updates.example/feed.json");
    model->applyUpdateFeedURL();
    // Nothing is settled between the check and this call, so the check's answer is still
    // outstanding when the installation begins.
    model->installUpdate(candidate());
    settleLongWork(*model);
    ASSERT_EQ(stateText(model->updateState()), "waiting 2.1.0");
    // The first check's address is written out and then removed. Without the flush that write
    // could land after the removal and look like one made by the second check.
    model->defaultsWriter().flush();
    defaults_->remove("updateFeedURL");

    model->setUpdateFeedURL("https://updates.example/other.json");
    model->applyUpdateFeedURL();
    settleLongWork(*model);
    // The single "other" is the first check's checking state; its answer would have added another
    // entry after it.
    EXPECT_EQ(states, (std::vector<std::string>{"other", "downloading 2.1.0", "waiting 2.1.0"}))
        << "no answer and no second check published";
    // Flushed so that an address queued by the refused check would be seen here.
    model->defaultsWriter().flush();
    EXPECT_EQ(defaults_->string("updateFeedURL"), std::nullopt);
}

}  // namespace
}  // namespace vandrel::test
