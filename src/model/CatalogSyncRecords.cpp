/*
 * Converts the sync records to and from JSON and derives the canonical text and SHA-256 digest of
 * a manifest. For a digest, the manifest goes through to_json, has its texts repaired to valid
 * UTF-8, is serialised by catalogCanonicalJSON, then hashed and written as hex. File pages share
 * the same canonical path. A change to a key, an optional or the serialiser therefore changes the
 * digest too.
 */
#include "model/CatalogSyncRecords.h"

#include "support/Unicode.h"

namespace vandrel {

namespace {

// Valid text is returned untouched; only broken text takes the round trip through UTF-32.
std::string validUtf8(const std::string& text) {
    if (unicode::isValidUtf8(text))
        return text;
    return unicode::fromUtf32(unicode::toUtf32(text));
}

// The same value with every text (keys included) made valid UTF-8.
json withValidUtf8(const json& value) {
    if (value.is_string())
        return validUtf8(value.get_ref<const std::string&>());
    if (value.is_array()) {
        // Starts from an explicit array, so an empty list stays [] and does not turn into null.
        // The object case below does the same for {}.
        json out = json::array();
        for (const auto& element : value)
            out.push_back(withValidUtf8(element));
        return out;
    }
    if (value.is_object()) {
        json out = json::object();
        // Keys are repaired too; if two keys become the same text, the one visited later replaces
        // the earlier.
        for (const auto& [key, element] : value.items())
            out[validUtf8(key)] = withValidUtf8(element);
        return out;
    }
    return value;
}

} // namespace

void to_json(json& j, const CatalogSyncProject& value) {
    j = json::object();
    j["projectKey"] = value.projectKey;
    j["displayName"] = value.displayName;
    j["relativePath"] = value.relativePath;
    j["fileCount"] = value.fileCount;
    j["totalBytes"] = value.totalBytes;
    j["verifiedAt"] = value.verifiedAt;
}

void from_json(const json& j, CatalogSyncProject& value) {
    if (!j.is_object())
        throw JsonError("catalog sync project: expected an object");
    // Fills a local first, so a missing or mistyped key throws before the caller's value is
    // touched.
    CatalogSyncProject out;
    out.projectKey = jsonutil::requireString(j, "projectKey");
    out.displayName = jsonutil::requireString(j, "displayName");
    out.relativePath = jsonutil::requireString(j, "relativePath");
    out.fileCount = jsonutil::requireInt(j, "fileCount");
    out.totalBytes = jsonutil::requireInt(j, "totalBytes");
    out.verifiedAt = jsonutil::requireString(j, "verifiedAt");
    value = std::move(out);
}

void to_json(json& j, const CatalogSyncManifest& value) {
    j = json::object();
    j["schemaVersion"] = value.schemaVersion;
    j["baseRemoteVersion"] = value.baseRemoteVersion;
    j["volumeUUID"] = value.volumeUUID;
    j["displayName"] = value.displayName;
    // An absent sticker writes no key at all, so a manifest with an empty sticker text has a
    // different digest from one without a sticker.
    jsonutil::putOptional(j, "stickerNumber", value.stickerNumber);
    j["filesystem"] = value.filesystem;
    // Projects keep their vector order and nothing here sorts them, so the caller's order affects
    // the digest.
    j["projects"] = value.projects;
}

void from_json(const json& j, CatalogSyncManifest& value) {
    if (!j.is_object())
        throw JsonError("catalog sync manifest: expected an object");
    CatalogSyncManifest out;
    out.schemaVersion = jsonutil::requireInt(j, "schemaVersion");
    out.baseRemoteVersion = jsonutil::requireInt(j, "baseRemoteVersion");
    out.volumeUUID = jsonutil::requireString(j, "volumeUUID");
    out.displayName = jsonutil::requireString(j, "displayName");
    out.stickerNumber = jsonutil::optionalString(j, "stickerNumber");
    out.filesystem = jsonutil::requireString(j, "filesystem");
    const json& projects = jsonutil::require(j, "projects");
    if (!projects.is_array())
        throw JsonError("\"projects\": expected an array");
    // One malformed project throws and rejects the whole manifest; an empty array is accepted.
    for (const auto& project : projects)
        out.projects.push_back(project.get<CatalogSyncProject>());
    value = std::move(out);
}

std::string catalogCanonicalJSON(const json& value) {
    return jsonutil::sortedCompactUnescapedSlashes(withValidUtf8(value));
}

std::string canonicalJSON(const CatalogSyncManifest& manifest) {
    return catalogCanonicalJSON(json(manifest));
}

std::string canonicalJSON(const CatalogFilesPage& page) {
    return catalogCanonicalJSON(json(page));
}

// Hashes the exact bytes that canonicalJSON() returns, so a digest matches a sent manifest only if
// that same text is sent.
std::string manifestSHA256(const CatalogSyncManifest& manifest) {
    return catalogDigestHex(sha256(canonicalJSON(manifest)));
}

std::string catalogDigestHex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        // High half first: 0xA7 gives 10, "a", then 7, "7". A 32-byte digest becomes 64 lower-case
        // characters.
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    }
    return out;
}

void to_json(json& j, const CatalogSyncSettings& value) {
    j = json::object();
    j["enabled"] = value.enabled;
    j["serverURL"] = value.serverURL;
    // Absent optionals leave their keys out, so a reader must treat a missing key as "no value".
    jsonutil::putOptional(j, "deviceID", value.deviceID);
    jsonutil::putOptional(j, "disabledReason", value.disabledReason);
}

void to_json(json& j, const CatalogSyncHistoryEntry& value) {
    j = json::object();
    j["id"] = value.id;
    j["event"] = value.event;
    jsonutil::putOptional(j, "volumeUUID", value.volumeUUID);
    j["records"] = value.records;
    jsonutil::putOptional(j, "errorCode", value.errorCode);
    j["createdAt"] = value.createdAt;
}

} // namespace vandrel
