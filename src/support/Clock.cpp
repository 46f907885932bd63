#include "support/Clock.h"

#include <time.h>

#include <algorithm>

#include "support/Cancel.h"

namespace vandrel {
namespace {

Duration readClock(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Sleeps longer than this (about 100 years) are cut to it, so that the deadline
// arithmetic cannot overflow; the difference is never observable.
constexpr Duration kLongestSleep = std::chrono::hours(24 * 36'525);

}  // namespace

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> instance = std::make_shared<SystemClock>();
    return instance;
}

// ---- SystemClock ----------------------------------------------------------------------

SystemTime SystemClock::now() const { return toSystemTime(std::chrono::system_clock::now()); }

Duration SystemClock::monotonicNow() const { return readClock(CLOCK_MONOTONIC); }

Duration SystemClock::continuousNow() const { return readClock(CLOCK_BOOTTIME); }

void SystemClock::sleepFor(Duration d, std::stop_token stop) {
    if (stop.stop_requested()) throw CancelledError();
    if (d <= Duration::zero()) return;
    // A private mutex and condition variable: only the stop request wakes it early.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::min(d, kLongestSleep);
    // The predicate is never true: the wait ends at the deadline or on a stop request
    // (spurious wake-ups wait again).
    wake.wait_until(lock, stop, deadline, [] { return false; });
    if (stop.stop_requested()) throw CancelledError();
}

// ---- ManualClock ------------------------------------------------------------------------

ManualClock::ManualClock(SystemTime start) : wall_(start) {}

SystemTime ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return wall_ + std::chrono::floor<std::chrono::microseconds>(elapsed_ - wallMark_);
}

Duration ManualClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return elapsed_;
}

Duration ManualClock::continuousNow() const {
    std::lock_guard lock(mutex_);
    return elapsed_;
}

void ManualClock::sleepFor(Duration d, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++sleeps_;
    if (stop.stop_requested()) throw CancelledError();
    if (d <= Duration::zero()) return;
    const Duration target = d >= Duration::max() - elapsed_ ? Duration::max() : elapsed_ + d;
    if (blocking_) {
        const bool reached = changed_.wait(lock, stop, [&] { return elapsed_ >= target || !blocking_; });
        if (!reached) throw CancelledError();
        if (elapsed_ >= target) return;
        // Blocking was switched off while this sleep waited: finish it as a
        // non-blocking sleep would.
    }
    elapsed_ = target;
    changed_.notify_all();
}

void ManualClock::advance(Duration d) {
    if (d <= Duration::zero()) return;
    std::lock_guard lock(mutex_);
    elapsed_ = d >= Duration::max() - elapsed_ ? Duration::max() : elapsed_ + d;
    changed_.notify_all();
}

void ManualClock::setNow(SystemTime t) {
    std::lock_guard lock(mutex_);
    wall_ = t;
    wallMark_ = elapsed_;
}

void ManualClock::setBlockingSleeps(bool blocking) {
    std::lock_guard lock(mutex_);
    blocking_ = blocking;
    changed_.notify_all();
}

int ManualClock::sleepCount() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

}  // namespace vandrel
