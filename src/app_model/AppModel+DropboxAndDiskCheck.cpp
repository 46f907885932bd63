// The combined check of the cloud and a track's archive disk: the quick check of the disk
// and an inventory run side by side under one activity start time, and the waiter that ends
// the shared operation once both have ended.
#include <chrono>

#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"

namespace vandrel {

namespace {
using namespace std::chrono_literals;

constexpr std::string_view kDropboxAndDiskCheckOperation = "dropbox-and-disk-check";
constexpr Duration kDropboxAndDiskCheckLook = 1s;
constexpr int kDropboxAndDiskCheckLastSleep = 21'599;  // 21,600 sleeps of one second: about six hours
}  // namespace

void AppModel::startDropboxAndDiskCheck(MediaTrack track) {
    beginActivityOperation(std::string(kDropboxAndDiskCheckOperation));
    startQuickCatalogCheck(track);
    startInventory();
    ModelTask task;
    const std::stop_token stop = task.stopToken();
    dropboxAndDiskCheckTask.emplace(std::move(task));  // a waiter before it ends here
    awaitDropboxAndDiskCheck(QPointer<AppModel>(this), stop);  // fire-and-forget
}

QCoro::Task<> AppModel::awaitDropboxAndDiskCheck(QPointer<AppModel> model, std::stop_token stop) {
    for (int sleeps = 0;; ++sleeps) {
        auto sleep = continuousSleep(model->timers(), kDropboxAndDiskCheckLook, stop);
        co_await std::move(sleep);  // an interrupted sleep counts as done
        // Gone, or replaced by a newer check that now owns the operation.
        if (!model || stop.stop_requested()) co_return;
        const bool running = model->inventoryRunning() || model->localArchiveQuickCheckRunning();
        if (!running || sleeps >= kDropboxAndDiskCheckLastSleep) break;
    }
    model->activityOperationKey.reset();
    model->dropboxAndDiskCheckTask.reset();
}

}  // namespace vandrel
