#pragma once
// Capacity records of a track's destination and the three pure capacity functions:
// the forecast of what fits, the fill suggestion past a blocked project, and the gate
// that admits one project. Also the per-track overview that carries the forecast.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/MediaTrack.h"
#include "model/TimeRemainingEstimate.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

// One unfinished project (job) of a track as the forecast and suggestions see it.
struct ProjectCapacityCandidate {
    std::string id;  // job identifier
    std::string title;
    MediaTrack mediaTrack = MediaTrack::video;
    std::int64_t queuePosition = 0;
    std::optional<std::int64_t> remainingBytes;  // absent while the size is unknown
    bool hasStarted = false;
    bool isPartial = false;
    bool requiresManualReview = false;
    std::optional<std::string> boundVolumeUUID;

    bool operator==(const ProjectCapacityCandidate&) const = default;
};
void to_json(json& j, const ProjectCapacityCandidate& value);
void from_json(const json& j, ProjectCapacityCandidate& value);

// Capacity facts of one job at the moment its project is admitted to its disk.
struct JobCapacitySnapshot {
    std::string jobID;
    std::string projectName;
    MediaTrack mediaTrack = MediaTrack::video;
    std::optional<std::int64_t> remainingBytes;
    std::int64_t temporaryOverheadBytes = 0;
    std::int64_t safetyMarginBytes = 0;
    std::optional<SystemTime> sizeSnapshotAt;
    bool hasStarted = false;

    bool operator==(const JobCapacitySnapshot&) const = default;
};

// How much of a track's queue fits on its destination.
struct CapacityForecast {
    std::vector<std::string> fittingProjectIDs;
    std::int64_t fittingBytes = 0;
    std::optional<std::string> firstBlockedProjectID;
    std::optional<std::string> firstBlockedProjectTitle;
    std::optional<std::int64_t> firstBlockedRequiredBytes;
    std::optional<std::int64_t> firstBlockedShortfallBytes;
    std::int64_t remainingQueueBytes = 0;
    std::int64_t additionalDiskCountEstimate = 0;
    std::int64_t additionalCapacityBytes = 0;
    std::optional<std::int64_t> capacityETASeconds;
    std::optional<std::int64_t> rateBasisMinutes;

    bool operator==(const CapacityForecast&) const = default;
};
void to_json(json& j, const CapacityForecast& value);
void from_json(const json& j, CapacityForecast& value);

enum class CapacitySuggestionKind { nextFitting, preserveOrder, fillDenser };
std::string_view rawValue(CapacitySuggestionKind kind);
std::optional<CapacitySuggestionKind> capacitySuggestionKindFromRaw(std::string_view raw);
void to_json(json& j, CapacitySuggestionKind kind);
void from_json(const json& j, CapacitySuggestionKind& kind);

// A proposal of projects that can still be written to the destination.
struct CapacitySuggestion {
    CapacitySuggestionKind kind = CapacitySuggestionKind::preserveOrder;
    std::vector<std::string> projectIDs;
    std::vector<std::string> projectTitles;
    std::int64_t totalBytes = 0;
    std::int64_t freeBytesAfter = 0;

    bool operator==(const CapacitySuggestion&) const = default;

    // Kind raw value + ":" + project ids joined with ",".
    std::string identifier() const;
};
void to_json(json& j, const CapacitySuggestion& value);
void from_json(const json& j, CapacitySuggestion& value);

// The capacity gate's answer for one project.
struct CapacityGateDecision {
    enum class Kind { fits, sizeUnknown, insufficient };

    Kind kind = Kind::sizeUnknown;
    std::string project;
    // fits: remaining, overhead, reserve. insufficient: all five. sizeUnknown: none (0).
    std::int64_t remainingBytes = 0;
    std::int64_t overheadBytes = 0;
    std::int64_t reserveBytes = 0;
    std::int64_t freeBytes = 0;
    std::int64_t shortfallBytes = 0;

    bool operator==(const CapacityGateDecision&) const = default;

    static CapacityGateDecision fits(std::string project, std::int64_t remaining, std::int64_t overhead,
                                     std::int64_t reserve);
    static CapacityGateDecision sizeUnknown(std::string project);
    static CapacityGateDecision insufficient(std::string project, std::int64_t remaining, std::int64_t overhead,
                                             std::int64_t reserve, std::int64_t free, std::int64_t shortfall);
};

// The candidates are the track's unfinished jobs as the store lists them (that input
// order decides between equal queue positions).
CapacityForecast capacityForecast(std::span<const ProjectCapacityCandidate> candidates, std::int64_t freeBytes,
                                  std::int64_t overheadBytes, std::int64_t reserveBytes,
                                  const std::optional<std::string>& volumeUUID,
                                  const std::optional<StableETAEstimate>& estimate);

// At most one suggestion, always preserveOrder.
std::optional<CapacitySuggestion> capacitySuggestions(std::span<const ProjectCapacityCandidate> candidates,
                                                      std::int64_t freeBytes, std::int64_t overheadBytes,
                                                      std::int64_t reserveBytes,
                                                      const std::optional<std::string>& volumeUUID);

CapacityGateDecision capacityGateDecision(const std::string& project, std::optional<std::int64_t> remainingBytes,
                                          std::int64_t freeBytes, std::int64_t overheadBytes,
                                          std::int64_t reserveBytes);

// The per-track summary the engine hands to the app model (identifier = mediaTrack).
struct TrackQueueOverview {
    MediaTrack mediaTrack = MediaTrack::video;
    std::string destinationProfileID;
    std::string destinationName;
    std::optional<std::string> destinationPath;
    std::optional<std::string> volumeUUID;
    DestinationHealth health = DestinationHealth::notConfigured;
    std::optional<std::int64_t> freeBytes;
    std::int64_t reservedBytes = 0;
    std::optional<std::int64_t> projectedFreeBytes;
    std::int64_t totalProjects = 0;
    std::int64_t readyProjects = 0;
    std::int64_t remainingProjects = 0;
    std::int64_t remainingBytes = 0;
    std::optional<std::string> currentProject;
    std::optional<double> speedBytesPerSecond;
    StableETAEstimate eta;
    std::optional<CapacityForecast> capacityForecast;
};
// JSON: the field names as keys; absent optionals omitted.
void to_json(json& j, const TrackQueueOverview& value);

}  // namespace vandrel
