#pragma once
// Hands the system's sleep and wake, and volumes mounted and unmounted, to the model on the
// GUI thread. A will-sleep runs AppModel::handleSleepOrWake(engine, "sleep") and only then
// lets the system go to sleep (the monitor's delay lock, at most its time limit); a
// did-wake runs it with "wake". Without an engine nothing runs and sleep is let go at once.
// A volume mounted (a mount of a file system with a UUID, as the mount watcher reports it)
// calls AppModel::handleVolumeMounted with its mount point, one unmounted
// handleVolumeUnmounted; mounts without a UUID (tmpfs, bind mounts of nothing new,
// network shares) are no volumes and are not handed on. A watcher that cannot start leaves
// mounts unheard. The shell owns the forwarder for as long as the model should hear these
// notifications.
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "platform/MountWatcher.h"
#include "platform/SleepWakeMonitor.h"

namespace vandrel {

class AppModel;
class CoreGateway;

class SystemEventForwarder : public QObject {
public:
    // Builds the monitor with the forwarder's handlers (default: the logind monitor).
    using MonitorFactory = std::function<std::unique_ptr<platform::SleepWakeMonitor>(
        platform::SleepWakeMonitor::WillSleep, platform::SleepWakeMonitor::DidWake)>;

    // Builds the mount watcher with the forwarder's callbacks (default: the mount table of
    // this process over the engine's volumes, else the system's); it may throw, and then
    // no mounts are heard.
    using MountWatcherFactory =
        std::function<std::unique_ptr<platform::MountWatcher>(platform::MountWatcher::Callbacks)>;

    explicit SystemEventForwarder(AppModel& model, MonitorFactory makeMonitor = {},
                                  MountWatcherFactory makeWatcher = {});
    ~SystemEventForwarder() override;

private:
    void forward(const char* reason, std::function<void()> done);
    void forwardMount(const platform::MountEvent& event, bool mounted);

    QPointer<AppModel> model_;
    std::shared_ptr<CoreGateway> engine_;  // keeps the engine's volumes alive for the watcher
    std::unique_ptr<platform::SleepWakeMonitor> monitor_;
    std::unique_ptr<platform::MountWatcher> mountWatcher_;
};

}  // namespace vandrel
