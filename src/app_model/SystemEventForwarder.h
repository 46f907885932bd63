#pragma once
// Hands the system's events to the model on the GUI thread, one forwarder per process.
//
// Sleep and wake: a will-sleep runs AppModel::handleSleepOrWake(engine, "sleep") and only
// then lets the system go to sleep (the monitor's delay lock, at most its time limit); a
// did-wake runs it with "wake". The monitor is made only when the model has an engine:
// without one sleep and wake do nothing.
//
// Disk mounts and unmounts: the mount watcher's volumes (a mount of a file system with a
// UUID; mounts without one, such as tmpfs, bind mounts of nothing new and network shares,
// are no volumes and are not handed on) arrive through volumeMounted / volumeUnmounted on
// the GUI thread and go to the delivery's handlers (for the model: handleVolumeMounted with
// the mount point, handleVolumeUnmounted). A watcher that cannot start leaves mounts
// unheard.
//
// The gate: the shell's working layouts attach while they are shown and detach when they go
// (a count: two windows may hold one each). Each event is delivered once while at least one
// is attached. While none is attached:
//  - mounts (one per mount point: a second mount of a held point is dropped) and unmounts
//    (consecutive ones kept as one) are held and delivered in their order at the next
//    attach;
//  - sleep and wake are dropped; a dropped will-sleep lets the system go at once.
// GUI thread only, apart from the monitor's and the watcher's handlers, which only post here.
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

    // Where the events go. Unset handlers drop their events.
    struct Delivery {
        std::function<void(std::optional<std::string> mountPoint)> mounted;
        std::function<void()> unmounted;
        // "sleep" or "wake"; `done` is called when the model has handled it (never empty).
        std::function<void(std::string reason, std::function<void()> done)> sleepOrWake;
    };

    // Builds the mount watcher with the forwarder's callbacks (default: the mount table of
    // this process over the engine's volumes, else the system's); it may throw, and then
    // no mounts are heard.
    using MountWatcherFactory =
        std::function<std::unique_ptr<platform::MountWatcher>(platform::MountWatcher::Callbacks)>;

    // Sleep and wake go to the model's handleSleepOrWake (with its engine only); mounts go
    // to the model's handleVolumeMounted / handleVolumeUnmounted.
    explicit SystemEventForwarder(AppModel& model, MonitorFactory makeMonitor = {},
                                  MountWatcherFactory makeWatcher = {});
    // With a delivery of its own and no monitor (tests drive it through the entry points).
    explicit SystemEventForwarder(Delivery delivery);
    ~SystemEventForwarder() override;

    void attach();
    // One attach less; more detaches than attaches count as none attached.
    void detach();
    int attachedCount() const { return attached_; }
    // The events held for the next attach.
    std::size_t heldCount() const { return held_.size(); }

    // The entry points (GUI thread).
    void volumeMounted(std::optional<std::string> mountPoint);
    void volumeUnmounted();
    void willSleep(std::function<void()> done);
    void didWake();

private:
    struct HeldEvent {
        bool mount = false;
        std::optional<std::string> mountPoint;
    };

    void deliver(const HeldEvent& event);
    void post(std::function<void()> work);
    void forwardMount(const platform::MountEvent& event, bool mounted);

    Delivery delivery_;
    std::shared_ptr<CoreGateway> engine_;  // keeps the engine's volumes alive for the watcher
    int attached_ = 0;
    std::deque<HeldEvent> held_;
    std::unique_ptr<platform::SleepWakeMonitor> monitor_;
    std::unique_ptr<platform::MountWatcher> mountWatcher_;
};

}  // namespace vandrel
