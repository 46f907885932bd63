/*
 * Carries mount, unmount, sleep and wake events from the platform watchers to the app model.
 * Watcher callbacks post to this object's thread, where the event is delivered if anyone is
 * attached. Otherwise mounts and unmounts wait in held_ until attach replays them, a sleep is
 * answered at once and a wake is dropped. held_ and attached_ are used without a lock, so attach
 * and detach belong on that same thread.
 */
#include "app_model/SystemEventForwarder.h"

#include <QMetaObject>

#include <algorithm>

#include "app_model/AppModel.h"

namespace vandrel {

namespace {

// The parameters are taken by value so that they live in the coroutine across the wait. With the
// model or its core gone, done runs straight away.
QCoro::Task<> runSleepOrWake(QPointer<AppModel> model, std::string reason, std::function<void()> done) {
    if (model && model->core) {
        auto handling = model->handleSleepOrWake(model->core, std::move(reason));
        co_await std::move(handling);
    }
    done();
}

}  // namespace

SystemEventForwarder::SystemEventForwarder(AppModel& model, MonitorFactory makeMonitor,
                                           MountWatcherFactory makeWatcher)
    : engine_(model.core) {
    const QPointer<AppModel> target(&model);
    delivery_.mounted = [target](std::optional<std::string> mountPoint) {
        if (target) target->handleVolumeMounted(std::move(mountPoint));
    };
    delivery_.unmounted = [target] {
        if (target) target->handleVolumeUnmounted();
    };
    // No check of target here: runSleepOrWake makes it, so done is still called after the model is
    // destroyed.
    delivery_.sleepOrWake = [target](std::string reason, std::function<void()> done) {
        runSleepOrWake(target, std::move(reason), std::move(done));  // fire-and-forget
    };
    if (!makeWatcher) {
        platform::VolumeInfo& volumes =
            engine_ && engine_->core() ? engine_->core()->volumes() : platform::VolumeInfo::system();
        makeWatcher = [&volumes](platform::MountWatcher::Callbacks callbacks) {
            return std::make_unique<platform::MountWatcher>(std::move(callbacks), volumes);
        };
    }
    try {
        mountWatcher_ = makeWatcher({[this](const platform::MountEvent& event) { forwardMount(event, true); },
                                     [this](const platform::MountEvent& event) { forwardMount(event, false); }});
    } catch (const std::exception&) {
        // No mount table to watch: mounts go unheard, sleep and wake still arrive.
    }
    if (!engine_) return;
    if (!makeMonitor)
        makeMonitor = [](platform::SleepWakeMonitor::WillSleep willSleep, platform::SleepWakeMonitor::DidWake didWake) {
            return std::make_unique<platform::SleepWakeMonitor>(std::move(willSleep), std::move(didWake));
        };
    // The handlers run on the monitor's thread: they only post to this object's thread.
    monitor_ = makeMonitor(
        [this](std::function<void()> done) {
            post([this, done = std::move(done)]() mutable { willSleep(std::move(done)); });
        },
        [this] { post([this] { didWake(); }); });
}

SystemEventForwarder::SystemEventForwarder(Delivery delivery) : delivery_(std::move(delivery)) {}

// The watcher and the monitor go first: no handler runs once the forwarder is being destroyed.
SystemEventForwarder::~SystemEventForwarder() {
    mountWatcher_.reset();
    monitor_.reset();
}

void SystemEventForwarder::forwardMount(const platform::MountEvent& event, bool mounted) {
    if (event.volumeUUID.empty()) return;  // not a volume
    post([this, mounted, mountPoint = event.mountPoint] {
        if (mounted) volumeMounted(mountPoint);
        else volumeUnmounted();
    });
}

void SystemEventForwarder::post(std::function<void()> work) {
    // With this object as context, Qt discards calls still queued when it is destroyed, so the
    // captured this is not used afterwards.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void SystemEventForwarder::attach() {
    if (++attached_ != 1) return;
    // Delivered in order; a handler may detach meanwhile, which holds the rest again.
    while (attached_ > 0 && !held_.empty()) {
        // Taken off the queue before delivery, so a handler that detaches and attaches again
        // replays only the remaining events, not this one twice.
        const HeldEvent event = std::move(held_.front());
        held_.pop_front();
        deliver(event);
    }
}

// Stops at zero: a count of -1 would make the next attach reach 0 instead of 1 and skip the
// replay.
void SystemEventForwarder::detach() { attached_ = std::max(0, attached_ - 1); }

void SystemEventForwarder::deliver(const HeldEvent& event) {
    if (event.mount) {
        if (delivery_.mounted) delivery_.mounted(event.mountPoint);
    } else if (delivery_.unmounted) {
        delivery_.unmounted();
    }
}

void SystemEventForwarder::volumeMounted(std::optional<std::string> mountPoint) {
    HeldEvent event{true, std::move(mountPoint)};
    if (attached_ > 0) return deliver(event);
    // Mounts without a mount point also match each other, since two empty optionals compare equal.
    const bool alreadyHeld = std::any_of(held_.begin(), held_.end(), [&](const HeldEvent& held) {
        return held.mount && held.mountPoint == event.mountPoint;
    });
    if (!alreadyHeld) held_.push_back(std::move(event));
}

void SystemEventForwarder::volumeUnmounted() {
    HeldEvent event{false, std::nullopt};
    if (attached_ > 0) return deliver(event);
    // Unmounts name no volume, so neighbours merge: unmount, unmount, mount, unmount is held as
    // three events.
    if (held_.empty() || held_.back().mount) held_.push_back(std::move(event));
}

void SystemEventForwarder::willSleep(std::function<void()> done) {
    // Calling an empty std::function throws, so a missing done becomes one that does nothing.
    if (!done) done = [] {};
    if (attached_ == 0 || !delivery_.sleepOrWake) return done();
    delivery_.sleepOrWake("sleep", std::move(done));
}

void SystemEventForwarder::didWake() {
    if (attached_ == 0 || !delivery_.sleepOrWake) return;
    delivery_.sleepOrWake("wake", [] {});
}

}  // namespace vandrel
