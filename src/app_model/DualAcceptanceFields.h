#pragma once
// The dual-volume acceptance values the model holds for its wizard, declared here only as
// far as the model stores them. The acceptance library brings the full records (their JSON
// forms, rules and errors); these live in a namespace of their own so that they never meet
// those definitions, and the model's fields switch to them when that library is linked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/MediaTrack.h"

namespace vandrel::dual_acceptance_fields {

// The step of the dual-volume acceptance wizard.
enum class DualVolumeAcceptancePhase { selectDestinations, selectFixtures, readyForConfirmation, running, passed, failed };
std::string_view rawValue(DualVolumeAcceptancePhase phase);

// One chosen cloud fixture.
struct DualVolumeFixtureMetadata {
    MediaTrack mediaTrack = MediaTrack::video;
    std::string id;
    std::string rev;
    std::string path;
    std::int64_t size = 0;
    std::string contentHash;
    bool operator==(const DualVolumeFixtureMetadata&) const = default;
};

// The preflight of one acceptance destination.
struct AcceptanceDestinationPreflight {
    MediaTrack mediaTrack = MediaTrack::video;
    std::string destinationPath;
    std::string expectedMountPoint;
    std::string volumeUUIDSHA256;
    std::string filesystem;
    bool writable = false;
    std::int64_t freeBytes = 0;
    bool fixtureWritePerformed = false;
    bool operator==(const AcceptanceDestinationPreflight&) const = default;
};

// The result of a dual-volume acceptance run, as far as the wizard shows it.
struct DualVolumeAcceptanceReport {
    std::string generatedAt;
    std::string appVersion;
    std::string mode;
    std::string result;
    std::vector<std::string> notes;
    bool operator==(const DualVolumeAcceptanceReport&) const = default;
};

// Supplies cloud access tokens to the user-mode dual-volume acceptance; the model creates
// one without a cached token and keeps it for its life.
class DualVolumeAcceptanceCredentialProvider {
public:
    DualVolumeAcceptanceCredentialProvider() = default;
    bool hasCachedToken() const { return cachedToken_.has_value(); }

private:
    std::optional<std::string> cachedToken_;
};

}  // namespace vandrel::dual_acceptance_fields
