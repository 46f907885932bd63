#pragma once
// The exported acceptance document: one download acceptance report and the physical
// acceptance's evidence (the export view of its status) with a combined verdict. No
// identifier, volume UUID or token appears in clear: the volume UUID only as the
// lower-case hex SHA-256 of its text, and oauthTokensIncluded is always false.
//
// JSON: each record is an object keyed by its field names; an absent optional date is left
// out. Dates are written in the form the writer picks (AcceptanceDateForm): seconds since
// 2001-01-01 (settings, the window's export) or ISO 8601 text (the command line). Reading
// requires every non-optional key with its JSON type (JsonError otherwise) and ignores
// keys it does not know.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/AcceptanceRecords.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

enum class AcceptanceDateForm { secondsSince2001, iso8601 };

struct PhysicalAcceptanceEvidence {
    std::string result;  // the phase's raw value
    bool physicalDetachObserved = false;
    bool sameVolumeReattachObserved = false;
    std::optional<SystemTime> detachedAt;
    std::optional<SystemTime> reattachedAt;
    SystemTime lastUpdatedAt = kDistantPast;
    std::string expectedVolumeUUIDSHA256;
    std::int64_t durableOffset = 0;
    bool checkpointHashVerified = false;
    bool finalHashVerified = false;
    bool finalDidNotAppearBeforeReattach = false;

    bool operator==(const PhysicalAcceptanceEvidence&) const = default;
};

struct AcceptanceExportEnvelope {
    static constexpr std::string_view kPassed = "passed";
    static constexpr std::string_view kIncomplete = "incomplete";

    SystemTime generatedAt = kDistantPast;
    std::string combinedResult;  // "passed" or "incomplete"
    AcceptanceReport report;
    PhysicalAcceptanceEvidence physical;
    bool physicalDetachObserved = false;
    bool sameVolumeReattachObserved = false;
    bool oauthTokensIncluded = false;

    bool operator==(const AcceptanceExportEnvelope&) const = default;
};

// Two lower-case hex digits per byte, in byte order, no separator.
std::string hexDigest(std::string_view digest);

// The envelope of `report` and `status`: pure, never fails. Detach observed when the
// status has a detach time or is waitingForDisk or passed; reattach observed when it has a
// reattach time or is passed; the three hash flags only for passed; combined "passed" only
// when the report's result is exactly "passed" and the phase is passed, else "incomplete".
AcceptanceExportEnvelope makePhysicalAcceptanceEvidence(const AcceptanceReport& report,
                                                        const PhysicalAcceptanceStatus& status, SystemTime generatedAt);

json toJson(const PhysicalAcceptanceEvidence& evidence, AcceptanceDateForm form);
json toJson(const AcceptanceExportEnvelope& envelope, AcceptanceDateForm form);

}  // namespace vandrel
