#include "app_model/SystemEventForwarder.h"

#include <QMetaObject>

#include "app_model/AppModel.h"

namespace vandrel {

namespace {

QCoro::Task<> runSleepOrWake(QPointer<AppModel> model, std::string reason, std::function<void()> done) {
    if (model && model->core) {
        auto handling = model->handleSleepOrWake(model->core, std::move(reason));
        co_await std::move(handling);
    }
    if (done) done();
}

}  // namespace

SystemEventForwarder::SystemEventForwarder(AppModel& model, MonitorFactory makeMonitor,
                                           MountWatcherFactory makeWatcher)
    : model_(&model), engine_(model.core) {
    if (!makeMonitor)
        makeMonitor = [](platform::SleepWakeMonitor::WillSleep willSleep, platform::SleepWakeMonitor::DidWake didWake) {
            return std::make_unique<platform::SleepWakeMonitor>(std::move(willSleep), std::move(didWake));
        };
    // The handlers run on the monitor's thread: they only post to this object's thread.
    monitor_ = makeMonitor([this](std::function<void()> done) { forward("sleep", std::move(done)); },
                           [this] { forward("wake", {}); });
    if (!makeWatcher) {
        platform::VolumeInfo& volumes = engine_ ? engine_->core()->volumes() : platform::VolumeInfo::system();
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
}

// The watcher and the monitor go first: no handler runs once the forwarder is being destroyed.
SystemEventForwarder::~SystemEventForwarder() {
    mountWatcher_.reset();
    monitor_.reset();
}

void SystemEventForwarder::forwardMount(const platform::MountEvent& event, bool mounted) {
    if (event.volumeUUID.empty()) return;  // not a volume
    QMetaObject::invokeMethod(
        this,
        [model = model_, mounted, mountPoint = event.mountPoint] {
            if (!model) return;
            if (mounted) model->handleVolumeMounted(mountPoint);
            else model->handleVolumeUnmounted();
        },
        Qt::QueuedConnection);
}

void SystemEventForwarder::forward(const char* reason, std::function<void()> done) {
    QMetaObject::invokeMethod(
        this,
        [model = model_, reason = std::string(reason), done = std::move(done)]() mutable {
            runSleepOrWake(model, std::move(reason), std::move(done));  // fire-and-forget
        },
        Qt::QueuedConnection);
}

}  // namespace vandrel
