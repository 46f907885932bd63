#pragma once
// Following the machine's sleep and wake through logind: the PrepareForSleep(b) signal of
// org.freedesktop.login1.Manager on the system bus. While awake the monitor holds a delay
// inhibitor lock ("sleep", mode "delay"), so that logind waits for the work that must run
// before sleep. PrepareForSleep(true) calls `willSleep` with a `done` callback; the lock is
// released when `done` is called (from any thread; a later call does nothing) or when
// `delayLimit` has passed, whichever comes first. PrepareForSleep(false) takes the lock
// again and calls `didWake`.
//
// The handlers run on the monitor's own thread (its GLib main context); they must hand
// their work elsewhere and return. Without a system bus or logind there are no events and
// no lock; nothing fails. Destroying the monitor stops the thread and releases the lock;
// a `done` called afterwards does nothing.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace vandrel::platform {

class SleepWakeMonitor {
public:
    static constexpr const char* kWho = "Vandrel";
    static constexpr const char* kWhat = "sleep";
    static constexpr const char* kMode = "delay";
    static constexpr const char* kWhy = "Сохраняем состояние очереди и каталога перед сном";
    static constexpr std::chrono::milliseconds kSleepDelayLimit{4000};

    using WillSleep = std::function<void(std::function<void()> done)>;
    using DidWake = std::function<void()>;

    SleepWakeMonitor(WillSleep willSleep, DidWake didWake, std::chrono::milliseconds delayLimit = kSleepDelayLimit);
    ~SleepWakeMonitor();
    SleepWakeMonitor(const SleepWakeMonitor&) = delete;
    SleepWakeMonitor& operator=(const SleepWakeMonitor&) = delete;

    // Whether the signal subscription is in place (a system bus was reached).
    bool watching() const;
    // Whether the delay lock is held now.
    bool holdsDelayLock() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace vandrel::platform
