#pragma once
// Injected clocks. Wall time, a monotonic clock and a "continuous" clock that keeps
// counting while the machine sleeps (CLOCK_BOOTTIME). Sleeps wake on cancellation.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

#include "support/Time.h"

namespace vandrel {

using Duration = std::chrono::nanoseconds;

class Clock {
public:
    virtual ~Clock() = default;
    virtual SystemTime now() const = 0;
    // Time since an arbitrary fixed point; never goes backwards; pauses during suspend.
    virtual Duration monotonicNow() const = 0;
    // Like monotonicNow but keeps counting during suspend.
    virtual Duration continuousNow() const = 0;
    // Sleeps for `d` or until `stop` is requested; throws CancelledError when stopped.
    virtual void sleepFor(Duration d, std::stop_token stop = {}) = 0;
    // Sleeps until the continuous clock has passed continuousNow() + `d`: time the machine
    // spends suspended counts, so a wait that spans a suspend ends as soon as the machine
    // wakes after its deadline. A stop request ends it at once with CancelledError (also
    // one made before the call).
    virtual void sleepContinuousFor(Duration d, std::stop_token stop = {}) = 0;

    // The process-wide real clock.
    static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock {
public:
    SystemTime now() const override;
    Duration monotonicNow() const override;
    Duration continuousNow() const override;
    void sleepFor(Duration d, std::stop_token stop = {}) override;
    // A CLOCK_BOOTTIME timer and the stop request, waited for together.
    void sleepContinuousFor(Duration d, std::stop_token stop = {}) override;
};

// A clock for tests: time moves only when advanced. A sleep advances the clock by its
// duration and returns at once (so code that sleeps runs instantly and deterministically),
// unless blocking sleeps are switched on, in which case sleepers wait until another thread
// advances the clock far enough. Wall, monotonic and continuous time move together; the
// monotonic and continuous clocks start at zero.
class ManualClock final : public Clock {
public:
    explicit ManualClock(SystemTime start = fromSecondsSince1970(1'800'000'000.0));
    SystemTime now() const override;
    Duration monotonicNow() const override;
    Duration continuousNow() const override;
    // Every call counts in sleepCount(). A stop requested before or during the sleep throws
    // CancelledError (a blocking sleep whose time was reached returns normally).
    void sleepFor(Duration d, std::stop_token stop = {}) override;
    // The same as sleepFor (the clocks move together here); counted in sleepCount() too.
    void sleepContinuousFor(Duration d, std::stop_token stop = {}) override;

    // Moves every clock forward by d and wakes blocked sleepers; d <= 0 changes nothing.
    void advance(Duration d);
    void setNow(SystemTime t);  // moves wall time only
    // Switching blocking off also releases current sleepers: each advances the clock to
    // the end of its sleep (if not already past it) and returns, as a non-blocking sleep would.
    void setBlockingSleeps(bool blocking);
    // Number of sleepFor calls so far (tests check that code waited).
    int sleepCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    SystemTime wall_;           // wall time when elapsed_ was wallMark_
    Duration wallMark_{0};
    Duration elapsed_{0};
    bool blocking_ = false;
    int sleeps_ = 0;
};

}  // namespace vandrel
