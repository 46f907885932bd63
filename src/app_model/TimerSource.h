#pragma once
// One-shot timers on the continuous clock, for the model's recurring tasks.
//
// QTimer and QCoro's sleeps count on CLOCK_MONOTONIC, which stops while the machine is
// suspended; the model's 600 s, 3600 s and six-hour loops must count that time too.
//
// A TimerSource lives on the GUI thread and is used only there. start(d, fire) calls `fire`
// once from the event loop when `d` has passed on the continuous clock (time spent
// suspended counts, so a timer whose deadline passed during a suspend fires as soon as the
// machine wakes). stop(id) before it fires drops it; stopping an unknown or fired id does
// nothing. Destroying the source drops every pending timer without calling it.
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "support/Clock.h"

class QSocketNotifier;

namespace vandrel {

class TimerSource {
public:
    using TimerId = std::uint64_t;
    virtual ~TimerSource() = default;
    virtual TimerId start(Duration d, std::function<void()> fire) = 0;
    virtual void stop(TimerId id) = 0;
};

// The program's source: one timerfd on CLOCK_BOOTTIME per pending timer, armed with an
// absolute deadline, watched by a QSocketNotifier. Throws std::system_error when the kernel
// refuses a timer.
class ContinuousTimerSource final : public QObject, public TimerSource {
    Q_OBJECT
public:
    explicit ContinuousTimerSource(QObject* parent = nullptr);
    ~ContinuousTimerSource() override;

    TimerId start(Duration d, std::function<void()> fire) override;
    void stop(TimerId id) override;

private:
    struct Pending {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        std::function<void()> fire;
    };
    void fired(TimerId id);
    static void release(Pending& pending, bool deferred);

    TimerId next_ = 1;
    std::map<TimerId, Pending> pending_;
};

}  // namespace vandrel
