// The model's recurring tasks: the transient retry and catalog upload loops on the
// continuous clock, the revalidation task and the mounted-disk reconciliation.
#include <chrono>

#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"

namespace vandrel {

using namespace std::chrono_literals;

namespace {
// The wait comes before the work, so the first retry happens ten minutes after the loop starts,
// not at once.
constexpr Duration kTransientRetryPeriod = 600s;
constexpr Duration kCatalogUploadPeriod = 3600s;

// Runs f(gateway) on a worker with the engine held strongly.
template <class F>
auto onEngine(AppModel& model, F f) {
    // The shared pointer is copied into the worker's closure, so the engine outlives the call even
    // if the model is destroyed while it runs.
    return onWorker(model.pools(), [engine = model.core, f = std::move(f)]() mutable { return f(*engine); });
}
}  // namespace

// Gives true only if the model is still alive and no stop was requested after the wait, so a loop
// that gets true may use the model until its next co_await.
QCoro::Task<bool> AppModel::sleepOnePeriod(QPointer<AppModel> model, Duration period, std::stop_token stop) {
    if (stop.stop_requested() || !model) co_return false;
    auto sleep = continuousSleep(model->timers(), period, stop);
    co_await std::move(sleep);  // a cancelled sleep goes on to the checks
    co_return !stop.stop_requested() && model;
}

// Cancels the task in the slot without waiting for it: the old loop ends at its next token check,
// so the two may briefly overlap.
void AppModel::restartRecurringTask(OptionalTask AppModel::*field, LoopBody body) {
    OptionalTask& slot = this->*field;
    if (slot) slot->cancel();
    ModelTask task;
    // Taken before the move below, which hands the task to the slot.
    const std::stop_token stop = task.stopToken();
    slot.emplace(std::move(task));
    body(QPointer<AppModel>(this), stop);  // fire-and-forget; it frees itself when it ends
}

QCoro::Task<> AppModel::runTransientRetryLoop(QPointer<AppModel> model, std::stop_token stop) {
    for (;;) {
        auto period = sleepOnePeriod(model, kTransientRetryPeriod, stop);
        if (!co_await std::move(period)) co_return;
        // An unmet condition skips this round only; the loop sleeps another full period and looks
        // again.
        if (!model->core || !model->managerQueueAuthorized() || !model->dropboxConnected()) continue;
        auto countBefore = onEngine(*model, [](CoreGateway& engine) { return engine.failedJobs(); });
        const std::int64_t before = co_await std::move(countBefore);
        // The model may have been destroyed during any co_await, so it is checked before each
        // further use.
        if (!model || stop.stop_requested()) co_return;
        auto retry = onEngine(*model, [](CoreGateway& engine) { engine.retryFailedJobs(); });
        co_await std::move(retry);
        if (!model || stop.stop_requested()) co_return;
        auto countAfter = onEngine(*model, [](CoreGateway& engine) { return engine.failedJobs(); });
        const std::int64_t after = co_await std::move(countAfter);
        // The queue is redrawn only when the failed count fell: 5 before and 2 after refreshes, 2
        // and 2 does not. A vanished model also goes on, and the next sleepOnePeriod ends the
        // loop.
        if (!model || before - after <= 0) continue;
        try {
            auto refresh = model->refreshQueue(false, false);
            co_await std::move(refresh);
        } catch (const std::exception&) {
            // The display catches up at the monitor's next refresh.
        }
    }
}

QCoro::Task<> AppModel::runCatalogUploadLoop(QPointer<AppModel> model, std::stop_token stop) {
    for (;;) {
        auto period = sleepOnePeriod(model, kCatalogUploadPeriod, stop);
        if (!co_await std::move(period)) co_return;
        // Read afresh each round, so switching the upload on or off takes effect at the next
        // hourly tick without a restart.
        const auto& settings = model->catalogSyncSettings();
        if (!model->core || !settings || !settings->enabled || model->catalogSyncBusy()) continue;
        auto upload = onEngine(*model, [](CoreGateway& engine) { engine.uploadFileIndexes(); });
        co_await std::move(upload);
    }
}

void AppModel::startLocalArchiveRevalidationTask() {
    // A filled slot makes a second start do nothing, unlike restartRecurringTask, which replaces
    // the running task.
    if (localArchiveRevalidationTask || !core || queueSmokeMode) return;
    ModelTask task;
    const std::stop_token stop = task.stopToken();
    localArchiveRevalidationTask.emplace(std::move(task));
    runLocalArchiveRevalidationLoop(stop);
}

void AppModel::startMountedVolumeReconciliation() {
    if (!core || isBootstrapping()) return;
    reconcileMountedArchiveDisks(mountedVolumeUUIDs());  // fire-and-forget
}

}  // namespace vandrel
