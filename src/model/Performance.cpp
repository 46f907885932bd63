/*
 * Names the transfer bottlenecks, decides which one applies to a track at a given moment, and
 * writes performance points and snapshots as JSON. classifyBottleneck is a pure function: the
 * transfer state settles most cases, and only a running download goes on to hash activity, buffer
 * fill and the two rates, in that order. One name table serves both directions of the text
 * conversion. A snapshot carries a bottleneck that is already decided; writing it does not
 * classify again.
 */
#include "model/Performance.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "support/Unicode.h"

namespace vandrel {

namespace {

// The position of an entry must equal the numeric value of its enumerator, because rawValue
// indexes the table while the reverse lookup searches it. A new enumerator needs its entry at the
// matching place, and the array size must grow with it.
constexpr std::array<std::pair<PerformanceBottleneck, std::string_view>, 8> kNames{{
    {PerformanceBottleneck::normal, "normal"},
    {PerformanceBottleneck::network, "network"},
    {PerformanceBottleneck::disk, "disk"},
    {PerformanceBottleneck::hashVerification, "hashVerification"},
    {PerformanceBottleneck::hashVerificationConcurrent, "hashVerificationConcurrent"},
    {PerformanceBottleneck::retry, "retry"},
    {PerformanceBottleneck::paused, "paused"},
    {PerformanceBottleneck::idle, "idle"},
}};

// NaN is tested explicitly because v < 0 is false for it, and it would otherwise slip through and
// make every later rate comparison false. Positive infinity passes unchanged.
double nonNegative(double v) { return std::isnan(v) || v < 0 ? 0 : v; }

}  // namespace

// There is no fallback here: the value must be a real enumerator, since a number beyond the table
// would read past its end.
std::string_view rawValue(PerformanceBottleneck bottleneck) {
    return kNames[static_cast<std::size_t>(bottleneck)].second;
}

std::optional<PerformanceBottleneck> performanceBottleneckFromRaw(std::string_view raw) {
    for (const auto& [b, name] : kNames) {
        if (name == raw) return b;
    }
    return std::nullopt;
}

void to_json(json& j, PerformanceBottleneck bottleneck) { j = std::string(rawValue(bottleneck)); }

void from_json(const json& j, PerformanceBottleneck& bottleneck) {
    if (!j.is_string()) throw JsonError("PerformanceBottleneck: expected a string");
    // The exact, case-sensitive name is required; bottleneck is assigned only once the lookup has
    // succeeded.
    auto parsed = performanceBottleneckFromRaw(j.get_ref<const std::string&>());
    if (!parsed) throw JsonError("PerformanceBottleneck: unknown value \"" + j.get<std::string>() + "\"");
    bottleneck = *parsed;
}

PerformanceBottleneck classifyBottleneck(std::optional<TransferState> state, bool pendingHashVerification,
                                         const std::optional<std::string>& pipelinePhase,
                                         double networkBytesPerSecond, double durableWriteBytesPerSecond,
                                         double bufferFill) {
    using T = PerformanceThresholds;
    // 1. Decided by the state alone.
    if (!state) return PerformanceBottleneck::idle;
    // The measurements are ignored for every state but downloading, so a paused transfer reports
    // paused even if the last samples still show traffic.
    switch (*state) {
        case TransferState::pause_requested:
        case TransferState::paused: return PerformanceBottleneck::paused;
        case TransferState::waiting_for_disk:
        case TransferState::waiting_for_new_disk:
        // Lack of space counts as a disk problem, together with waiting for a disk.
        case TransferState::insufficient_space: return PerformanceBottleneck::disk;
        case TransferState::waiting_for_network: return PerformanceBottleneck::network;
        case TransferState::retry_backoff:
        // A failed transfer that needs attention is reported as retry although no further attempt
        // may be scheduled.
        case TransferState::failed_needs_attention: return PerformanceBottleneck::retry;
        case TransferState::queued:
        case TransferState::verified:
        case TransferState::skipped_for_now: return PerformanceBottleneck::idle;
        case TransferState::verifying: return PerformanceBottleneck::hashVerification;
        case TransferState::downloading: break;
    }

    // 2. Downloading: sanitise the measurements.
    const double n = nonNegative(networkBytesPerSecond);
    const double d = nonNegative(durableWriteBytesPerSecond);
    // NaN has to be caught before std::clamp, which would hand it back unchanged. A fill of 1.4
    // becomes 1.0 and -0.2 becomes 0.
    const double f = std::isnan(bufferFill) ? 0 : std::clamp(bufferFill, 0.0, 1.0);

    // A pending hash check takes precedence over the phase text and the rates. While the buffer
    // still has room, hashing and downloading run side by side; once it is full, the disk is named
    // instead.
    if (pendingHashVerification) {
        return f < T::kBufferFull ? PerformanceBottleneck::hashVerificationConcurrent : PerformanceBottleneck::disk;
    }
    if (pipelinePhase) {
        const std::string phase = unicode::lowercased(*pipelinePhase);
        // A substring match in lower case, so "Hashing" and "Verify file" both count. Any other
        // phase text falls through to the measurements.
        if (phase.find("hash") != std::string::npos || phase.find("verif") != std::string::npos)
            return PerformanceBottleneck::hashVerification;
    }
    // Must come before the zero-rate test: a stalled disk with d = 0 and a full buffer is then
    // reported as disk instead of normal.
    if (f >= T::kBufferFull) return PerformanceBottleneck::disk;
    // The ratios need two positive rates. With d = 0 and n = 50, the next test would reduce to 50
    // > 0 and blame the disk on a mere backlog, for instance before the first write was measured.
    if (n <= 0 || d <= 0) return PerformanceBottleneck::normal;
    // A rate difference alone is not enough; the buffer has to agree. A faster network counts
    // against the disk only with a backlog, and a slower one counts against the network only with
    // a nearly empty buffer. Both ratio tests are strict, so a rate exactly at the limit stays
    // normal.
    if (n > T::kNetworkFasterRatio * d && f >= T::kBufferBacklog) return PerformanceBottleneck::disk;
    if (n < T::kNetworkSlowerRatio * d && f < T::kBufferStarved) return PerformanceBottleneck::network;
    return PerformanceBottleneck::normal;
}

// The start of the bucket identifies the point, so two points of one series must not share a
// bucketStart.
double PerformancePoint::id() const {
    return secondsSince1970(bucketStart);
}

void to_json(json& j, const PerformancePoint& value) {
    j = json::object();
    j["bucketStart"] = jsonutil::dateToJson2001(value.bucketStart);
    j["networkBytesPerSecond"] = value.networkBytesPerSecond;
    j["durableWriteBytesPerSecond"] = value.durableWriteBytesPerSecond;
    j["hashVerificationActive"] = value.hashVerificationActive;
    j["retryActive"] = value.retryActive;
}

void to_json(json& j, const PerformanceSnapshot& value) {
    j = json::object();
    j["mediaTrack"] = value.mediaTrack;
    j["currentNetworkBytesPerSecond"] = value.currentNetworkBytesPerSecond;
    j["average30SecondNetworkBytesPerSecond"] = value.average30SecondNetworkBytesPerSecond;
    j["average30MinuteNetworkBytesPerSecond"] = value.average30MinuteNetworkBytesPerSecond;
    j["currentDurableWriteBytesPerSecond"] = value.currentDurableWriteBytesPerSecond;
    j["average30SecondDurableWriteBytesPerSecond"] = value.average30SecondDurableWriteBytesPerSecond;
    j["average30MinuteDurableWriteBytesPerSecond"] = value.average30MinuteDurableWriteBytesPerSecond;
    // Each point is written by its own to_json, in the order of the vector; nothing is sorted or
    // thinned out here.
    j["points"] = value.points;
    j["bottleneck"] = value.bottleneck;
    j["bufferBytes"] = value.bufferBytes;
    j["bufferCapacity"] = value.bufferCapacity;
    j["streamTailBytes"] = value.streamTailBytes;
    j["ramReservedBytes"] = value.ramReservedBytes;
    j["ramBudgetBytes"] = value.ramBudgetBytes;
    j["ramPeakReservedBytes"] = value.ramPeakReservedBytes;
    // Optional fields go through helpers that receive the key as well as the value, so the
    // handling of an absent value stays in one place.
    jsonutil::putOptional(j, "pipelinePhase", value.pipelinePhase);
    j["pendingHashVerification"] = value.pendingHashVerification;
    jsonutil::putOptionalDate2001(j, "lastNetworkSampleAt", value.lastNetworkSampleAt);
    jsonutil::putOptionalDate2001(j, "lastDurableWriteSampleAt", value.lastDurableWriteSampleAt);
    j["updatedAt"] = jsonutil::dateToJson2001(value.updatedAt);
}

}  // namespace vandrel
