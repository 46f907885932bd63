// The manual queue order: reordering projects by hand, restoring the automatic order, and
// the per-track pins the queue screen shows.
#include "app_model/AppModel.h"

namespace vandrel {

namespace {

// Both tracks' pins; a track whose read fails counts as not pinned.
AppModel::TrackFlags readPins(CoreGateway& engine) {
    AppModel::TrackFlags pins;
    for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
        try {
            pins[track] = engine.isQueueOrderPinned(track);
        } catch (const std::exception&) {
            pins[track] = false;
        }
    }
    return pins;
}

}  // namespace

QCoro::Task<> AppModel::loadQueueOrderPins() {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    auto call = onWorker(*pools_, [engine = core] { return readPins(*engine); });
    TrackFlags pins = co_await std::move(call);
    if (self) setQueueOrderPinned(std::move(pins));
}

QCoro::Task<> AppModel::moveQueueProject(MediaTrack track, std::vector<std::string> orderedJobIDs) {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    try {
        auto call = onWorker(*pools_, [engine = core, track, orderedJobIDs] { engine->setQueuePosition(track, orderedJobIDs); });
        co_await std::move(call);
    } catch (const std::exception&) {
        // Refused: the stored order stays; the view is reloaded all the same.
    }
    if (!self) co_return;
    auto reload = reloadQueueOrderState();
    co_await std::move(reload);
}

void AppModel::restoreAutomaticQueueOrder(MediaTrack track) {
    launchEngineTask([track](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        if (!model) co_return;
        try {
            auto call = onWorker(model->pools(), [engine, track] { engine->restoreAutomaticQueueOrder(track); });
            co_await std::move(call);
        } catch (const std::exception&) {
            // Refused: the stored order stays.
        }
        if (!model) co_return;
        auto reload = model->reloadQueueOrderState();
        co_await std::move(reload);
    });
}

QCoro::Task<> AppModel::reloadQueueOrderState() {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    struct OrderState {
        std::optional<std::vector<QueueSnapshot>> rows;
        TrackFlags pins;
    };
    auto call = onWorker(*pools_, [engine = core] {
        OrderState state;
        try {
            state.rows = engine->loadQueueSnapshotsStoringEstimates();
        } catch (const std::exception&) {
            state.rows.reset();
        }
        state.pins = readPins(*engine);
        return state;
    });
    OrderState state = co_await std::move(call);
    if (!self) co_return;
    // A failed read keeps the rows shown: an empty queue would show every track idle until
    // the monitor's next cycle.
    if (state.rows) setQueue(std::move(*state.rows));
    setQueueOrderPinned(std::move(state.pins));
}

}  // namespace vandrel
