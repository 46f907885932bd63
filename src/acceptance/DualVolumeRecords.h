#pragma once
// What the simulated and the live dual-volume acceptance share: the report and its
// per-track evidence, the fixture metadata and its rules, the destination preflight, the
// wizard's phases, the fixture suggestion, the errors with their texts, and the hash that
// keeps volume and file identifiers out of the reports.
//
// Everything here is plain data and pure functions. JSON: keys are the field names, every
// key required when reading (JsonError otherwise), dates as ISO 8601 text, tracks by their
// raw value.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/DropboxEntry.h"
#include "model/MediaTrack.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

// Fixture size bounds: every accepted fixture lies between these, both included.
inline constexpr std::int64_t kSmallestAcceptanceFixtureBytes = 8'388'608;
inline constexpr std::int64_t kLargestAcceptanceFixtureLimit = 536'870'912;

// SHA-256 of the text's UTF-8 bytes as 64 lower-case hex characters.
std::string acceptanceSHA256Hex(std::string_view text);

struct DualVolumeTrackAcceptanceEvidence {
    MediaTrack mediaTrack = MediaTrack::photo;
    std::string volumeUUIDSHA256;
    std::string fixtureIDHash;
    std::int64_t fixtureBytes = 0;
    std::int64_t durableCheckpointBytes = 0;
    std::int64_t resumedFromOffset = 0;
    std::int64_t finalBytes = 0;
    bool contentHashVerified = false;
    bool finalDidNotAppearBeforeVerification = false;
    bool volumeUUIDMatched = false;

    bool operator==(const DualVolumeTrackAcceptanceEvidence&) const = default;
};
void to_json(json& j, const DualVolumeTrackAcceptanceEvidence& value);
void from_json(const json& j, DualVolumeTrackAcceptanceEvidence& value);

struct DualVolumeAcceptanceReport {
    static constexpr std::string_view kLiveMode = "live_dropbox_read_only_bounded";
    static constexpr std::string_view kSimulatedMode = "simulated_sparse_volumes";

    SystemTime generatedAt = kDistantPast;
    std::string appVersion;
    std::string mode;
    std::string result;  // "passed" or "failed"
    bool isolatedProfileDatabase = false;
    bool liveQueueDatabaseOpened = false;
    bool oauthTokensIncluded = false;
    bool dropboxMutationAvailable = false;
    bool concurrentDistinctVolumeWorkersObserved = false;
    bool sameVolumeSerializationVerified = false;
    bool oneTrackUnmountedWhileOtherContinued = false;
    bool capacityBlockedBeforeFirstByte = false;
    bool hotSwapRetargetedOnlyNotStarted = false;
    bool restartRestoredDurableCheckpoint = false;
    DualVolumeTrackAcceptanceEvidence photo;
    DualVolumeTrackAcceptanceEvidence video;
    std::vector<std::string> notes;

    bool operator==(const DualVolumeAcceptanceReport&) const = default;
};
void to_json(json& j, const DualVolumeAcceptanceReport& value);
void from_json(const json& j, DualVolumeAcceptanceReport& value);

struct DualVolumeFixtureMetadata {
    MediaTrack mediaTrack = MediaTrack::photo;
    std::string id;
    std::string rev;
    std::string path;
    std::int64_t size = 0;
    std::string contentHash;

    bool operator==(const DualVolumeFixtureMetadata&) const = default;
};
void to_json(json& j, const DualVolumeFixtureMetadata& value);
void from_json(const json& j, DualVolumeFixtureMetadata& value);

struct AcceptanceDestinationPreflight {
    MediaTrack mediaTrack = MediaTrack::photo;
    std::string destinationPath;
    std::string expectedMountPoint;
    std::string volumeUUIDSHA256;
    std::string filesystem;
    bool writable = false;
    std::int64_t freeBytes = 0;
    bool fixtureWritePerformed = false;

    bool operator==(const AcceptanceDestinationPreflight&) const = default;
};
void to_json(json& j, const AcceptanceDestinationPreflight& value);
void from_json(const json& j, AcceptanceDestinationPreflight& value);

