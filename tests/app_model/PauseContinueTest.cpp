// Durable pause and continue on the real engine: the three stages of the pause line, continue
// in both modes with the track running or idle, the failure prefixes and the switch that
// ends continuous mode after the current file.
#include "TrackRunTestSupport.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

// Drives the pause, resume and continue commands of a track and checks the pause line, the job
// states and the engine calls that follow. A command sets its line and its in-flight flag at once;
// the engine's answer and the re-read rows then settle both, so tests look before and after
// letting the model settle. Holding the gateway's runQueue keeps a run open while a pause is made,
// and a direct UPDATE of jobs plays the engine's part in moving a job. This constant is the first
// line shown for a running track.
const std::string kPauseAsked = "Пауза запрошена — докачиваю текущую часть… Новые части не начнутся.";

class PauseContinueTest : public TrackRunTest {
protected:
    // The setter takes the whole map, so photo is always written as off here.
    void setContinuous(AppModel& model, bool continuous) {
        model.setContinuousQueueByTrack({{MediaTrack::video, continuous}, {MediaTrack::photo, false}});
    }
};

// The stored state decides the second stage. A queued job can be paused outright, while a
// downloading one is only marked pause_requested and keeps the first line until its part is done.
TEST_F(PauseContinueTest, APauseGoesThroughThreeStages) {
    const struct {
        const char* what;
        std::string seededState;
        std::string markedState;
        std::string secondStage;
    } cases[] = {
        {"a waiting job", "queued", "paused", "Останавливаем: дочитываем текущий файл, затем очередь встанет."},
        {"a downloading job", "downloading", "pause_requested", kPauseAsked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files;");
        seedJobWithFiles("v1", 2, 0, "video", c.seededState);
        auto model = makeRunModel();
        // Keeps the run from ending, so that the track still counts as running when the pause is
        // asked.
        gateway_->hold("runQueue");
        model->startQueue(MediaTrack::video);
        settle(*model);  // the monitor's first refresh
        model->pauseTrack(MediaTrack::video, true);
        EXPECT_EQ(model->pauseStatusMessage(), kPauseAsked);  // at once, before the engine answers
        EXPECT_TRUE(model->pauseCommandInFlight());
        // Lets the engine's answer arrive while the held run stays open.
        settle(*model);
        EXPECT_EQ(jobState("v1"), c.markedState);
        EXPECT_EQ(model->pauseStatusMessage(), c.secondStage);
        EXPECT_FALSE(model->pauseCommandInFlight());
        // The run stops at its checkpoint (here: the job comes to rest paused).
        exec("UPDATE jobs SET state='paused' WHERE id='v1';");
        // Only now can the run end. The job already rests as paused, so the model finds the pause
        // reached and shows the third stage.
        gateway_->release("runQueue");
        finishRuns(*model);
        // Fatal, because the next line dereferences the value.
        ASSERT_TRUE(model->pauseStatusMessage());
        // Only the beginning is compared, as the rest of the line varies.
        EXPECT_EQ(model->pauseStatusMessage()->rfind("Загрузка приостановлена безопасно • ", 0), 0u);
        EXPECT_EQ(model->activityTitle(), "Очередь на паузе");
        EXPECT_TRUE(model->activityNeedsAttention());
    }
}

// The mode chooses the call: runQueue for continuous, runQueueOnce for one file. For a track that
// already runs the command does nothing at all: no resume is sent, the flag stays down and the old
// pause line remains.
TEST_F(PauseContinueTest, ContinueStartsTheTrackInItsModeUnlessItRuns) {
    const struct {
        const char* what;
        bool continuous;
        bool running;
        std::vector<std::string> runs;
    } cases[] = {
        {"continuous, idle", true, false, {"runQueue:video"}},
        {"continuous, running", true, true, {}},
        {"one file, idle", false, false, {"runQueueOnce:video"}},
        {"one file, running", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files;");
        seedJobWithFiles("v1", 2, 0, "video", "paused");
        auto model = makeRunModel();
        setContinuous(*model, c.continuous);
        model->setPauseStatusMessage(std::string("Загрузка приостановлена безопасно • 10:00:00"));
        // Marks the track as running without starting a run, so a runQueue call found later could
        // only come from the continue command.
        if (c.running) model->setActiveTransferTracks({MediaTrack::video});
        model->continueTrack(MediaTrack::video);
        // Checked before anything settles: the flag rises within the call itself.
        EXPECT_EQ(model->pauseCommandInFlight(), !c.running);
        finishRuns(*model);
        // The prefix matches runQueueOnce as well, so comparing the whole list also rules out a
        // second run and a run in the other mode.
        std::vector<std::string> runs;
        for (const auto& call : gateway_->calls())
            if (call.rfind("runQueue", 0) == 0) runs.push_back(call);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(called(gateway_->calls(), "setTrackResumed:video"), !c.running);
        EXPECT_EQ(model->pauseStatusMessage().has_value(), c.running);
        // The resume has put the job back in the queue in the database, not just in the model.
        if (!c.running) EXPECT_EQ(jobState("v1"), "queued");
        EXPECT_FALSE(model->pauseCommandInFlight());
        EXPECT_EQ(model->errorMessage(), std::nullopt);
    }
}

// Pause errors are shown bare, continue errors with a prefix that depends on the mode. The pause
// line shows how far a command came. A failed resume leaves the old line, but when the resume
// succeeds and only reading the rows fails, the line is already cleared. A pause of a running
// track replaces the line before the engine is asked, so it stays replaced after the failure.
TEST_F(PauseContinueTest, FailuresAreShownWithTheCommandsPrefix) {
    const auto refusal = std::make_exception_ptr(StoreError::execute("занято"));
    const struct {
        const char* what;
        std::string failing;
        bool continuous;
        std::function<void(AppModel&)> command;
        // The line expected at the end; no value means it was cleared.
        std::optional<std::string> pauseLine;
        std::string error;
        bool running = false;  // the track's run under way (its part keeps the pause line)
    } cases[] = {
        {"pause", "setTrackPaused", false, [](AppModel& m) { m.pauseTrack(MediaTrack::video, true); }, kPauseAsked,
         "Ошибка SQLite: занято", true},
        {"pause, rows not read", "loadQueueSnapshots", false, [](AppModel& m) { m.pauseTrack(MediaTrack::video, true); },
         kPauseAsked, "Ошибка SQLite: занято", true},
        {"pause of an idle track: no part to finish", "setTrackPaused", false,
         [](AppModel& m) { m.pauseTrack(MediaTrack::video, true); }, "прежняя строка", "Ошибка SQLite: занято"},
        {"continue the queue", "setTrackResumed", true, [](AppModel& m) { m.continueTrack(MediaTrack::video); },
         "прежняя строка", "Не удалось продолжить очередь: Ошибка SQLite: занято"},
        {"continue the queue, rows not read", "loadQueueSnapshots", true,
         [](AppModel& m) { m.continueQueue(MediaTrack::video); }, std::nullopt,
         "Не удалось продолжить очередь: Ошибка SQLite: занято"},
        {"continue one file", "setTrackResumed", false, [](AppModel& m) { m.continueTrack(MediaTrack::video); },
         "прежняя строка", "Не удалось продолжить файл: Ошибка SQLite: занято"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeRunModel();
        setContinuous(*model, c.continuous);
        model->setPauseStatusMessage(std::string("прежняя строка"));
        if (c.running) model->setActiveTransferTracks({MediaTrack::video});
        // Armed just before the command, so the failure falls on its call and not on the setup
        // above.
        gateway_->fail(c.failing, refusal);
        c.command(*model);
        finishRuns(*model);
        EXPECT_EQ(model->errorMessage(), c.error);
        EXPECT_EQ(model->pauseStatusMessage(), c.pauseLine);
        EXPECT_FALSE(model->pauseCommandInFlight());
        // A continue that failed must not leave the track marked as running.
        EXPECT_EQ(model->activeTransferTracks().empty(), !c.running);
        // No run starts after a failure, not even in the case where the resume itself went
        // through.
        EXPECT_EQ(count(gateway_->calls(), "runQueue:video") + count(gateway_->calls(), "runQueueOnce:video"), 0);
    }
}

// Who asked decides the pause line of a pause_requested job: a pause asked and not lifted
// keeps it, naming no part while nothing runs; a run started on the track since (the manager
// pressed start) ends that pause, so a later deferral of its running project shows none.
TEST_F(PauseContinueTest, APauseLineOnlyWhileAnAskedPauseOfARunningTrackIsReached) {
    // An idle track whose queue is all archived (the automatic rename pauses it): no line,
    // neither at once nor once the engine answered.
    seedJobWithFiles("v1", 2, 2, "video", "verified");
    // Both files of the job are archived, so there is nothing left whose end a pause would wait
    // for.
    auto model = makeRunModel();
    model->pauseTrack(MediaTrack::video, true);
    EXPECT_EQ(model->pauseStatusMessage(), std::nullopt);
    finishRuns(*model);
    EXPECT_EQ(model->pauseStatusMessage(), std::nullopt);

    // Paused while downloading, the pause reached, then a run started on the track.
    exec("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files;");
    seedJobWithFiles("v1", 2, 0, "video", "downloading");
    model = makeRunModel();
    // With the track marked as running and its job downloading, the pause has a part to wait for.
    model->setActiveTransferTracks({MediaTrack::video});
    model->pauseTrack(MediaTrack::video, true);
    finishRuns(*model);
    EXPECT_EQ(model->pauseStatusMessage(), kPauseAsked);
    // Stands for the end of that run; the update below puts the job at rest.
    model->setActiveTransferTracks({});
    exec("UPDATE jobs SET state='paused' WHERE id='v1';");
    gateway_->hold("runQueue");
    // Starting the queue ends the asked pause. Without that, the pause_requested state set below
    // would bring the line back.
    model->startQueue(MediaTrack::video);
    settle(*model);
    // The run downloads, then a deferral of its project marks the job.
    exec("UPDATE jobs SET state='pause_requested' WHERE id='v1';");
    ASSERT_EQ(run(model->refreshQueue(false, true)), std::nullopt);
    // The same job state gave the pause line a few lines up. The only difference is that a run was
    // started since.
    EXPECT_EQ(model->pauseStatusMessage(), std::nullopt);
    // The job is at rest again before the held run is let go and finishes.
    exec("UPDATE jobs SET state='paused' WHERE id='v1';");
    gateway_->release("runQueue");
    finishRuns(*model);
}

// Passing false lifts the pause and clears its line in either mode. Only a continuous track then
// goes on by itself; in one-file mode no queue run is started.
TEST_F(PauseContinueTest, AResumeThroughThePauseCommandStartsOnlyAContinuousIdleTrack) {
    for (const bool continuous : {false, true}) {
        SCOPED_TRACE(continuous);
        auto model = makeRunModel();
        setContinuous(*model, continuous);
        model->setPauseStatusMessage(std::string("прежняя строка"));
        model->pauseTrack(MediaTrack::video, false);
        finishRuns(*model);
        EXPECT_EQ(model->pauseStatusMessage(), std::nullopt);
        EXPECT_EQ(count(gateway_->calls(), "runQueue:video"), continuous ? 1 : 0);
    }
}

TEST_F(PauseContinueTest, StopAfterTheCurrentFileSaysWhatHappensNext) {
    auto model = makeRunModel();
    setContinuous(*model, true);
    // The overall switch is separate from the map by track, and stopping has to turn off both.
    model->setContinuousQueueEnabled(true);
    ASSERT_EQ(run(model->stopAfterCurrentFile(MediaTrack::video)), std::nullopt);
    EXPECT_EQ(model->lastTransferMessage(), "Автоматический переход к следующему файлу выключен.");
    EXPECT_FALSE(model->continuousQueueByTrack().at(MediaTrack::video));
    EXPECT_FALSE(model->continuousQueueEnabled());
    EXPECT_TRUE(called(gateway_->calls(), "setContinuousQueueOff:video"));

    // With a run under way the message speaks of the current file; the idle video track above got
    // the plain one.
    model->setActiveTransferTracks({MediaTrack::photo});
    ASSERT_EQ(run(model->stopAfterCurrentFile(MediaTrack::photo)), std::nullopt);
    EXPECT_EQ(model->lastTransferMessage(), "После текущего файла автоматический переход дальше остановится.");

    setContinuous(*model, true);
    model->setContinuousQueueEnabled(true);
    gateway_->fail("setContinuousQueueOff", std::make_exception_ptr(StoreError::execute("занято")));
    // The failure is shown in the error message and not returned, so the call itself still gives
    // no error.
    ASSERT_EQ(run(model->stopAfterCurrentFile(MediaTrack::video)), std::nullopt);
    EXPECT_EQ(model->errorMessage(), "Не удалось изменить режим очереди: Ошибка SQLite: занято");
    // Both switches stay on, so the model does not claim a mode that the store refused to save.
    EXPECT_TRUE(model->continuousQueueByTrack().at(MediaTrack::video));
    EXPECT_TRUE(model->continuousQueueEnabled());
}

// All three commands return before touching any state. Nothing is settled before the checks, so
// even a flag raised for a moment would be seen.
TEST_F(PauseContinueTest, WithoutAnEngineNothingHappens) {
    auto model = makeModel({}, true);
    model->pauseTrack(MediaTrack::video, true);
    model->continueTrack(MediaTrack::video);
    model->continueQueue(MediaTrack::video);
    EXPECT_FALSE(model->pauseCommandInFlight());
    EXPECT_EQ(model->pauseStatusMessage(), std::nullopt);
}

}  // namespace
}  // namespace vandrel::test
