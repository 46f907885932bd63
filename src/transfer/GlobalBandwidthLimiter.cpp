/*
 * Books transmission time on one schedule: acquire adds each booking's cost to
 * nextAvailableNanoseconds_ and then sleeps until the time at which the schedule stood before it.
 * Limit and schedule share mutex_, which is held for the bookkeeping but neither for clock
 * readings nor for the sleep, so other callers can queue up behind a sleeping one. setLimit
 * changes both under the same lock, so a booking never pairs a new limit with the old schedule.
 */
#include "transfer/GlobalBandwidthLimiter.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "support/Clock.h"

namespace vandrel {

std::uint64_t SystemThrottleTiming::nowNanoseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

void SystemThrottleTiming::sleep(std::uint64_t nanoseconds, const CancelToken& cancel) {
    // The cast below goes to signed 64 bits: without this cap, a saturated wait of 2^64 - 1 would
    // become -1.
    constexpr auto kLongest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    Clock::system()->sleepFor(Duration(static_cast<std::int64_t>(std::min(nanoseconds, kLongest))), cancel.stopToken());
}

bool isValidBandwidthLimit(std::optional<double> megabitsPerSecond) {
    if (!megabitsPerSecond) return true;
    const double value = *megabitsPerSecond;
    return std::isfinite(value) && value > 0.0 && value <= kMaximumBandwidthMbps;
}

GlobalBandwidthLimiter::GlobalBandwidthLimiter(std::optional<double> megabitsPerSecond,
                                               std::shared_ptr<ThrottleTiming> timing)
    : timing_(std::move(timing)) {
    if (!isValidBandwidthLimit(megabitsPerSecond)) throw BandwidthLimitError::invalidMbps();
    megabitsPerSecond_ = megabitsPerSecond;
}

void GlobalBandwidthLimiter::setLimit(std::optional<double> megabitsPerSecond) {
    if (!isValidBandwidthLimit(megabitsPerSecond)) throw BandwidthLimitError::invalidMbps();
    const std::uint64_t now = timing_->nowNanoseconds();
    std::lock_guard lock(mutex_);
    megabitsPerSecond_ = megabitsPerSecond;
    nextAvailableNanoseconds_ = now;
}

std::uint64_t GlobalBandwidthLimiter::costNanoseconds(std::int64_t bytes, double megabitsPerSecond) {
    const double cost = std::ceil(static_cast<double>(bytes) * 8000.0 / megabitsPerSecond);
    // 2^64 is exactly representable; anything at or above it (or not finite) saturates.
    if (!(cost < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
    // A negative byte count ends at 0, because converting a negative double to an unsigned type is
    // undefined. Example: 1,000,000 bytes at 100 Mbit/s cost 80,000,000 ns, that is 80 ms.
    return cost <= 0.0 ? 0 : static_cast<std::uint64_t>(cost);
}

void GlobalBandwidthLimiter::acquire(std::int64_t bytes, const CancelToken& cancel) {
    if (bytes <= 0 || !megabitsPerSecond()) return;
    cancel.check();
    // The clock is read before the booking; booking at the later of this reading and the
    // schedule never puts two callers into the same slot, even with a slightly old reading.
    const std::uint64_t now = timing_->nowNanoseconds();
    std::uint64_t previous = 0;
    {
        std::lock_guard lock(mutex_);
        // The limit may have been cleared since it was read: then nothing is booked.
        if (!megabitsPerSecond_) return;
        // With now = 1000, previous = 5000 and a cost of 2000, the slot starts at 5000, the
        // schedule moves to 7000 and this caller sleeps 4000. On an idle schedule the slot starts
        // at now and nobody sleeps for it.
        previous = nextAvailableNanoseconds_;
        const std::uint64_t start = std::max(now, previous);
        const std::uint64_t cost = costNanoseconds(bytes, *megabitsPerSecond_);
        nextAvailableNanoseconds_ =
            cost > std::numeric_limits<std::uint64_t>::max() - start ? std::numeric_limits<std::uint64_t>::max()
                                                                      : start + cost;
    }
    if (previous > now) timing_->sleep(previous - now, cancel);
    cancel.check();
}

std::optional<double> GlobalBandwidthLimiter::megabitsPerSecond() const {
    std::lock_guard lock(mutex_);
    return megabitsPerSecond_;
}

std::uint64_t GlobalBandwidthLimiter::nextAvailableNanoseconds() const {
    std::lock_guard lock(mutex_);
    return nextAvailableNanoseconds_;
}

}  // namespace vandrel
