#pragma once
// Hands the system's sleep and wake to the model on the GUI thread: a will-sleep runs
// AppModel::handleSleepOrWake(engine, "sleep") and only then lets the system go to sleep
// (the monitor's delay lock, at most its time limit); a did-wake runs it with "wake".
// Without an engine nothing runs and sleep is let go at once. The shell owns the forwarder
// for as long as the model should hear these notifications.
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "platform/SleepWakeMonitor.h"

namespace vandrel {

class AppModel;

class SystemEventForwarder : public QObject {
public:
    // Builds the monitor with the forwarder's handlers (default: the logind monitor).
    using MonitorFactory = std::function<std::unique_ptr<platform::SleepWakeMonitor>(
        platform::SleepWakeMonitor::WillSleep, platform::SleepWakeMonitor::DidWake)>;

    explicit SystemEventForwarder(AppModel& model, MonitorFactory makeMonitor = {});
    ~SystemEventForwarder() override;

private:
    void forward(const char* reason, std::function<void()> done);

    QPointer<AppModel> model_;
    std::unique_ptr<platform::SleepWakeMonitor> monitor_;
};

}  // namespace vandrel
