#pragma once
// Performance of a media track: network and durable-write rates, the ten-minute chart
// and the one word that names what limits the transfer right now.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/MediaTrack.h"
#include "model/TransferState.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

// Stored and shown by its raw value, which is the case name.
enum class PerformanceBottleneck {
    normal,
    network,
    disk,
    hashVerification,
    hashVerificationConcurrent,
    retry,
    paused,
    idle,
};

std::string_view rawValue(PerformanceBottleneck bottleneck);
// Exact match against the eight names; nullopt for any other text.
std::optional<PerformanceBottleneck> performanceBottleneckFromRaw(std::string_view raw);
void to_json(json& j, PerformanceBottleneck bottleneck);
void from_json(const json& j, PerformanceBottleneck& bottleneck);

struct PerformanceThresholds {
    static constexpr double kBufferFull = 0.78;
    static constexpr double kBufferBacklog = 0.2;
    static constexpr double kBufferStarved = 0.1;
    static constexpr double kNetworkFasterRatio = 1.18;
    static constexpr double kNetworkSlowerRatio = 0.8;
};

// What limits the leading job of a track. `bufferFill` is the buffer's bytes divided
// by its capacity. Never fails.
PerformanceBottleneck classifyBottleneck(std::optional<TransferState> state, bool pendingHashVerification,
                                         const std::optional<std::string>& pipelinePhase,
                                         double networkBytesPerSecond, double durableWriteBytesPerSecond,
                                         double bufferFill);

// One 10-second bucket of the chart. Identity: bucketStart in seconds since 1970.
struct PerformancePoint {
    SystemTime bucketStart;
    double networkBytesPerSecond = 0;
    double durableWriteBytesPerSecond = 0;
    bool hashVerificationActive = false;
    bool retryActive = false;

    double id() const;
    // Rates compare as reals: NaN never equals anything.
    bool operator==(const PerformancePoint&) const = default;
};
// JSON: the field names as keys, times as seconds since 2001; absent optionals omitted.
void to_json(json& j, const PerformancePoint& value);

// The performance of one media track at one moment.
struct PerformanceSnapshot {
    MediaTrack mediaTrack = MediaTrack::video;
    double currentNetworkBytesPerSecond = 0;
    double average30SecondNetworkBytesPerSecond = 0;
    double average30MinuteNetworkBytesPerSecond = 0;
    double currentDurableWriteBytesPerSecond = 0;
    double average30SecondDurableWriteBytesPerSecond = 0;
    double average30MinuteDurableWriteBytesPerSecond = 0;
    std::vector<PerformancePoint> points;  // oldest first, at most 60
    PerformanceBottleneck bottleneck = PerformanceBottleneck::idle;
    std::int64_t bufferBytes = 0;
    std::int64_t bufferCapacity = 0;
    std::int64_t streamTailBytes = 0;
    std::int64_t ramReservedBytes = 0;
    std::int64_t ramBudgetBytes = 0;
    std::int64_t ramPeakReservedBytes = 0;
    std::optional<std::string> pipelinePhase;
    bool pendingHashVerification = false;
    std::optional<SystemTime> lastNetworkSampleAt;
    std::optional<SystemTime> lastDurableWriteSampleAt;
    SystemTime updatedAt;

    bool operator==(const PerformanceSnapshot&) const = default;
};
// JSON: the field names as keys, times as seconds since 2001; absent optionals omitted.
void to_json(json& j, const PerformanceSnapshot& value);

}  // namespace vandrel
