#pragma once
// The records through which the queue database hands the queue to the engine and the
// screens: project and file snapshots with their status texts and live activity, the
// local preflight's progress, a pending capacity fill, failure reasons, history rows,
// the summary of a prepared plan, and the refusals of queue preparation and of risky
// queue actions.
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/CapacityForecast.h"
#include "model/MediaTrack.h"
#include "model/TimeRemainingEstimate.h"
#include "model/TransferState.h"
#include "support/Clock.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

// What is happening to a project right now.
struct QueueLiveActivity {
    enum class Kind { noData, retrying, waitingForNetwork, waitingForDisk, failed, idle, connecting, receiving, verifying, paused };

    Kind kind = Kind::idle;
    std::optional<std::int64_t> seconds;  // noData: seconds without data; retrying: seconds until the retry
    std::optional<std::string> reason;    // retrying, waitingForNetwork, waitingForDisk, failed

    bool operator==(const QueueLiveActivity&) const = default;

    static QueueLiveActivity noData(std::int64_t seconds) { return {Kind::noData, seconds, std::nullopt}; }
    static QueueLiveActivity retrying(std::optional<std::int64_t> seconds, std::optional<std::string> reason) {
        return {Kind::retrying, seconds, std::move(reason)};
    }
    static QueueLiveActivity waitingForNetwork(std::optional<std::string> reason) {
        return {Kind::waitingForNetwork, std::nullopt, std::move(reason)};
    }
    static QueueLiveActivity waitingForDisk(std::optional<std::string> reason) {
        return {Kind::waitingForDisk, std::nullopt, std::move(reason)};
    }
    static QueueLiveActivity failed(std::optional<std::string> reason) {
        return {Kind::failed, std::nullopt, std::move(reason)};
    }
    static QueueLiveActivity of(Kind kind) { return {kind, std::nullopt, std::nullopt}; }
};

// One job (one project's share of the queue). Identity: id.
struct QueueSnapshot {
    // A queued job with a byte newer than this, or staged files, is between two files.
    static constexpr double kRecentActivitySeconds = 8;

    std::string id;
    std::string projectID;
    std::string projectName;
    std::optional<SystemTime> eventDate;
    std::optional<std::string> fallbackDateReason;
    TransferState state = TransferState::queued;
    std::optional<std::string> currentFile;
    std::optional<std::int64_t> currentChunk;
    std::optional<std::int64_t> chunkCount;
    std::int64_t bytesCompleted = 0;
    std::int64_t bytesTotal = 0;
    std::optional<double> speedBytesPerSecond;
    std::optional<std::int64_t> etaSeconds;
    std::optional<StableETAEstimate> etaEstimate;
    std::optional<SystemTime> lastActivityAt;
    std::optional<SystemTime> lastByteAt;
    std::optional<SystemTime> retryAt;
    std::int64_t retryCount = 0;
    std::optional<std::string> lastError;
    std::int64_t durableBytesCompleted = 0;
    std::optional<SystemTime> lastVerifiedAt;
    std::int64_t selectedFiles = 0;
    std::int64_t verifiedFiles = 0;
    MediaTrack mediaTrack = MediaTrack::video;
    std::optional<std::string> destinationProfileID;
    std::int64_t bufferBytes = 0;
    std::int64_t bufferCapacity = 0;
    std::optional<std::string> pipelinePhase;
    std::int64_t pendingVerifications = 0;

    bool operator==(const QueueSnapshot&) const = default;

    // A queued job whose batch is between two files (staged files or a byte within 8 s).
    bool hasRecentTransferActivity(SystemTime at) const;
    QueueLiveActivity liveActivity(SystemTime at) const;
    // The project's status line at `now`.
    std::string statusTitle(SystemTime now) const;
    std::string statusTitle(const Clock& clock) const { return statusTitle(clock.now()); }
    std::string compactStatusTitle(SystemTime now) const;
    std::string compactStatusTitle(const Clock& clock) const { return compactStatusTitle(clock.now()); }
};

// One file of a job as the queue screen lists it. Identity: id.
struct QueueFileSnapshot {
    std::string id;
    std::string projectID;
    std::string displayPath;
    std::int64_t size = 0;
    bool included = false;
    std::optional<std::string> exclusionReason;
    std::string verificationState;
    std::int64_t durableBytes = 0;
    bool isCurrent = false;
    std::optional<std::string> localPath;
    bool localFileExists = false;
    std::optional<std::string> localStatus;
    std::optional<std::string> duplicateOfPath;

    bool operator==(const QueueFileSnapshot&) const = default;

    std::string statusText() const;
};
// JSON: the field names as keys; absent optionals omitted.
void to_json(json& j, const QueueFileSnapshot& value);

// Progress of the per-file local preflight of one job.
struct ProjectPreflightProgress {
    // Below this hash read rate no remaining time is shown.
    static constexpr double kMinimumMeterRate = 1'000'000;

