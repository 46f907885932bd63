/*
 * Estimates how long the remaining bytes will take, in two independent ways, and converts the
 * values involved to and from JSON. The stable estimate filters recent throughput samples, takes
 * their median rate, blends it with a smoothed rate, and may hand back the previous estimate so
 * that the shown time does not jump. The simpler way picks one realized throughput entry and
 * divides by its average rate. Both round up to whole seconds through the same saturating helper.
 * Nothing is kept between calls, so the caller must pass the previous estimate back in.
 */
#include "model/TimeRemainingEstimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vandrel {

namespace {

// ⌈value⌉ as an integer, saturated to the 64-bit range (NaN gives 0).
std::int64_t ceilToInt64(double value) {
    // NaN has to be caught first: it fails both range tests below, and converting it to an integer
    // is undefined.
    if (std::isnan(value)) return 0;
    double c = std::ceil(value);
    // The limit sits just under 2^63 (about 9.223e18), so the cast at the end never sees a value
    // outside the integer's range.
    if (c >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (c <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(c);
}

}  // namespace

// ---------------------------------------------------------------------------------
// JSON

void to_json(json& j, const ThroughputBucketSample& value) {
    j = json::object();
    j["bucketStart"] = value.bucketStart;
    j["durableBytes"] = value.durableBytes;
    j["activeSeconds"] = value.activeSeconds;
    j["retrySeconds"] = value.retrySeconds;
}

void from_json(const json& j, ThroughputBucketSample& value) {
    if (!j.is_object()) throw JsonError("ThroughputBucketSample: expected an object");
    // Filled separately and assigned last, so a missing or mistyped key throws without leaving the
    // caller's value half changed.
    ThroughputBucketSample out;
    out.bucketStart = jsonutil::requireDouble(j, "bucketStart");
    out.durableBytes = jsonutil::requireInt(j, "durableBytes");
    out.activeSeconds = jsonutil::requireDouble(j, "activeSeconds");
    out.retrySeconds = jsonutil::requireDouble(j, "retrySeconds");
    value = out;
}

std::string_view rawValue(StableETAEstimate::Status status) {
    switch (status) {
        case StableETAEstimate::Status::warmingUp: return "warming_up";
        case StableETAEstimate::Status::ready: return "ready";
        case StableETAEstimate::Status::insufficientData: return "insufficient_data";
    }
    // Reached only by a value outside the enumeration; the switch covers each named status.
    return "warming_up";
}

// Must accept exactly the spellings rawValue writes, or stored estimates could no longer be read.
// An unknown text gives nullopt, which from_json turns into a JsonError.
std::optional<StableETAEstimate::Status> etaStatusFromRaw(std::string_view raw) {
    if (raw == "warming_up") return StableETAEstimate::Status::warmingUp;
    if (raw == "ready") return StableETAEstimate::Status::ready;
    if (raw == "insufficient_data") return StableETAEstimate::Status::insufficientData;
    return std::nullopt;
}

void to_json(json& j, const StableETAEstimate& value) {
    j = json::object();
    j["status"] = std::string(rawValue(value.status));
    jsonutil::putOptional(j, "seconds", value.seconds);
    jsonutil::putOptional(j, "rateBytesPerSecond", value.rateBytesPerSecond);
    j["basisMinutes"] = value.basisMinutes;
    j["calculatedAt"] = value.calculatedAt;
}

void from_json(const json& j, StableETAEstimate& value) {
    if (!j.is_object()) throw JsonError("StableETAEstimate: expected an object");
    StableETAEstimate out;
    std::string status = jsonutil::requireString(j, "status");
    auto parsed = etaStatusFromRaw(status);
    if (!parsed) throw JsonError("StableETAEstimate: unknown status \"" + status + "\"");
    out.status = *parsed;
    out.seconds = jsonutil::optionalInt(j, "seconds");
    out.rateBytesPerSecond = jsonutil::optionalDouble(j, "rateBytesPerSecond");
    out.basisMinutes = jsonutil::requireInt(j, "basisMinutes");
    out.calculatedAt = jsonutil::requireDouble(j, "calculatedAt");
    value = out;
}

// ---------------------------------------------------------------------------------
// The stable estimate

StableETAEstimate buildStableETAEstimate(std::int64_t remainingBytes, std::span<const ThroughputBucketSample> samples,
                                         const std::optional<StableETAEstimate>& previous, SystemTime now) {
    using C = StableETAConstants;
    const double t = secondsSince1970(now);

    // 1. Samples inside the window with activity, in time order (stable for equal starts).
    std::vector<ThroughputBucketSample> kept;
    for (const auto& s : samples) {
        // Both window ends are inclusive, and samples that start after now are dropped. Requiring
        // positive activity also removes NaN durations.
        if (s.bucketStart >= t - C::kWindowSeconds && s.bucketStart <= t && s.activeSeconds > 0) kept.push_back(s);
    }
    // Time order matters for the smoothing in step 7, where later samples pull the result towards
    // themselves; the median does not depend on it.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.bucketStart < b.bucketStart; });

    // 2. Active time and the whole minutes it covers.
    double active = 0;
    for (const auto& s : kept) active += s.activeSeconds;
    double minutes = std::floor(active / 60.0);
    // The cap is compared as a double before the cast, so a huge total cannot overflow the
    // integer. Below the cap, 359 active seconds give 5 minutes.
    std::int64_t basis =
        minutes >= static_cast<double>(C::kMaxBasisMinutes) ? C::kMaxBasisMinutes
                                                            : std::max<std::int64_t>(0, static_cast<std::int64_t>(minutes));

    StableETAEstimate result;
    // Set before the early returns, so an estimate without a time still tells how much activity it
    // rests on.
    result.basisMinutes = basis;
    result.calculatedAt = t;

    // 3. Not enough activity yet.
    if (!(active >= C::kMinimumActiveSeconds)) {
        result.status = StableETAEstimate::Status::warmingUp;
        return result;
    }

    // 4. Rate of each sample.
    std::vector<double> rates;
    rates.reserve(kept.size());
    for (const auto& s : kept) {
        // The divisor has a floor so that a tiny active time cannot blow the rate up. A negative
        // byte count ends as rate 0 but still takes part in the median.
        double r = static_cast<double>(s.durableBytes) / std::max(s.activeSeconds, C::kSmallestActiveDivisor);
        if (std::isnan(r) || r < 0) r = 0;
        rates.push_back(r);
    }

    // 5. Median.
    std::vector<double> sorted = rates;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    // An even count averages the two middle rates: 1, 2, 4, 9 gives 3, while 1, 2, 9 gives 2. The
    // even branch needs at least one sample, which the activity minimum ensures as long as it is
    // above zero.
    const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;

    // 6. No positive rate.
    if (!(median > 0)) {
        result.status = StableETAEstimate::Status::insufficientData;
        return result;
    }

    // 7. Exponential smoothing over active time of the clamped rates.
    const double low = C::kClampLow * median;
    const double high = C::kClampHigh * median;
    double smoothed = std::clamp(rates[0], low, high);
    for (std::size_t i = 1; i < rates.size(); ++i) {
        // The weight follows active time, not sample count: a sample as long as the half-life gets
        // 1 - 0.5 = 0.5, one twice as long 0.75. Activity under one second is weighted as one
        // second.
        double w = 1.0 - std::exp(-std::log(2.0) * std::max(kept[i].activeSeconds, 1.0) / C::kHalfLifeSeconds);
        smoothed = (1.0 - w) * smoothed + w * std::clamp(rates[i], low, high);
    }

    // 8.-10. Blended rate and the candidate.
    const double rate = std::max((median + smoothed) / 2.0, C::kMinimumRate);
    const std::int64_t seconds = remainingBytes <= 0 ? 0 : ceilToInt64(static_cast<double>(remainingBytes) / rate);

    result.status = StableETAEstimate::Status::ready;
    result.seconds = seconds;
    result.rateBytesPerSecond = rate;

    // 11. Hysteresis against a previous ready estimate.
    if (previous && previous->status == StableETAEstimate::Status::ready && previous->seconds) {
        const double ps = static_cast<double>(*previous->seconds);
        // The previous value goes back whole, including its calculatedAt, so its age keeps growing
        // until a replacement is considered.
        if (t - previous->calculatedAt < C::kMinimumAgeBeforeReplace) return *previous;
        const double d = std::fabs(static_cast<double>(seconds) - ps);
        // Both limits must hold for the old estimate to stay. From 1000 to 1100 seconds the change
        // is 100 absolute and 0.1 relative; the floor of 1 avoids dividing by zero when the old
        // time was 0.
        if (d / std::max(ps, 1.0) <= C::kKeptRelativeChange && d <= C::kKeptAbsoluteChange) return *previous;
    }
    return result;
}

std::optional<RealizedThroughput> bestRealizedThroughput(std::span<const RealizedThroughput> entries) {
    std::optional<RealizedThroughput> best;
    for (const auto& e : entries) {
        if (e.files <= 0 || e.bytes <= 0) continue;
        // The entry with the most minutes wins, not the fastest one; on a tie the earlier entry
        // stays.
        if (!best || e.minutes > best->minutes) best = e;
    }
    return best;
}

std::optional<std::int64_t> estimatedSeconds(std::int64_t remainingBytes,
                                             const std::optional<RealizedThroughput>& throughput) {
    if (!throughput) return std::nullopt;
    // Nothing left to transfer gives no estimate here, whereas buildStableETAEstimate reports 0
    // seconds for it.
    if (throughput->minutes <= 0 || throughput->files <= 0 || throughput->bytes <= 0 || remainingBytes <= 0)
        return std::nullopt;
    // Bytes per second: 6000 bytes in 10 minutes is 10, so 95 remaining bytes take 9.5 seconds,
    // returned as 10.
    const double rate = static_cast<double>(throughput->bytes) / (static_cast<double>(throughput->minutes) * 60.0);
    if (!(rate > 0)) return std::nullopt;
    return ceilToInt64(static_cast<double>(remainingBytes) / rate);
}

void to_json(json& j, const RealizedThroughput& value) {
    j = json{{"minutes", value.minutes}, {"files", value.files}, {"bytes", value.bytes}};
}

}  // namespace vandrel
