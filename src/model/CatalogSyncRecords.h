#pragma once
// The records of the catalog sync that the store and the catalog client exchange (the
// catalog_sync_* rows and the per-volume manifest), and the byte form of every catalog
// request body.
//
// Canonical JSON (catalogCanonicalJSON): compact, the keys of every object in ascending
// byte order, "/" written as is, absent optionals left out (never null), integers in
// decimal. A text that is not valid UTF-8 (a Linux file name may hold any bytes) is written
// with each ill-formed sequence replaced by U+FFFD, so one such name never blocks a body.
// The SHA-256 of a body is 64 lower-case hexadecimal characters (catalogDigestHex).
//
// JSON of CatalogSyncManifest and CatalogSyncProject: keys are the field names; decoding
// throws JsonError for a missing required key or a wrong type (integers without fraction).
#include "model/CatalogRecords.h"
#include "support/Crypto.h"
#include "support/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {

// One project folder of a manifest.
struct CatalogSyncProject {
    std::string projectKey;
    std::string displayName;
    std::string relativePath;
    std::int64_t fileCount = 0;
    std::int64_t totalBytes = 0;
    std::string verifiedAt;

    bool operator==(const CatalogSyncProject&) const = default;
};

void to_json(json& j, const CatalogSyncProject& value);
void from_json(const json& j, CatalogSyncProject& value);

// The state of one archive volume as the company catalog should see it (the body of the
// catalog delta upload).
struct CatalogSyncManifest {
    static constexpr std::int64_t kSchemaVersion = 1;

    std::int64_t schemaVersion = kSchemaVersion;
    std::int64_t baseRemoteVersion = 0;
    std::string volumeUUID;
    std::string displayName;
    std::optional<std::string> stickerNumber; // left out of the JSON when absent
    std::string filesystem;
    std::vector<CatalogSyncProject> projects; // order kept

    bool operator==(const CatalogSyncManifest&) const = default;
};

void to_json(json& j, const CatalogSyncManifest& value);
void from_json(const json& j, CatalogSyncManifest& value);

// The single row of catalog_sync_settings.
struct CatalogSyncSettings {
    bool enabled = false;
    std::string serverURL;
    std::optional<std::string> deviceID;
    std::optional<std::string> disabledReason;

    bool operator==(const CatalogSyncSettings&) const = default;
};
// JSON: the field names as keys; absent optionals omitted.
void to_json(json& j, const CatalogSyncSettings& value);

// One claimed row of catalog_sync_outbox, with the row's values at the moment of the claim.
struct CatalogSyncOutboxItem {
    std::string idempotencyKey;
    std::string volumeUUID;
    std::string payload; // the canonical JSON of a manifest, sent unchanged
    std::string payloadSHA256;
    std::int64_t attempts = 0;
    std::string reservedFromState;
    std::optional<std::string> reservedNextAttemptAt;
    std::optional<std::string> reservedLastErrorCode;
    std::string reservedUpdatedAt;

    bool operator==(const CatalogSyncOutboxItem&) const = default;
};

// One row of catalog_sync_history; identified by `id`.
struct CatalogSyncHistoryEntry {
    std::int64_t id = 0;
    std::string event;
    std::optional<std::string> volumeUUID;
    std::int64_t records = 0;
    std::optional<std::string> errorCode;
    std::string createdAt;

    bool operator==(const CatalogSyncHistoryEntry&) const = default;
};
// JSON: the field names as keys; absent optionals omitted.
void to_json(json& j, const CatalogSyncHistoryEntry& value);

// The canonical bytes of any catalog request body (see above). Throws JsonError only for
// values JSON cannot hold (non-finite numbers, binary).
std::string catalogCanonicalJSON(const json& value);

std::string canonicalJSON(const CatalogSyncManifest& manifest);
std::string canonicalJSON(const CatalogFilesPage& page);
// catalogDigestHex of the SHA-256 of canonicalJSON(manifest).
std::string manifestSHA256(const CatalogSyncManifest& manifest);
// Each byte of the digest as two lower-case hexadecimal digits, in order, no separator.
std::string catalogDigestHex(const Sha256Digest& digest);

} // namespace vandrel
