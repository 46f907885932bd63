/*
 * Builds the exportable acceptance document in two steps, first reducing the physical run's status
 * to evidence, then joining report and evidence under one verdict; the toJson overloads turn the
 * result into JSON. The build step keeps dates as time values, and their number or text form is
 * picked only at writing, so one envelope can be written in either form. The envelope's toJson
 * hands its form on to the evidence's, so the dates of the two agree.
 */
#include "acceptance/AcceptanceEnvelope.h"

#include "acceptance/AcceptanceDates.h"
#include "acceptance/DualVolumeRecords.h"
#include "support/Codec.h"

namespace vandrel {

namespace dates = acceptance_dates;

std::string hexDigest(std::string_view digest) { return hexEncode(digest); }

AcceptanceExportEnvelope makePhysicalAcceptanceEvidence(const AcceptanceReport& report,
                                                        const PhysicalAcceptanceStatus& status, SystemTime generatedAt) {
    const bool passed = status.phase == PhysicalAcceptancePhase::passed;
    PhysicalAcceptanceEvidence evidence;
    evidence.result = std::string(rawValue(status.phase));
    // The phase can stand in for a missing time: waitingForDisk with an empty detachedAt gives
    // true here, while the JSON then has no detachedAt key.
    evidence.physicalDetachObserved =
        status.detachedAt.has_value() || passed || status.phase == PhysicalAcceptancePhase::waitingForDisk;
    evidence.sameVolumeReattachObserved = status.reattachedAt.has_value() || passed;
    evidence.detachedAt = status.detachedAt;
    evidence.reattachedAt = status.reattachedAt;
    evidence.lastUpdatedAt = status.updatedAt;
    evidence.expectedVolumeUUIDSHA256 = acceptanceSHA256Hex(status.expectedVolumeUUID);
    evidence.durableOffset = status.durableOffset;
    // Nothing is hashed here: these three flags restate the phase, so they are false for every
    // phase but passed.
    evidence.checkpointHashVerified = passed;
    evidence.finalHashVerified = passed;
    evidence.finalDidNotAppearBeforeReattach = passed;

    AcceptanceExportEnvelope envelope;
    envelope.generatedAt = generatedAt;
    envelope.combinedResult = std::string(report.result == AcceptanceReport::kPassed && passed
                                              ? AcceptanceExportEnvelope::kPassed
                                              : AcceptanceExportEnvelope::kIncomplete);
    envelope.report = report;
    // Both flags are exported twice, here and inside physical; copying them from evidence, before
    // it is moved away, keeps the two places equal.
    envelope.physicalDetachObserved = evidence.physicalDetachObserved;
    envelope.sameVolumeReattachObserved = evidence.sameVolumeReattachObserved;
    envelope.physical = std::move(evidence);
    envelope.oauthTokensIncluded = false;
    return envelope;
}

json toJson(const PhysicalAcceptanceEvidence& evidence, AcceptanceDateForm form) {
    json j = json::object();
    j["result"] = evidence.result;
    j["physicalDetachObserved"] = evidence.physicalDetachObserved;
    j["sameVolumeReattachObserved"] = evidence.sameVolumeReattachObserved;
    dates::putOptional(j, "detachedAt", evidence.detachedAt, form);
    dates::putOptional(j, "reattachedAt", evidence.reattachedAt, form);
    j["lastUpdatedAt"] = dates::toJson(evidence.lastUpdatedAt, form);
    j["expectedVolumeUUIDSHA256"] = evidence.expectedVolumeUUIDSHA256;
    j["durableOffset"] = evidence.durableOffset;
    j["checkpointHashVerified"] = evidence.checkpointHashVerified;
    j["finalHashVerified"] = evidence.finalHashVerified;
    j["finalDidNotAppearBeforeReattach"] = evidence.finalDidNotAppearBeforeReattach;
    return j;
}

json toJson(const AcceptanceExportEnvelope& envelope, AcceptanceDateForm form) {
    json j = json::object();
    j["generatedAt"] = dates::toJson(envelope.generatedAt, form);
    j["combinedResult"] = envelope.combinedResult;
    // The report goes through its own JSON conversion, which is not given form.
    j["report"] = envelope.report;
    j["physical"] = toJson(envelope.physical, form);
    j["physicalDetachObserved"] = envelope.physicalDetachObserved;
    j["sameVolumeReattachObserved"] = envelope.sameVolumeReattachObserved;
    j["oauthTokensIncluded"] = envelope.oauthTokensIncluded;
    return j;
}

}  // namespace vandrel
