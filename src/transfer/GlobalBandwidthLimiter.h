#pragma once
// Paces the ranged downloads of the whole process to one limit in megabits (10^6 bits)
// per second. It does not measure traffic: it books transmission time on one shared
// monotonic schedule and makes each caller wait until the bookings made before it have
// run out, so the cost of a caller's own bytes is charged to whoever comes next.
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "support/Cancel.h"

namespace vandrel {

// A limit outside (0, 10000] Mbit/s, or not finite. No user text of its own: the screen
// that edits the limit words its own message.
class BandwidthLimitError : public std::exception {
public:
    enum class Kind { invalidMbps };

    static BandwidthLimitError invalidMbps() { return BandwidthLimitError(Kind::invalidMbps); }

    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override { return "BandwidthLimitError.invalidMbps"; }
    bool operator==(const BandwidthLimitError& other) const noexcept { return kind_ == other.kind_; }

private:
    explicit BandwidthLimitError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

// Where the limiter's time comes from: the monotonic uptime in nanoseconds (not the wall
// clock) and a sleep that throws CancelledError when the token is cancelled.
class ThrottleTiming {
public:
    virtual ~ThrottleTiming() = default;
    virtual std::uint64_t nowNanoseconds() = 0;
    virtual void sleep(std::uint64_t nanoseconds, const CancelToken& cancel) = 0;
};

// The system's monotonic clock and a cancellable sleep.
class SystemThrottleTiming final : public ThrottleTiming {
public:
    std::uint64_t nowNanoseconds() override;
    void sleep(std::uint64_t nanoseconds, const CancelToken& cancel) override;
};

inline constexpr double kMaximumBandwidthMbps = 10000.0;

// Absent is valid (no limit); a value is valid when finite, above 0 and at most 10000.
bool isValidBandwidthLimit(std::optional<double> megabitsPerSecond);

class GlobalBandwidthLimiter {
public:
    // Throws BandwidthLimitError::invalidMbps() for an invalid limit.
    explicit GlobalBandwidthLimiter(std::optional<double> megabitsPerSecond,
                                    std::shared_ptr<ThrottleTiming> timing = std::make_shared<SystemThrottleTiming>());
    GlobalBandwidthLimiter(const GlobalBandwidthLimiter&) = delete;
    GlobalBandwidthLimiter& operator=(const GlobalBandwidthLimiter&) = delete;

    // Stores a valid limit and restarts the schedule now: bookings already made keep
    // their sleeps, the next caller is measured from now. An invalid limit throws and
    // leaves limit and schedule as they were.
    void setLimit(std::optional<double> megabitsPerSecond);

    // Returns when a transfer of `bytes` may start. Without a limit, or for bytes <= 0,
    // it returns at once (no cancellation check, nothing booked). A cancelled token throws
    // CancelledError before the booking (nothing booked), during the wait or right after
    // it (the booking stays).
    void acquire(std::int64_t bytes, const CancelToken& cancel = {});

    std::optional<double> megabitsPerSecond() const;
    std::uint64_t nextAvailableNanoseconds() const;

    // ceil(bytes × 8000 / Mbit/s) nanoseconds; a cost beyond the 64-bit range saturates.
    static std::uint64_t costNanoseconds(std::int64_t bytes, double megabitsPerSecond);

private:
    std::shared_ptr<ThrottleTiming> timing_;
    mutable std::mutex mutex_;
    std::optional<double> megabitsPerSecond_;
    std::uint64_t nextAvailableNanoseconds_ = 0;
};

}  // namespace vandrel
