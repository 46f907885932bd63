/*
 * Converts the catalog's server answers, request bodies and stored credentials between JSON and
 * structs. For strict reading, strictCatalogObject compares the top-level names of a body with a
 * record's required and optional key sets; the from_json functions then check types and ignore
 * names they do not know. Wrong names give CatalogSyncError::invalidResponse, wrong types a
 * JsonError. A from_json that throws leaves its target unchanged, because the target is assigned
 * only after everything has been read. The credential records have no key sets here, so extra
 * names in them are tolerated.
 */
#include "catalog/CatalogWireRecords.h"

#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncError.h"

namespace vandrel {

namespace {

// Without this check a value that is not an object could pass as one whose members are all
// missing: a credential envelope given as a number would read as empty.
void requireObject(const json& j, const char* record) {
    if (!j.is_object())
        throw JsonError(std::string(record) + ": expected an object");
}

// One element of another type refuses the whole list: ["a", 1] throws. Order and duplicates are
// kept, and [] gives an empty list.
std::vector<std::string> stringList(const json& list, std::string_view key) {
    if (!list.is_array())
        throw JsonError("\"" + std::string(key) + "\": expected an array of texts");
    std::vector<std::string> out;
    for (const auto& element : list) {
        if (!element.is_string())
            throw JsonError("\"" + std::string(key) + "\": expected an array of texts");
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::vector<std::string> requireStringList(const json& j, std::string_view key) {
    return stringList(jsonutil::require(j, key), key);
}

// A missing name and null both give nullopt, while [] gives a list that is present but empty, so
// callers can tell the two apart.
std::optional<std::vector<std::string>> optionalStringList(const json& j, std::string_view key) {
    auto found = j.find(key);
    if (found == j.end() || found->is_null())
        return std::nullopt;
    return stringList(*found, key);
}

const CatalogKeySet& noKeys() {
    // One static set shared by the records without optional names; it lives until the process
    // ends, so returned references stay valid.
    static const CatalogKeySet keys;
    return keys;
}

} // namespace

// Compares names only, at the top level only: a required member whose value is null counts as
// present. The two sets must not overlap, because a name in both would be left out of the
// comparison and the body refused.
json strictCatalogObject(std::string_view body, const CatalogKeySet& required,
                         const CatalogKeySet& optional) {
    json value = jsonutil::parse(body);
    // Separates two kinds of failure: a bare 42 is a JsonError here, while [] passes this test and
    // becomes invalidResponse at the next.
    if (!value.is_object() && !value.is_array())
        throw JsonError("invalid JSON: the top level must be an object or an array");
    if (!value.is_object())
        throw CatalogSyncError::invalidResponse();
    // Gathers every name that is not optional, so one comparison finds both missing and unknown
    // names. With "status" required and "account" optional, a body holding both leaves {"status"}
    // and passes; one holding "status" and "x" leaves two names and is refused.
    CatalogKeySet keys;
    for (const auto& item : value.items()) {
        if (!optional.contains(item.key()))
            keys.insert(item.key());
    }
    if (keys != required)
        throw CatalogSyncError::invalidResponse();
    return value;
}

// ---- CatalogErrorEnvelope

const CatalogKeySet& CatalogErrorEnvelope::kRequiredKeys() {
    // "details" has to be written out even when it is null; a body that leaves it out fails the
    // strict check.
    static const CatalogKeySet keys{"error", "message", "requestID", "details"};
    return keys;
}
const CatalogKeySet& CatalogErrorEnvelope::kOptionalKeys() {
    return noKeys();
}

void from_json(const json& j, CatalogErrorEnvelope& value) {
    requireObject(j, "catalog error");
    CatalogErrorEnvelope out;
    out.error = jsonutil::requireString(j, "error");
    out.message = jsonutil::requireString(j, "message");
    out.requestID = jsonutil::requireString(j, "requestID");
    auto details = j.find("details");
    // Null leaves details empty. Within an object both versions may be absent and other names are
    // ignored, so an exact check of the member names has to be made elsewhere.
    if (details != j.end() && !details->is_null()) {
        requireObject(*details, "catalog error details");
        out.details = CatalogErrorEnvelope::Details{jsonutil::optionalInt(*details, "expectedVersion"),
                                                    jsonutil::optionalInt(*details, "actualVersion")};
    }
    value = std::move(out);
}

// ---- CatalogAuthorizationStart

const CatalogKeySet& CatalogAuthorizationStart::kRequiredKeys() {
    // "receivedAt" is in neither set, so a server body carrying it is refused by the strict check.
    // It exists for the form written by to_json, which from_json can read back.
    static const CatalogKeySet keys{"deviceCode", "userCode", "verificationURL", "expiresIn", "interval"};
    return keys;
}
const CatalogKeySet& CatalogAuthorizationStart::kOptionalKeys() {
    return noKeys();
}

void to_json(json& j, const CatalogAuthorizationStart& value) {
    j = json::object();
    j["deviceCode"] = value.deviceCode;
    j["userCode"] = value.userCode;
    j["verificationURL"] = value.verificationURL;
    j["expiresIn"] = value.expiresIn;
    j["interval"] = value.interval;
    jsonutil::putOptionalDate2001(j, "receivedAt", value.receivedAt);
}

void from_json(const json& j, CatalogAuthorizationStart& value) {
    requireObject(j, "authorization start");
    CatalogAuthorizationStart out;
    out.deviceCode = jsonutil::requireString(j, "deviceCode");
    out.userCode = jsonutil::requireString(j, "userCode");
    out.verificationURL = jsonutil::requireString(j, "verificationURL");
    // A relative address such as "/pair" has no scheme and is refused. Nothing more of the address
    // is checked here.
    if (urlScheme(out.verificationURL).empty())
        throw JsonError("\"verificationURL\": expected an absolute URL");
    out.expiresIn = jsonutil::requireInt(j, "expiresIn");
    out.interval = jsonutil::requireInt(j, "interval");
    out.receivedAt = jsonutil::optionalDate2001(j, "receivedAt");
    value = std::move(out);
}

// ---- CatalogTokenResponse

const CatalogKeySet& CatalogTokenResponse::kRequiredKeys() {
    // These names must all be present, yet from_json reads each value as optional, so nulls pass
    // and users of the record must test a field before relying on it. "status" is in neither set:
    // from_json can read it, but the strict check refuses a body that has it.
    static const CatalogKeySet keys{
        "deviceID",   "accessToken", "refreshToken", "accessExpiresIn", "refreshExpiresIn",   "familyID",
        "generation", "scopes",      "grantID",      "activationToken", "activationExpiresIn"};
    return keys;
}
const CatalogKeySet& CatalogTokenResponse::kOptionalKeys() {
    static const CatalogKeySet keys{"account"};
    return keys;
}

void from_json(const json& j, CatalogTokenResponse& value) {
    requireObject(j, "token answer");
    CatalogTokenResponse out;
    out.status = jsonutil::optionalString(j, "status");
    out.account = jsonutil::optionalString(j, "account");
    out.deviceID = jsonutil::optionalString(j, "deviceID");
    out.accessToken = jsonutil::optionalString(j, "accessToken");
    out.refreshToken = jsonutil::optionalString(j, "refreshToken");
    out.accessExpiresIn = jsonutil::optionalInt(j, "accessExpiresIn");
    out.refreshExpiresIn = jsonutil::optionalInt(j, "refreshExpiresIn");
    out.familyID = jsonutil::optionalString(j, "familyID");
    out.generation = jsonutil::optionalInt(j, "generation");
    out.scopes = optionalStringList(j, "scopes");
    out.grantID = jsonutil::optionalString(j, "grantID");
    out.activationToken = jsonutil::optionalString(j, "activationToken");
    out.activationExpiresIn = jsonutil::optionalInt(j, "activationExpiresIn");
    value = std::move(out);
}

// ---- CatalogAuthorizationPendingResponse

const CatalogKeySet& CatalogAuthorizationPendingResponse::kRequiredKeys() {
    static const CatalogKeySet keys{"status"};
    return keys;
}
const CatalogKeySet& CatalogAuthorizationPendingResponse::kOptionalKeys() {
    return noKeys();
}

void from_json(const json& j, CatalogAuthorizationPendingResponse& value) {
    requireObject(j, "pending answer");
    // Accepts any text; the meaning of the status is left to the caller.
    value.status = jsonutil::requireString(j, "status");
}

// ---- CatalogSyncAck

const CatalogKeySet& CatalogSyncAck::kRequiredKeys() {
    static const CatalogKeySet keys{"remoteVersion", "manifestSHA256", "duplicate"};
    return keys;
}
const CatalogKeySet& CatalogSyncAck::kOptionalKeys() {
    return noKeys();
}

void from_json(const json& j, CatalogSyncAck& value) {
    requireObject(j, "sync acknowledgement");
    CatalogSyncAck out;
    out.remoteVersion = jsonutil::requireInt(j, "remoteVersion");
    out.manifestSHA256 = jsonutil::requireString(j, "manifestSHA256");
    // The name is required by the strict check, but its value may be null, which leaves the field
    // empty.
    out.duplicate = jsonutil::optionalBool(j, "duplicate");
    value = std::move(out);
}

// ---- CatalogRetireBody

void to_json(json& j, const CatalogRetireBody& value) {
    j = json::object();
    j["schemaVersion"] = value.schemaVersion;
    j["volumeUUID"] = value.volumeUUID;
    jsonutil::putOptional(j, "replacedByVolumeUUID", value.replacedByVolumeUUID);
}

// ---- CatalogDeviceCredential and its envelope

void to_json(json& j, const CatalogDeviceCredential& value) {
    // The names and date form must stay in step with from_json below, which reads back what is
    // written here.
    j = json::object();
    j["deviceID"] = value.deviceID;
    j["accessToken"] = value.accessToken;
    j["refreshToken"] = value.refreshToken;
    j["issuedAt"] = jsonutil::dateToJson2001(value.issuedAt);
    j["accessExpiresAt"] = jsonutil::dateToJson2001(value.accessExpiresAt);
    j["refreshExpiresAt"] = jsonutil::dateToJson2001(value.refreshExpiresAt);
    j["familyID"] = value.familyID;
    j["generation"] = value.generation;
    j["scopes"] = value.scopes;
    j["grantID"] = value.grantID;
    j["activationToken"] = value.activationToken;
    j["activationExpiresAt"] = jsonutil::dateToJson2001(value.activationExpiresAt);
    jsonutil::putOptional(j, "account", value.account);
}

void from_json(const json& j, CatalogDeviceCredential& value) {
    requireObject(j, "device credential");
    CatalogDeviceCredential out;
    out.deviceID = jsonutil::requireString(j, "deviceID");
    out.accessToken = jsonutil::requireString(j, "accessToken");
    out.refreshToken = jsonutil::requireString(j, "refreshToken");
    out.issuedAt = jsonutil::requireDate2001(j, "issuedAt");
    out.accessExpiresAt = jsonutil::requireDate2001(j, "accessExpiresAt");
    out.refreshExpiresAt = jsonutil::requireDate2001(j, "refreshExpiresAt");
    out.familyID = jsonutil::requireString(j, "familyID");
    out.generation = jsonutil::requireInt(j, "generation");
    out.scopes = requireStringList(j, "scopes");
    out.grantID = jsonutil::requireString(j, "grantID");
    out.activationToken = jsonutil::requireString(j, "activationToken");
    out.activationExpiresAt = jsonutil::requireDate2001(j, "activationExpiresAt");
    // The only member a stored credential may lack. A further member read with one of the require
    // functions would make credentials that were stored without it unreadable.
    out.account = jsonutil::optionalString(j, "account");
    value = std::move(out);
}

void to_json(json& j, const CatalogCredentialEnvelope& value) {
    j = json::object();
    jsonutil::putOptional(j, "active", value.active);
    jsonutil::putOptional(j, "pending", value.pending);
}

void from_json(const json& j, CatalogCredentialEnvelope& value) {
    requireObject(j, "credential envelope");
    CatalogCredentialEnvelope out;
    // Absent or null means no credential in that slot, and either slot may be filled without the
    // other. A credential that is present but malformed throws, so the whole envelope fails even
    // when the other slot is sound.
    auto read = [&](const char* key) -> std::optional<CatalogDeviceCredential> {
        auto found = j.find(key);
        if (found == j.end() || found->is_null())
            return std::nullopt;
        return found->get<CatalogDeviceCredential>();
    };
    out.active = read("active");
    out.pending = read("pending");
    value = std::move(out);
}

} // namespace vandrel
