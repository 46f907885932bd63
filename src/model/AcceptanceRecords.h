#pragma once
// Records of the acceptance checks that the queue database keeps in its settings: the
// report of the download acceptance and the state of the physical detach-and-reattach
// acceptance.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

// The result of one download acceptance run ("acceptance_report").
struct AcceptanceReport {
    static constexpr std::string_view kPassed = "passed";
    static constexpr std::string_view kFailed = "failed";

    std::string generatedAt;    // ISO 8601, UTC, whole seconds, "Z"
    std::string appVersion;
    std::string fixtureIDHash;  // SHA-256 hex of the cloud file id
    std::int64_t fixtureBytes = 0;
    bool rangeInterruptionForced = false;
    std::int64_t resumedFromOffset = 0;
    bool sizeVerified = false;
    bool dropboxContentHashVerified = false;
    bool noFinalBeforeVerification = false;
    bool volumeUUIDMatched = false;
    std::string result;  // "passed" or "failed"
    std::vector<std::string> notes;

    bool operator==(const AcceptanceReport&) const = default;
};
// Keys are the field names; every key is required with its JSON type when reading.
void to_json(json& j, const AcceptanceReport& value);
void from_json(const json& j, AcceptanceReport& value);

// Where the physical acceptance stands; stored by its raw value.
enum class PhysicalAcceptancePhase { notStarted, readyToDetach, waitingForDisk, passed, failed };

std::string_view rawValue(PhysicalAcceptancePhase phase);
std::optional<PhysicalAcceptancePhase> physicalAcceptancePhaseFromRaw(std::string_view raw);
void to_json(json& j, PhysicalAcceptancePhase phase);
void from_json(const json& j, PhysicalAcceptancePhase& phase);  // JsonError for any other text

// State of the physical acceptance ("physical_acceptance").
struct PhysicalAcceptanceStatus {
    static constexpr std::string_view kInitialMessage = "Физическая проверка диска ещё не запускалась.";
    // updatedAt of a status that was never written: the stored records' distant past,
    // -63114076800 s from 2001-01-01 (0001-01-01T00:00:00 in the Julian calendar, which
    // is 0000-12-30 in the proleptic Gregorian one).
    static constexpr SystemTime kNeverUpdated = kDistantPast;

    PhysicalAcceptancePhase phase = PhysicalAcceptancePhase::notStarted;
    std::string expectedVolumeUUID;
    std::string expectedMountPoint;
    std::string destinationPath;
    std::string partialPath;
    std::string finalPath;
    std::int64_t durableOffset = 0;
    std::string checkpointHash;
    std::string expectedFinalHash;
    std::optional<SystemTime> detachedAt;
    std::optional<SystemTime> reattachedAt;
    std::string message{kInitialMessage};
    SystemTime updatedAt = kNeverUpdated;

    bool operator==(const PhysicalAcceptanceStatus&) const = default;

    // The status before any check: not started, empty texts, offset 0, no dates, the
    // initial message, updatedAt kNeverUpdated.
    static PhysicalAcceptanceStatus initial() { return PhysicalAcceptanceStatus{}; }
};
// Keys are the field names; dates as seconds since 2001; absent dates are omitted.
// Every other key is required when reading.
void to_json(json& j, const PhysicalAcceptanceStatus& value);
void from_json(const json& j, PhysicalAcceptanceStatus& value);

}  // namespace vandrel
