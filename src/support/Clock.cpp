#include "support/Clock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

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

// Closes its descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

[[noreturn]] void throwErrno(const char* operation) {
    throw std::system_error(errno, std::generic_category(), operation);
}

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

void SystemClock::sleepContinuousFor(Duration d, std::stop_token stop) {
    if (stop.stop_requested()) throw CancelledError();
    if (d <= Duration::zero()) return;
    const Duration deadline = continuousNow() + std::min(d, kLongestSleep);
    // An absolute CLOCK_BOOTTIME timer: it fires when boot time passes the deadline, however
    // long the machine slept in between (a relative monotonic wait would not count sleep).
    Descriptor timer{::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC)};
    if (timer.fd < 0) throwErrno("timerfd_create");
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(deadline / std::chrono::seconds(1));
    when.it_value.tv_nsec = static_cast<long>((deadline % std::chrono::seconds(1)).count());
    if (::timerfd_settime(timer.fd, TFD_TIMER_ABSTIME, &when, nullptr) != 0) throwErrno("timerfd_settime");
    Descriptor wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    if (wake.fd < 0) throwErrno("eventfd");
    // Declared after `wake`, so it is gone before the descriptor closes.
    const std::stop_callback onStop(stop, [fd = wake.fd]() noexcept {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
    });
    pollfd waits[2] = {{timer.fd, POLLIN, 0}, {wake.fd, POLLIN, 0}};
    for (;;) {
        if (stop.stop_requested()) throw CancelledError();
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throwErrno("poll");
        }
        if (stop.stop_requested()) throw CancelledError();
        if ((waits[0].revents & POLLIN) != 0) return;
    }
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

void ManualClock::sleepContinuousFor(Duration d, std::stop_token stop) { sleepFor(d, stop); }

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