// A cloud file the wizard proposes as a fixture (not JSON-coded).
struct DualVolumeFixtureSuggestion {
    std::string path;
    std::int64_t size = 0;

    bool operator==(const DualVolumeFixtureSuggestion&) const = default;
};

enum class DualVolumeAcceptancePhase { selectDestinations, selectFixtures, readyForConfirmation, running, passed, failed };
std::string_view rawValue(DualVolumeAcceptancePhase phase);
std::optional<DualVolumeAcceptancePhase> dualVolumeAcceptancePhaseFromRaw(std::string_view raw);
void to_json(json& j, DualVolumeAcceptancePhase phase);
void from_json(const json& j, DualVolumeAcceptancePhase& phase);  // JsonError for any other text

// The failures of the dual-volume acceptance; what() is the user's text.
class DualVolumeAcceptanceError : public std::exception {
public:
    enum class Kind {
        fixtureTrackMismatch,       // track
        fixtureMetadataIncomplete,  // track
        fixtureTooLarge,            // track, size
        fixtureTooSmall,            // track, size
        destinationMissing,         // track
        wrongVolume,                // track
        protectedLiveVolume,        // track
        diskImageCommand,           // message
        simulatedInvariant,         // message
        invalidFixtureLimit,
        confirmationRequired,
    };

    static DualVolumeAcceptanceError fixtureTrackMismatch(MediaTrack track);
    static DualVolumeAcceptanceError fixtureMetadataIncomplete(MediaTrack track);
    static DualVolumeAcceptanceError fixtureTooLarge(MediaTrack track, std::int64_t size);
    static DualVolumeAcceptanceError fixtureTooSmall(MediaTrack track, std::int64_t size);
    static DualVolumeAcceptanceError destinationMissing(MediaTrack track);
    static DualVolumeAcceptanceError wrongVolume(MediaTrack track);
    static DualVolumeAcceptanceError protectedLiveVolume(MediaTrack track);
    static DualVolumeAcceptanceError diskImageCommand(std::string message);
    static DualVolumeAcceptanceError simulatedInvariant(std::string message);
    static DualVolumeAcceptanceError invalidFixtureLimit();
    static DualVolumeAcceptanceError confirmationRequired();

    Kind kind() const noexcept { return kind_; }
    std::optional<MediaTrack> track() const noexcept { return track_; }
    std::int64_t size() const noexcept { return size_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return text_.c_str(); }

    // The same case with the same payload.
    bool operator==(const DualVolumeAcceptanceError& other) const noexcept {
        return kind_ == other.kind_ && track_ == other.track_ && size_ == other.size_ && message_ == other.message_;
    }

private:
    DualVolumeAcceptanceError(Kind kind, std::optional<MediaTrack> track, std::int64_t size, std::string message);

    Kind kind_;
    std::optional<MediaTrack> track_;
    std::int64_t size_ = 0;
    std::string message_;
    std::string text_;
};

struct DualVolumeFixtureRequest {
    std::string photoPath;
    std::string videoPath;
    std::int64_t maximumFixtureBytes = 0;

    bool operator==(const DualVolumeFixtureRequest&) const = default;
};

// The manager's request checked before anything is read from the cloud, in this order:
// both paths through parseDropboxFilePath (its error unchanged), the photo path's track
// must be photo, the video path's video (fixtureTrackMismatch), the limit within 8 MiB to
// 512 MiB (invalidFixtureLimit).
DualVolumeFixtureRequest validateDualVolumeFixtureRequest(std::string_view photoPath, std::string_view videoPath,
                                                          std::int64_t maximumFixtureBytes);

// One cloud entry accepted as the fixture of `track`, in this order: id, revision, size,
// content hash and display path present (fixtureMetadataIncomplete; an empty text counts),
// the display path's track (fixtureTrackMismatch), at least 8 MiB (fixtureTooSmall), at
// most the limit (fixtureTooLarge).
DualVolumeFixtureMetadata makeDualVolumeFixtureMetadata(const DropboxEntry& entry, MediaTrack track,
                                                        std::int64_t maximumFixtureBytes);

}  // namespace vandrel
