// The model's side of the track phase: what the play control does in each phase, the queue
// rows' status roles (also when the disk preflight moves to another job), and the banners'
// dismissal.
#include <QSignalSpy>

#include "AppModelTestSupport.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

// The tests put the model into a state through its setters, give one command or publish one queue,
// then read back properties, change signals and the calls the gateway recorded. Rows built here
// carry an id, a state and a track; a test that needs a last byte time or an error text fills it
// in before publishing. Flags that are true just while a command is under way have to be read
// before the work is settled, the recorded calls after it. Row and attention texts are checked
// right after the setter, with no settling.
QueueSnapshot queueRow(std::string id, TransferState state, MediaTrack track = MediaTrack::video) {
    return queueJob(std::move(id), state, track);
}

// One video row and the continuous flag select the branch. A queued row shows why both count: with
// the flag off the control asks for confirmation and sends nothing to the engine, with it on it
// resumes the track straight away. A row already pausing gives no reaction.
TEST_F(AppModelTest, PlayControlActsByThePhase) {
    const struct {
        const char* what;
        std::vector<QueueSnapshot> queue;
        bool continuous;
        std::vector<std::string> calls;  // the pause asked of the engine, or lifted
        bool asksConfirmation;
        bool searches;
    } cases[] = {
        {"idle", {}, false, {}, false, false},
        {"pausing", {queueRow("v", TransferState::pause_requested)}, false, {}, false, false},
        {"ready", {queueRow("v", TransferState::queued)}, false, {}, true, false},
        {"running", {queueRow("v", TransferState::downloading)}, false, {"setTrackPaused:video"}, false, false},
        {"paused", {queueRow("v", TransferState::paused)}, false, {"setTrackResumed:video"}, false, false},
        {"continuous with work left", {queueRow("v", TransferState::queued)}, true, {"setTrackResumed:video"}, false,
         false},
        {"needs attention", {queueRow("v", TransferState::failed_needs_attention)}, false, {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeModel();
        model->setQueue(c.queue);
        model->setContinuousQueueByTrack({{MediaTrack::video, c.continuous}, {MediaTrack::photo, false}});
        // The model starts with video here, so photo is set first; otherwise the check for video
        // after a confirmation request would pass without a write.
        model->setPendingPlaybackTrack(MediaTrack::photo);
        // An old error is planted so that clearing it can be seen. Resuming clears it; pausing,
        // asking for confirmation and searching leave it.
        model->setLocalArchiveScanError(std::string("old scan error"));
        // An empty script takes the place of the queue run, so a run that a case may start does no
        // transfer work.
        gateway_->scriptRunQueue([](bool, MediaTrack) {});
        model->performPlayControl(MediaTrack::video);
        // Read before settling, while the engine call is still outstanding. The cases with no
        // expected call must not raise the flag.
        EXPECT_EQ(model->pauseCommandInFlight(), !c.calls.empty());
        EXPECT_EQ(model->showContinuousQueueConfirmation(), c.asksConfirmation);
        EXPECT_EQ(model->pendingPlaybackTrack(), c.asksConfirmation ? MediaTrack::video : MediaTrack::photo);
        // rfind with position 0 is a prefix test: "setTrackResumed:video" matches,
        // "setTrackPaused:video" does not. The empty check comes first because idle and other
        // cases have no element 0.
        const bool resumed = !c.calls.empty() && c.calls[0].rfind("setTrackResumed", 0) == 0;
        EXPECT_EQ(model->localArchiveScanError().has_value(), !resumed);
        EXPECT_EQ(model->queueRecoveryInFlight(), c.searches);
        EXPECT_EQ(model->activityTitle(), c.searches ? "Ищем точную замену файла в Dropbox…" : "Запуск программы…");
        settleLongWork(*model);
        // Other gateway calls are recorded too, so the pause and resume calls are picked out in
        // their order. Comparing the whole list also catches a call sent twice.
        std::vector<std::string> pauses;
        for (const auto& call : gateway_->calls())
            if (call.rfind("setTrackPaused:", 0) == 0 || call.rfind("setTrackResumed:", 0) == 0) pauses.push_back(call);
        EXPECT_EQ(pauses, c.calls);
    }
}

TEST_F(AppModelTest, QueueRowsCarryTheStatusWordAndColour) {
    auto model = makeModel({"--ui-smoke"}, true);
    auto recent = queueRow("a", TransferState::queued);
    // A byte one second ago lies inside the 8 s window, so a row whose state is still queued reads
    // as downloading.
    recent.lastByteAt = clock_->now() - 1s;
    model->setQueue({recent, queueRow("b", TransferState::failed_needs_attention)});
    auto& rows = model->queueModel();
    // Roles are looked up backwards from the names QML binds to, so the test does not depend on
    // their numbers.
    const int word = rows.roleNames().key("statusWord");
    const int color = rows.roleNames().key("statusColor");
    const auto at = [&](int row, int role) { return rows.data(rows.index(row), role).toString().toStdString(); };
    EXPECT_EQ(at(0, word), "Скачивается");
    EXPECT_EQ(at(0, color), "accent");
    EXPECT_EQ(at(1, word), "Нужно разобраться");
    EXPECT_EQ(at(1, color), "danger");
    EXPECT_EQ(model->queueJobStatusTitle(model->queue()[1]), "Нужно разобраться");
    EXPECT_EQ(model->queueJobStatusColor(model->queue()[1]), ThemeColor::danger);

    // The preflight moving to a job changes its row at once, without a queue refresh.
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    ProjectPreflightProgress preflight;
    preflight.jobID = "b";
    model->setProjectPreflight(preflight);
    // One signal for two rows: row a is not announced, since its status does not depend on a
    // preflight of b.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(at(1, word), "Сверяем с диском");
    EXPECT_EQ(at(1, color), "accent");
    EXPECT_EQ(model->queueJobStatusTitle(model->queue()[1]), "Сверяем с диском");
    preflight.examinedFiles = 3;  // progress of the same job: rows untouched
    model->setProjectPreflight(preflight);
    EXPECT_EQ(changed.count(), 1);
    // Ending the preflight is a second change of the same row, which falls back to the word of its
    // own state.
    model->setProjectPreflight(std::nullopt);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(at(1, word), "Нужно разобраться");

    // The 8 s window ends at the next publish.
    clock_->advance(8s);
    // The last byte is now 9 s old, 1 s at the start plus the 8 s advanced. The same rows are
    // published from a copy, so the clock is all that differs.
    model->setQueue(std::vector<QueueSnapshot>(model->queue()));
    EXPECT_EQ(at(0, word), "В очереди");
    EXPECT_EQ(at(0, color), "textSecondary");
}

// QML passes the track as text and C++ passes the enum; both ways must give the same message.
TEST_F(AppModelTest, QmlFacesOfThePhaseAndTheAttentionMessage) {
    auto model = makeModel({"--ui-smoke"}, true);
    auto failed = queueRow("v", TransferState::failed_needs_attention);
    failed.lastError = "Request ID: 7";
    model->setQueue({failed, queueRow("p", TransferState::downloading, MediaTrack::photo)});
    EXPECT_EQ(model->trackQueuePhaseOf("video"), "needsAttention");
    EXPECT_EQ(model->trackQueuePhaseOf("photo"), "running");
    EXPECT_FALSE(model->isPlayControlDisabledOf("video"));
    EXPECT_EQ(model->videoAttentionMessageOf(false).toString(), "ID запроса: 7");
    EXPECT_EQ(model->videoAttentionMessage(), "ID запроса: 7");
    EXPECT_EQ(model->firstVideoJobNeedingAttention()->id, "v");
    EXPECT_FALSE(model->videoAttentionIsPlaybackProbeFailure());
    // The phase alone does not disable the control: with the same failed row it was enabled until
    // the search began.
    model->setQueueRecoveryInFlight(true);
    EXPECT_TRUE(model->isPlayControlDisabled(MediaTrack::video));
}

TEST_F(AppModelTest, DismissingTheArchiveScreenErrorsClearsAllThreeThroughTheirObservers) {
    auto model = makeModel();
    model->setLocalArchiveScanError(std::string("scan"));
    model->setInventoryErrorMessage(std::string("inventory"));
    model->setQueuePreparationError(std::string("plan"));
    // The spies are attached after the errors are set, so they count the dismissal and not the
    // setup.
    QSignalSpy scan(model.get(), &AppModel::localArchiveScanErrorChanged);
    QSignalSpy inventory(model.get(), &AppModel::inventoryErrorMessageChanged);
    QSignalSpy plan(model.get(), &AppModel::queuePreparationErrorChanged);
    model->dismissArchiveScreenErrors();
    EXPECT_EQ(model->localArchiveScanError(), std::nullopt);
    EXPECT_EQ(model->inventoryErrorMessage(), std::nullopt);
    EXPECT_EQ(model->queuePreparationError(), std::nullopt);
    EXPECT_EQ(scan.count() + inventory.count() + plan.count(), 3);
    settle(*model);
}

}  // namespace
}  // namespace vandrel::test
