#pragma once
// What the company catalog server knows about the archive disks, what this computer uploads
// about each file on a disk, and who is signed in to the cloud storage service.
//
// JSON: keys are the field names (except DropboxAccountIdentity, which uses the cloud
// service's own form). A required key that is missing or of another type throws JsonError;
// an optional key may be missing or null; absent optionals are left out when writing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Json.h"

namespace vandrel {

// One archive disk as the catalog server knows it. Identity: volumeUUID.
struct SharedCatalogVolume {
    // One project folder on such a disk. Identity: relativePath. The counts and the time
    // arrive as JSON strings and stay texts.
    struct Project {
        std::string name;
        std::string relativePath;
        std::string fileCount;
        std::string totalBytes;
        std::string verifiedAt;

        bool operator==(const Project&) const = default;
    };

    std::string volumeUUID;
    std::optional<std::string> stickerNumber;
    std::string displayName;
    std::optional<std::string> filesystem;
    bool retired = false;
    std::vector<Project> projects;

    bool operator==(const SharedCatalogVolume&) const = default;
};

void to_json(json& j, const SharedCatalogVolume::Project& value);
void from_json(const json& j, SharedCatalogVolume::Project& value);
void to_json(json& j, const SharedCatalogVolume& value);
void from_json(const json& j, SharedCatalogVolume& value);

// The catalog server's feature switches.
struct CatalogFeatures {
    bool diskFolderRename = false;

    bool operator==(const CatalogFeatures&) const = default;
};

void to_json(json& j, const CatalogFeatures& value);
void from_json(const json& j, CatalogFeatures& value);

// One entry of the catalog server's folder tree of a shared disk (read only).
struct RemoteTreeEntry {
    std::string kind;  // "folder" marks a folder
    std::string name;
    std::int64_t fileCount = 0;
    std::int64_t totalBytes = 0;
    std::optional<std::string> verifiedAt;

    // kind + "|" + name.
    std::string identity() const { return kind + "|" + name; }
    bool isFolder() const { return kind == "folder"; }
    bool operator==(const RemoteTreeEntry&) const = default;
};

// The server's keys (the field names); verifiedAt omitted when absent.
void to_json(json& j, const RemoteTreeEntry& value);
void from_json(const json& j, RemoteTreeEntry& value);

// One file present on a disk, as uploaded to the catalog.
struct CatalogFilePayload {
    std::string relativePath;
    std::string fileName;
    std::int64_t sizeBytes = 0;
    std::optional<std::string> contentHash;
    // ISO 8601 in UTC ending in "Z"; "1970-01-01T00:00:00Z" when no time is known.
    std::string verifiedAt = "1970-01-01T00:00:00Z";

    bool operator==(const CatalogFilePayload&) const = default;
};

void to_json(json& j, const CatalogFilePayload& value);
void from_json(const json& j, CatalogFilePayload& value);

// One page of a disk's file index upload.
struct CatalogFilesPage {
    static constexpr std::int64_t kSchemaVersion = 1;

    std::int64_t schemaVersion = kSchemaVersion;
    std::string volumeUUID;
    std::int64_t page = 1;
    std::int64_t pageCount = 1;
    std::vector<CatalogFilePayload> files;
};

void to_json(json& j, const CatalogFilesPage& value);
void from_json(const json& j, CatalogFilesPage& value);

// How much of one catalog project one disk holds (in memory only).
struct CatalogCoverage {
    struct Entry {
        std::string volumeUUID;
        std::optional<std::string> sticker;
        std::int64_t files = 0;
        std::int64_t bytes = 0;

        bool operator==(const Entry&) const = default;
    };
};

// The account signed in to the cloud storage service.
// JSON: {"account_id": ..., "email": ..., "name": {"display_name": ...}}.
struct DropboxAccountIdentity {
    std::string accountID;
    std::optional<std::string> email;
    std::optional<std::string> displayName;

    // The e-mail when present and not empty, else the display name when present and not
    // empty, else the account identifier. No trimming.
    std::string displayLabel() const;
    bool operator==(const DropboxAccountIdentity&) const = default;
};

void to_json(json& j, const DropboxAccountIdentity& value);
void from_json(const json& j, DropboxAccountIdentity& value);

}  // namespace vandrel

template <>
struct std::hash<vandrel::SharedCatalogVolume::Project> {
    std::size_t operator()(const vandrel::SharedCatalogVolume::Project& value) const noexcept;
};
template <>
struct std::hash<vandrel::SharedCatalogVolume> {
    std::size_t operator()(const vandrel::SharedCatalogVolume& value) const noexcept;
};
template <>
struct std::hash<vandrel::DropboxAccountIdentity> {
    std::size_t operator()(const vandrel::DropboxAccountIdentity& value) const noexcept;
};
