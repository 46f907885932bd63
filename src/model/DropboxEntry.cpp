/*
 * Converts the cloud entry and file request records to and from JSON. Reading first checks that
 * the value is an object, then takes each field through the shared JSON helpers or the stricter
 * local ones, which add range and format checks. The fields go into a local record that is moved
 * to the output as the last step, so a JsonError leaves the caller's value as it was.
 */
#include "model/DropboxEntry.h"

#include <algorithm>

namespace vandrel {
namespace {

void requireObject(const json& j, const char* record) {
    if (!j.is_object()) throw JsonError(std::string(record) + ": expected a JSON object");
}

// An optional count or size, which cannot be negative.
std::optional<std::int64_t> optionalCount(const json& j, const char* key) {
    // Absent stays absent and zero is accepted; only a present negative number throws.
    auto value = jsonutil::optionalInt(j, key);
    if (value && *value < 0) throw JsonError(std::string("\"") + key + "\": negative");
    return value;
}

// The service's content hash: 64 lower-case hexadecimal digits (the form our own hash is
// compared in).
std::optional<std::string> optionalContentHash(const json& j) {
    auto text = jsonutil::optionalString(j, "content_hash");
    // Upper-case digits are rejected, not folded to lower case, because hashes are compared as
    // text.
    if (text && (text->size() != 64 || !std::all_of(text->begin(), text->end(), [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                 })))
        throw JsonError("\"content_hash\": not 64 lower-case hexadecimal digits");
    return text;
}

std::optional<SystemTime> optionalIsoDate(const json& j, const char* key) {
    auto text = jsonutil::optionalString(j, key);
    // Absence ends here without an error, so a text that fails to parse below cannot be mistaken
    // for a missing date.
    if (!text) return std::nullopt;
    auto date = parseIso8601(*text);
    if (!date) throw JsonError(std::string("\"") + key + "\": not an ISO 8601 date: " + *text);
    return date;
}

}  // namespace

void to_json(json& j, const DropboxEntry& value) {
    j = json::object();
    // Written even when the tag was inferred on reading, so reading the result back takes this tag
    // and does not infer it again.
    j[".tag"] = value.tag;
    j["name"] = value.name;
    jsonutil::putOptional(j, "id", value.id);
    jsonutil::putOptional(j, "path_lower", value.pathLower);
    jsonutil::putOptional(j, "path_display", value.pathDisplay);
    jsonutil::putOptional(j, "rev", value.rev);
    jsonutil::putOptional(j, "size", value.size);
    jsonutil::putOptional(j, "content_hash", value.contentHash);
    if (value.clientModified) j["client_modified"] = formatIso8601(*value.clientModified);
    if (value.serverModified) j["server_modified"] = formatIso8601(*value.serverModified);
}

void from_json(const json& j, DropboxEntry& value) {
    requireObject(j, "DropboxEntry");
    DropboxEntry entry;
    entry.name = jsonutil::requireString(j, "name");
    entry.id = jsonutil::optionalString(j, "id");
    entry.pathLower = jsonutil::optionalString(j, "path_lower");
    entry.pathDisplay = jsonutil::optionalString(j, "path_display");
    entry.rev = jsonutil::optionalString(j, "rev");
    entry.size = optionalCount(j, "size");
    entry.contentHash = optionalContentHash(j);
    entry.clientModified = optionalIsoDate(j, "client_modified");
    entry.serverModified = optionalIsoDate(j, "server_modified");
    if (auto tag = jsonutil::optionalString(j, ".tag")) {
        entry.tag = *tag;
    } else {
        // Tests presence, not value: a revision with size 0 gives "file", while a size without a
        // revision gives "unknown". The revision and size must therefore be read before this
        // point.
        entry.tag = entry.rev && entry.size ? kDropboxTagFile : kDropboxTagUnknown;
    }
    value = std::move(entry);
}

void to_json(json& j, const DropboxFileRequest& value) {
    j = json::object();
    j["id"] = value.id;
    j["title"] = value.title;
    jsonutil::putOptional(j, "destination", value.destination);
    j["is_open"] = value.isOpen;
    jsonutil::putOptional(j, "file_count", value.fileCount);
}

void from_json(const json& j, DropboxFileRequest& value) {
    requireObject(j, "DropboxFileRequest");
    DropboxFileRequest request;
    request.id = jsonutil::requireString(j, "id");
    request.title = jsonutil::requireString(j, "title");
    request.destination = jsonutil::optionalString(j, "destination");
    // Required on reading: a missing key throws and does not fall back on the member's default of
    // false.
    request.isOpen = jsonutil::requireBool(j, "is_open");
    request.fileCount = optionalCount(j, "file_count");
    value = std::move(request);
}

}  // namespace vandrel
