#pragma once
// Records of destination roots, catalog-covered projects and queue upkeep.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/MediaTrack.h"
#include "support/Json.h"

namespace vandrel {

// The destination roots known on one volume: of profiles, of legacy rows and of jobs.
struct KnownDestinationRoots {
    std::vector<std::string> profileRoots;
    std::vector<std::string> legacyRoots;
    std::vector<std::string> jobRoots;
    bool operator==(const KnownDestinationRoots&) const = default;
};

// A local project and track that the company catalog already holds on a disk.
struct CatalogCoveredProject {
    std::string projectID;
    MediaTrack mediaTrack = MediaTrack::video;
    std::string volumeUUID;
    std::optional<std::string> stickerNumber;
    bool operator==(const CatalogCoveredProject&) const = default;
};

// What an inventory found that no job holds yet, per track.
struct UnqueuedBacklog {
    std::int64_t projects = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    bool operator==(const UnqueuedBacklog&) const = default;
};
// JSON: the three field names as keys.
void to_json(json& j, const UnqueuedBacklog& value);

// What releasing files no longer in the cloud changed.
struct SourceAvailabilityResult {
    std::int64_t files = 0;  // job files released
    std::int64_t jobs = 0;   // jobs whose current file was released
    bool operator==(const SourceAvailabilityResult&) const = default;
};

}  // namespace vandrel
