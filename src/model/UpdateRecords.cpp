/*
 * Converts update manifests and local catalog records to JSON, reads manifests back, and derives
 * the texts and hash that identify them. A manifest is decoded field by field into a temporary and
 * handed over only when complete; its signed bytes are then rebuilt from the decoded fields, not
 * from the JSON text. Catalog roots and entries are only written here, and the entry hash reuses
 * the stored word for the kind.
 */
#include "model/UpdateRecords.h"

#include "model/TextHelpers.h"
#include "support/Numbers.h"

namespace vandrel {

namespace {

// A URL field must hold URL text: not empty, no spaces or control characters.
std::string requireUrl(const json& j, const char* key) {
    std::string value = jsonutil::requireString(j, key);
    bool valid = !value.empty();
    // The bytes are read as unsigned so that non-ASCII text passes: 0xD0 is 208 here, but as a
    // signed char it would be -48 and fall under the 0x20 limit.
    for (unsigned char c : value)
        if (c <= 0x20 || c == 0x7F) valid = false;
    if (!valid) throw JsonError(std::string("\"") + key + "\": not a URL");
    return value;
}

// Changes A to Z only and ignores the locale, so the result is the same on every machine; bytes
// outside that range stay as they are.
std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// ---- Self-update ----------------------------------------------------------------------------

Bytes UpdateManifest::signedMessage() const {
    // The field order, the newlines and the lower-cased hash are part of the signed format:
    // changing any of them gives other bytes, which an existing signature no longer matches.
    // Absent release notes count as empty text, so the message then ends with the newline after
    // the hash.
    const std::string message = version + "\n" + downloadPageURL + "\n" + packageURL + "\n" + asciiLower(sha256) +
                                "\n" + releaseNotes.value_or(std::string());
    return Bytes(message.begin(), message.end());
}

void to_json(json& j, const UpdateManifest& value) {
    j = json::object();
    j["version"] = value.version;
    j["downloadPageURL"] = value.downloadPageURL;
    j["packageURL"] = value.packageURL;
    j["sha256"] = value.sha256;
    jsonutil::putOptional(j, "releaseNotes", value.releaseNotes);
    j["signature"] = value.signature;
    jsonutil::putOptional(j, "build", value.build);
}

void from_json(const json& j, UpdateManifest& value) {
    if (!j.is_object()) throw JsonError("update manifest: expected an object");
    // Filled separately so that an exception from any field below leaves the caller's manifest
    // untouched.
    UpdateManifest out;
    out.version = jsonutil::requireString(j, "version");
    out.downloadPageURL = requireUrl(j, "downloadPageURL");
    out.packageURL = requireUrl(j, "packageURL");
    out.sha256 = jsonutil::requireString(j, "sha256");
    out.releaseNotes = jsonutil::optionalString(j, "releaseNotes");
    out.signature = jsonutil::requireString(j, "signature");
    out.build = jsonutil::optionalInt(j, "build");
    value = std::move(out);
}

// Version "2.1" with build 45 gives "2.1 (сборка 45)"; without a build the version stands alone.
std::string UpdateCandidate::displayVersion() const {
    if (!build) return version;
    return version + " (сборка " + numbers::formatInt(*build) + ")";
}

// ---- Local catalog --------------------------------------------------------------------------

std::string_view rawValue(ArchiveCatalogEntry::Kind kind) {
    return kind == ArchiveCatalogEntry::Kind::folder ? "folder" : "file";
}

// Must accept exactly the words rawValue produces. The match is case-sensitive, so "Folder" gives
// nullopt.
std::optional<ArchiveCatalogEntry::Kind> catalogEntryKindFromRaw(std::string_view raw) {
    if (raw == "folder") return ArchiveCatalogEntry::Kind::folder;
    if (raw == "file") return ArchiveCatalogEntry::Kind::file;
    return std::nullopt;
}

// The last letter keeps a folder and a file at the same path apart: they end in "|d" and "|f".
std::string ArchiveCatalogSearchHit::identity() const {
    return volumeUUID + "|" + rootPath + "|" + relativePath + "|" + (isFolder ? "d" : "f");
}

void to_json(json& j, const ArchiveCatalogRoot& value) {
    j = json::object();
    j["volumeUUID"] = value.volumeUUID;
    j["rootPath"] = value.rootPath;
    j["fileCount"] = value.fileCount;
    j["totalBytes"] = value.totalBytes;
}

void to_json(json& j, const ArchiveCatalogEntry& value) {
    j = json::object();
    j["volumeUUID"] = value.volumeUUID;
    j["rootPath"] = value.rootPath;
    j["relativePath"] = value.relativePath;
    j["name"] = value.name;
    j["kind"] = rawValue(value.kind);
    j["fileCount"] = value.fileCount;
    j["totalBytes"] = value.totalBytes;
    jsonutil::putOptional(j, "modificationTime", value.modificationTime);
    jsonutil::putOptional(j, "absolutePath", value.absolutePath);
    jsonutil::putOptional(j, "contentHash", value.contentHash);
}

}  // namespace vandrel

std::size_t std::hash<vandrel::ArchiveCatalogEntry>::operator()(const vandrel::ArchiveCatalogEntry& value) const noexcept {
    using vandrel::text::hashCombine;
    std::size_t seed = 0;
    hashCombine(seed, value.volumeUUID);
    hashCombine(seed, value.rootPath);
    hashCombine(seed, value.relativePath);
    hashCombine(seed, value.name);
    hashCombine(seed, std::string(vandrel::rawValue(value.kind)));
    hashCombine(seed, value.fileCount);
    hashCombine(seed, value.totalBytes);
    // For each optional field the presence flag is mixed in before the value. Without the flags, a
    // text held only in absolutePath and the same text held only in contentHash would feed the
    // same sequence into the seed.
    hashCombine(seed, value.modificationTime.has_value());
    if (value.modificationTime) hashCombine(seed, *value.modificationTime);
    hashCombine(seed, value.absolutePath.has_value());
    if (value.absolutePath) hashCombine(seed, *value.absolutePath);
    hashCombine(seed, value.contentHash.has_value());
    if (value.contentHash) hashCombine(seed, *value.contentHash);
    return seed;
}
