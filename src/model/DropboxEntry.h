#pragma once
// Records in which the cloud client hands the cloud service's answers to the rest of the
// program: one file, folder or deletion (`DropboxEntry`) and one file request
// (`DropboxFileRequest`). Both are decoded from the service's JSON; `DropboxEntry` is also
// decoded from the JSON of a download's "Dropbox-API-Result" header, by the same rules.
//
// Reading rules: unknown keys are ignored; for an optional field an absent key and a JSON
// null both mean "absent"; a present value of the wrong JSON type fails the record (and
// with it the whole answer), also for optional fields; a missing required key fails.
// Time points are ISO 8601 internet date-times ("2015-05-12T15:50:38Z"); a text that does
// not parse fails the record. Values the service never sends fail it too: a negative
// "size" or "file_count", a "content_hash" that is not 64 lower-case hexadecimal digits.
// Failures throw JsonError.
#include <cstdint>
#include <optional>
#include <string>

#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

struct DropboxEntry {
    // ".tag": "file", "folder", "deleted" as the service sends them; without a tag the
    // entry is "file" when it has both a revision and a size, else "unknown".
    std::string tag;
    std::string name;
    std::optional<std::string> id;
    std::optional<std::string> pathLower;
    std::optional<std::string> pathDisplay;
    std::optional<std::string> rev;
    std::optional<std::int64_t> size;
    std::optional<std::string> contentHash;
    std::optional<SystemTime> clientModified;
    std::optional<SystemTime> serverModified;

    bool operator==(const DropboxEntry&) const = default;
};

inline constexpr const char* kDropboxTagFile = "file";
inline constexpr const char* kDropboxTagFolder = "folder";
inline constexpr const char* kDropboxTagDeleted = "deleted";
inline constexpr const char* kDropboxTagUnknown = "unknown";

// Writes ".tag" and "name" always, every other key only when present; time points as
// ISO 8601 ("2015-05-12T15:50:38Z"), so what is written reads back unchanged.
void to_json(json& j, const DropboxEntry& value);
void from_json(const json& j, DropboxEntry& value);

struct DropboxFileRequest {
    std::string id;
    std::string title;
    std::optional<std::string> destination;  // a cloud path
    bool isOpen = false;
    std::optional<std::int64_t> fileCount;

    bool operator==(const DropboxFileRequest&) const = default;
};

// Keys "id", "title", "destination", "is_open", "file_count"; "id", "title" and "is_open"
// are required.
void to_json(json& j, const DropboxFileRequest& value);
void from_json(const json& j, DropboxFileRequest& value);

}  // namespace vandrel
