#pragma once
// The stable estimate of time remaining, built from durable-progress buckets of the
// last ten minutes, and the smaller estimates from realized throughput.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

// Durable progress of one time bucket.
struct ThroughputBucketSample {
    double bucketStart = 0;  // seconds since 1970 (a multiple of 30 when read from the database)
    std::int64_t durableBytes = 0;
    double activeSeconds = 0;  // transfer time counted into the bucket (pauses and waits excluded)
    double retrySeconds = 0;   // always 0 as recorded; not used by the builder

    bool operator==(const ThroughputBucketSample&) const = default;
};

// JSON: the four field names, all required.
void to_json(json& j, const ThroughputBucketSample& value);
void from_json(const json& j, ThroughputBucketSample& value);

struct StableETAEstimate {
    enum class Status { warmingUp, ready, insufficientData };

    Status status = Status::warmingUp;
    std::optional<std::int64_t> seconds;         // present only when ready
    std::optional<double> rateBytesPerSecond;    // present only when ready
    std::int64_t basisMinutes = 0;               // 0 to 10
    double calculatedAt = 0;                     // seconds since 1970

    // Rates compare as reals: a NaN rate never equals anything.
    bool operator==(const StableETAEstimate&) const = default;
};

// "warming_up", "ready", "insufficient_data".
std::string_view rawValue(StableETAEstimate::Status status);
std::optional<StableETAEstimate::Status> etaStatusFromRaw(std::string_view raw);

// JSON keys: status (raw value), seconds, rateBytesPerSecond (both omitted when absent),
// basisMinutes, calculatedAt (required).
void to_json(json& j, const StableETAEstimate& value);
void from_json(const json& j, StableETAEstimate& value);

// What a track actually got onto its disk within a window of `minutes`.
struct RealizedThroughput {
    std::int64_t minutes = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;

    bool operator==(const RealizedThroughput&) const = default;
};
// JSON: the three field names as keys.
void to_json(json& j, const RealizedThroughput& value);

// Tuning of the stable estimate.
struct StableETAConstants {
    static constexpr double kWindowSeconds = 600;
    static constexpr double kMinimumActiveSeconds = 60;
    static constexpr std::int64_t kMaxBasisMinutes = 10;
    static constexpr double kSmallestActiveDivisor = 0.001;
    static constexpr double kClampLow = 0.25;
    static constexpr double kClampHigh = 4;
    static constexpr double kHalfLifeSeconds = 180;
    static constexpr double kMinimumRate = 1;
    static constexpr double kMinimumAgeBeforeReplace = 30;
    static constexpr double kKeptRelativeChange = 0.1;
    static constexpr double kKeptAbsoluteChange = 600;
};

// The stable estimate for `remainingBytes` from the samples of the last 600 s before
// `now`, with the hysteresis against `previous`. Never fails.
StableETAEstimate buildStableETAEstimate(std::int64_t remainingBytes, std::span<const ThroughputBucketSample> samples,
                                         const std::optional<StableETAEstimate>& previous, SystemTime now);

// Among entries with files > 0 and bytes > 0, the one with the largest window; the
// earliest among equal windows. nullopt when none qualifies.
std::optional<RealizedThroughput> bestRealizedThroughput(std::span<const RealizedThroughput> entries);

// ⌈remainingBytes / (bytes / (minutes × 60))⌉, or nullopt when anything is not positive.
std::optional<std::int64_t> estimatedSeconds(std::int64_t remainingBytes,
                                             const std::optional<RealizedThroughput>& throughput);

}  // namespace vandrel
