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

SystemEventForwarder::SystemEventForwarder(AppModel& model, MonitorFactory makeMonitor) : model_(&model) {
    if (!makeMonitor)
        makeMonitor = [](platform::SleepWakeMonitor::WillSleep willSleep, platform::SleepWakeMonitor::DidWake didWake) {
            return std::make_unique<platform::SleepWakeMonitor>(std::move(willSleep), std::move(didWake));
        };
    // The handlers run on the monitor's thread: they only post to this object's thread.
    monitor_ = makeMonitor([this](std::function<void()> done) { forward("sleep", std::move(done)); },
                           [this] { forward("wake", {}); });
}

// The monitor goes first: no handler runs once the forwarder is being destroyed.
SystemEventForwarder::~SystemEventForwarder() { monitor_.reset(); }

void SystemEventForwarder::forward(const char* reason, std::function<void()> done) {
    QMetaObject::invokeMethod(
        this,
        [model = model_, reason = std::string(reason), done = std::move(done)]() mutable {
            runSleepOrWake(model, std::move(reason), std::move(done));  // fire-and-forget
        },
        Qt::QueuedConnection);
}

}  // namespace vandrel