    std::string jobID;
    std::string projectName;
    std::optional<std::string> currentFile;
    std::int64_t examinedFiles = 0;
    std::int64_t matchedFiles = 0;
    std::int64_t totalFiles = 0;
    SystemTime startedAt;
    std::int64_t totalBytes = 0;
    std::int64_t examinedBytes = 0;
    std::int64_t currentFileBytes = 0;
    std::int64_t meterAtFileStart = 0;  // hash read meter total when the current file started

    bool operator==(const ProjectPreflightProgress&) const = default;

    // Seconds left from the hash read meter's current total and rate (bytes/s).
    std::optional<std::int64_t> remainingSeconds(std::int64_t meterTotal, std::optional<double> meterRate) const;
};
// JSON: the field names as keys, times as seconds since 2001; absent optionals omitted.
void to_json(json& j, const ProjectPreflightProgress& value);

// A capacity fill suggestion waiting for the user's decision. Identity: the suggestion's.
struct PendingCapacityFill {
    MediaTrack track = MediaTrack::video;
    CapacitySuggestion suggestion;
    std::optional<std::string> blockedTitle;

    bool operator==(const PendingCapacityFill&) const = default;
    std::string identifier() const { return suggestion.identifier(); }
};
// JSON: the field names as keys; absent optionals omitted.
void to_json(json& j, const PendingCapacityFill& value);

// Why a job needs attention (empty reason when none was recorded).
struct FailedJobReason {
    std::string jobID;
    std::string reason;

    bool operator==(const FailedJobReason&) const = default;
};

// A source video that was downloaded whole but cannot be played.
struct SourceUnplayableFile {
    std::string projectName;
    std::string path;
    std::string at;  // the history time stamp as stored

    bool operator==(const SourceUnplayableFile&) const = default;
    std::string identifier() const { return path + "|" + at; }
};
// JSON: the field names as keys; absent optionals omitted.
void to_json(json& j, const SourceUnplayableFile& value);

// One row of the job history. Identity: id.
struct HistoryRow {
    std::int64_t id = 0;
    std::string jobID;
    std::optional<std::string> fileID;
    std::string event;
    std::string timestamp;  // as stored
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> retries;
    std::optional<std::string> reason;

    bool operator==(const HistoryRow&) const = default;
};
// Absent optionals are omitted; id, jobID, event and timestamp are required.
void to_json(json& j, const HistoryRow& value);
void from_json(const json& j, HistoryRow& value);

// Summary of a prepared queue plan.
struct QueuePreparationSummary {
    SystemTime generatedAt;
    std::int64_t eligibleProjects = 0;
    std::int64_t eligibleFiles = 0;
    std::int64_t eligibleBytes = 0;
    std::int64_t excludedProjects = 0;
    std::int64_t excludedFiles = 0;
    std::int64_t excludedBytes = 0;
    std::map<std::string, std::int64_t> exclusionReasons;  // reason → files

    bool operator==(const QueuePreparationSummary&) const = default;
};
// All eight keys required; generatedAt as seconds since 2001.
void to_json(json& j, const QueuePreparationSummary& value);
void from_json(const json& j, QueuePreparationSummary& value);

// ---------------------------------------------------------------------------------
// Refusal to prepare or confirm a queue plan. what() is the user text.
class QueuePreparationError : public std::exception {
public:
    enum class Kind {
        inventoryNotComplete,
        destinationMissing,
        noCandidates,
        acceptanceRequired,
        readinessFixtureMissing,
        physicalAcceptanceRequired,
        previewMissing,
        timedOut,
    };

    explicit QueuePreparationError(Kind kind) noexcept : kind_(kind) {}
    // readinessFixtureMissing naming the size window's upper bound in whole MiB (rounded
    // down): "… от 8 до <limit> МБ …"; the plain case names 256.
    static QueuePreparationError readinessFixtureMissing(std::int64_t limitBytes);
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override;
    static std::string_view text(Kind kind) noexcept;
    bool operator==(const QueuePreparationError& other) const noexcept {
        return kind_ == other.kind_ && std::string_view(what()) == other.what();
    }

private:
    Kind kind_;
    std::string text_;  // a text with a payload; empty: text(kind_)
};

// Refusal of a risky queue action. what() is the user text.
class SafetyGateError : public std::exception {
public:
    enum class Kind {
        massQueueLocked,
        transferAlreadyRunning,
        fixturePathRequired,
        fixtureTooLarge,
        liveAcceptanceRequired,
        managerConfirmationRequired,
    };

    explicit SafetyGateError(Kind kind) noexcept : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override;
    static std::string_view text(Kind kind) noexcept;
    bool operator==(const SafetyGateError& other) const noexcept { return kind_ == other.kind_; }

private:
    Kind kind_;
};

}  // namespace vandrel
