#pragma once
// The self-update records (the signed manifest of the update feed, a checked candidate and
// the state the view model publishes) and the local catalog records through which the
// catalog browser lists what is indexed on an archive disk.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support/Codec.h"
#include "support/Json.h"

namespace vandrel {

// ---- Self-update ----------------------------------------------------------------------------

// The JSON document of the update feed; keys are the field names. version,
// downloadPageURL, packageURL, sha256 and signature are required (JsonError otherwise);
// releaseNotes and build may be missing and are left out when absent.
struct UpdateManifest {
    std::string version;
    std::string downloadPageURL;  // absolute URL text
    std::string packageURL;       // absolute URL text
    std::string sha256;           // 64 hex digits, either case
    std::optional<std::string> releaseNotes;
    std::string signature;  // base64 Ed25519 signature of signedMessage()
    std::optional<std::int64_t> build;

    // The UTF-8 bytes of version, downloadPageURL, packageURL, sha256 in lower case and
    // the release notes (empty when absent), joined by "\n", none after the last.
    Bytes signedMessage() const;
    bool operator==(const UpdateManifest&) const = default;
};

void to_json(json& j, const UpdateManifest& value);
void from_json(const json& j, UpdateManifest& value);

// An update that passed the checks and is newer than the running version.
struct UpdateCandidate {
    std::string version;
    std::string downloadPageURL;
    std::string packageURL;
    std::string sha256;
    std::optional<std::string> releaseNotes;
    std::optional<std::int64_t> build;

    // "1.4.0" or "1.4.0 (сборка 57)".
    std::string displayVersion() const;
    bool operator==(const UpdateCandidate&) const = default;
};

// The state of checking for, downloading and installing an update. Two states are equal
// when they are the same case with equal payloads.
namespace update_check {
struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Checking {
    bool operator==(const Checking&) const = default;
};
struct UpToDate {
    bool operator==(const UpToDate&) const = default;
};
struct Available {
    UpdateCandidate candidate;
    bool operator==(const Available&) const = default;
};
struct Downloading {
    std::string version;
    bool operator==(const Downloading&) const = default;
};
struct WaitingForCheckpoint {
    std::string version;
    bool operator==(const WaitingForCheckpoint&) const = default;
};
struct Installing {
    std::string version;
    bool operator==(const Installing&) const = default;
};
struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};
}  // namespace update_check

using UpdateCheckState =
    std::variant<update_check::Idle, update_check::Checking, update_check::UpToDate, update_check::Available,
                 update_check::Downloading, update_check::WaitingForCheckpoint, update_check::Installing,
                 update_check::Failed>;

// ---- Local catalog --------------------------------------------------------------------------

// One top-level folder (a track root) of an archive disk in the index.
struct ArchiveCatalogRoot {
    std::string volumeUUID;
    std::string rootPath;
    std::int64_t fileCount = 0;
    std::int64_t totalBytes = 0;

    std::string identity() const { return volumeUUID + "|" + rootPath; }
    bool operator==(const ArchiveCatalogRoot&) const = default;
};
// JSON: the four field names as keys.
void to_json(json& j, const ArchiveCatalogRoot& value);

// One child of a folder in a folder listing.
struct ArchiveCatalogEntry {
    enum class Kind { folder, file };

    std::string volumeUUID;
    std::string rootPath;
    std::string relativePath;
    std::string name;
    Kind kind = Kind::file;
    std::int64_t fileCount = 0;  // 1 for a file
    std::int64_t totalBytes = 0;
    std::optional<double> modificationTime;  // seconds since 1970
    std::optional<std::string> absolutePath;
    std::optional<std::string> contentHash;

    std::string identity() const { return volumeUUID + "|" + rootPath + "|" + relativePath; }
    bool operator==(const ArchiveCatalogEntry&) const = default;
};

std::string_view rawValue(ArchiveCatalogEntry::Kind kind);
// Exact match of "folder" or "file".
std::optional<ArchiveCatalogEntry::Kind> catalogEntryKindFromRaw(std::string_view raw);
// JSON: the field names as keys, kind as its raw value, modificationTime as stored
// (seconds since 1970); absent optionals omitted.
void to_json(json& j, const ArchiveCatalogEntry& value);

// One result of a search in the index.
struct ArchiveCatalogSearchHit {
    std::string volumeUUID;
    std::string rootPath;
    std::string relativePath;
    std::string name;
    bool isFolder = false;
    std::int64_t fileCount = 0;
    std::int64_t totalBytes = 0;

    // volumeUUID|rootPath|relativePath|d (folder) or |f (file).
    std::string identity() const;
    bool operator==(const ArchiveCatalogSearchHit&) const = default;
};

}  // namespace vandrel

template <>
struct std::hash<vandrel::ArchiveCatalogEntry> {
    std::size_t operator()(const vandrel::ArchiveCatalogEntry& value) const noexcept;
};
