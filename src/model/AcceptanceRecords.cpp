/*
 * Converts two acceptance records to and from JSON objects, and ties each phase to its stored text
 * through one table. A status writes and reads its phase through the phase overloads, which use
 * that table. Both record readers check for an object, fill a local record key by key and assign
 * it to the caller's record at the end, so a reader that throws leaves the caller's record as it
 * was. Key names are spelled out in the writer and again in the reader, so a change to one needs
 * the same change in the other.
 */
#include "model/AcceptanceRecords.h"

#include <array>
#include <utility>

namespace vandrel {

namespace {

// Rows must stay in the order of the enum, because rawValue indexes the table by the enum's
// number: waitingForDisk is 2 and takes the third row. A new phase needs a row at its own position
// and a larger array size. The texts are what stored records hold, so changing one makes older
// records unreadable.
constexpr std::array<std::pair<PhysicalAcceptancePhase, std::string_view>, 5> kPhases{{
    {PhysicalAcceptancePhase::notStarted, "not_started"},
    {PhysicalAcceptancePhase::readyToDetach, "ready_to_detach"},
    {PhysicalAcceptancePhase::waitingForDisk, "waiting_for_disk"},
    {PhysicalAcceptancePhase::passed, "passed"},
    {PhysicalAcceptancePhase::failed, "failed"},
}};

}  // namespace

// ---------------------------------------------------------------------------------
// AcceptanceReport

void to_json(json& j, const AcceptanceReport& value) {
    // Starting from a fresh object drops whatever j held before, so no stale key is written along.
    j = json::object();
    j["generatedAt"] = value.generatedAt;
    j["appVersion"] = value.appVersion;
    j["fixtureIDHash"] = value.fixtureIDHash;
    j["fixtureBytes"] = value.fixtureBytes;
    j["rangeInterruptionForced"] = value.rangeInterruptionForced;
    j["resumedFromOffset"] = value.resumedFromOffset;
    j["sizeVerified"] = value.sizeVerified;
    j["dropboxContentHashVerified"] = value.dropboxContentHashVerified;
    j["noFinalBeforeVerification"] = value.noFinalBeforeVerification;
    j["volumeUUIDMatched"] = value.volumeUUIDMatched;
    j["result"] = value.result;
    j["notes"] = value.notes;
}

void from_json(const json& j, AcceptanceReport& value) {
    if (!j.is_object()) throw JsonError("AcceptanceReport: expected an object");
    // Keys not named below are ignored, so a record with extra keys still reads.
    AcceptanceReport out;
    out.generatedAt = jsonutil::requireString(j, "generatedAt");
    out.appVersion = jsonutil::requireString(j, "appVersion");
    out.fixtureIDHash = jsonutil::requireString(j, "fixtureIDHash");
    out.fixtureBytes = jsonutil::requireInt(j, "fixtureBytes");
    out.rangeInterruptionForced = jsonutil::requireBool(j, "rangeInterruptionForced");
    out.resumedFromOffset = jsonutil::requireInt(j, "resumedFromOffset");
    out.sizeVerified = jsonutil::requireBool(j, "sizeVerified");
    out.dropboxContentHashVerified = jsonutil::requireBool(j, "dropboxContentHashVerified");
    out.noFinalBeforeVerification = jsonutil::requireBool(j, "noFinalBeforeVerification");
    out.volumeUUIDMatched = jsonutil::requireBool(j, "volumeUUIDMatched");
    out.result = jsonutil::requireString(j, "result");
    const json& notes = jsonutil::require(j, "notes");
    if (!notes.is_array()) throw JsonError("notes: expected an array");
    // One element that isn't a string rejects the whole report; an empty array is accepted and
    // gives no notes.
    for (const auto& note : notes) {
        if (!note.is_string()) throw JsonError("notes: expected strings");
        out.notes.push_back(note.get<std::string>());
    }
    value = std::move(out);
}

// ---------------------------------------------------------------------------------
// PhysicalAcceptancePhase / PhysicalAcceptanceStatus

std::string_view rawValue(PhysicalAcceptancePhase phase) { return kPhases[static_cast<std::size_t>(phase)].second; }

// The match is exact, case included: "passed" gives a phase, "Passed" gives nullopt.
std::optional<PhysicalAcceptancePhase> physicalAcceptancePhaseFromRaw(std::string_view raw) {
    for (const auto& [phase, name] : kPhases) {
        if (name == raw) return phase;
    }
    return std::nullopt;
}

void to_json(json& j, PhysicalAcceptancePhase phase) { j = std::string(rawValue(phase)); }

void from_json(const json& j, PhysicalAcceptancePhase& phase) {
    if (!j.is_string()) throw JsonError("PhysicalAcceptancePhase: expected a string");
    // The reference avoids copying the text; it is needed only during the lookup, since the result
    // is an enum and keeps no view into j.
    auto parsed = physicalAcceptancePhaseFromRaw(j.get_ref<const std::string&>());
    if (!parsed) throw JsonError("PhysicalAcceptancePhase: unknown value \"" + j.get<std::string>() + "\"");
    phase = *parsed;
}

void to_json(json& j, const PhysicalAcceptanceStatus& value) {
    j = json::object();
    j["phase"] = value.phase;
    j["expectedVolumeUUID"] = value.expectedVolumeUUID;
    j["expectedMountPoint"] = value.expectedMountPoint;
    j["destinationPath"] = value.destinationPath;
    j["partialPath"] = value.partialPath;
    j["finalPath"] = value.finalPath;
    j["durableOffset"] = value.durableOffset;
    j["checkpointHash"] = value.checkpointHash;
    j["expectedFinalHash"] = value.expectedFinalHash;
    // An empty date leaves its key out, and optionalDate2001 below reads the key back as optional;
    // updatedAt is written every time because its reader requires it.
    jsonutil::putOptionalDate2001(j, "detachedAt", value.detachedAt);
    jsonutil::putOptionalDate2001(j, "reattachedAt", value.reattachedAt);
    j["message"] = value.message;
    j["updatedAt"] = jsonutil::dateToJson2001(value.updatedAt);
}

void from_json(const json& j, PhysicalAcceptanceStatus& value) {
    if (!j.is_object()) throw JsonError("PhysicalAcceptanceStatus: expected an object");
    PhysicalAcceptanceStatus out;
    // Goes through the phase overload above, so an unknown phase text throws here, before the
    // caller's status is touched.
    out.phase = jsonutil::require(j, "phase").get<PhysicalAcceptancePhase>();
    out.expectedVolumeUUID = jsonutil::requireString(j, "expectedVolumeUUID");
    out.expectedMountPoint = jsonutil::requireString(j, "expectedMountPoint");
    out.destinationPath = jsonutil::requireString(j, "destinationPath");
    out.partialPath = jsonutil::requireString(j, "partialPath");
    out.finalPath = jsonutil::requireString(j, "finalPath");
    out.durableOffset = jsonutil::requireInt(j, "durableOffset");
    out.checkpointHash = jsonutil::requireString(j, "checkpointHash");
    out.expectedFinalHash = jsonutil::requireString(j, "expectedFinalHash");
    out.detachedAt = jsonutil::optionalDate2001(j, "detachedAt");
    out.reattachedAt = jsonutil::optionalDate2001(j, "reattachedAt");
    out.message = jsonutil::requireString(j, "message");
    out.updatedAt = jsonutil::requireDate2001(j, "updatedAt");
    value = std::move(out);
}

}  // namespace vandrel
