#pragma once
// Media tracks, the per-track destination profile and its health, track settings,
// retarget and replacement results, and the destinations' error enumeration.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/DestinationIdentity.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

// ---------------------------------------------------------------------------------
// MediaTrack: stored and sent as its raw value ("photo", "video").
enum class MediaTrack { photo, video };

inline constexpr std::array<MediaTrack, 2> kAllMediaTracks{MediaTrack::photo, MediaTrack::video};

std::string_view rawValue(MediaTrack track);
std::optional<MediaTrack> mediaTrackFromRaw(std::string_view raw);
// "Photo archive" / "Video archive": how messages and the default profile name a track.
std::string_view archiveName(MediaTrack track);

void to_json(json& j, MediaTrack track);
void from_json(const json& j, MediaTrack& track);  // JsonError for any other text

// The track of a file by its extension (case-insensitive); nullopt for other or no extension.
std::optional<MediaTrack> mediaTrackForPath(std::string_view path);

// ---------------------------------------------------------------------------------
// The queue screens' choice between both tracks and one of them.
enum class QueueTrackFilter { overview, photo, video };
std::string_view rawValue(QueueTrackFilter filter);
std::optional<QueueTrackFilter> queueTrackFilterFromRaw(std::string_view raw);
// The filter's Russian title: "Обзор", "Фото", "Видео".
std::string_view title(QueueTrackFilter filter);

// ---------------------------------------------------------------------------------
// DestinationProfile: the archive destination of one media track (identifier = id).
struct DestinationProfile {
    // Defaults of a profile the program creates for a track.
    static constexpr std::int64_t kDefaultTempOverheadBytes = 134'217'728;  // 128 MiB
    static constexpr std::int64_t kDefaultEarlyWarningHours = 48;
    // Safety reserve of a newly chosen destination identity (500 GiB).
    static constexpr std::int64_t kDefaultSafetyReserveBytes = 536'870'912'000;

    std::string id;  // "destination:" + raw value of the track
    MediaTrack mediaTrack = MediaTrack::video;
    std::string displayName;
    std::optional<DestinationIdentity> identity;
    bool enabled = true;
    std::int64_t tempOverheadBytes = kDefaultTempOverheadBytes;
    std::int64_t earlyWarningHours = kDefaultEarlyWarningHours;

    bool operator==(const DestinationProfile&) const = default;

    // The title the screens show: the display name without surrounding white space, or
    // "Видеоархив" / "Фотоархив" when that is empty or exactly the track's own default
    // name ("Video archive" / "Photo archive", case-sensitive).
    std::string displayTitle() const;

    // "destination:photo" / "destination:video".
    static std::string idFor(MediaTrack track);
    // The profile the program creates for a track: archive name, enabled, 128 MiB, 48 h.
    static DestinationProfile makeDefault(MediaTrack track, std::optional<DestinationIdentity> identity = {});
};

// Keys are the field names; "identity" is omitted when absent; every other key is
// required when reading.
void to_json(json& j, const DestinationProfile& value);
void from_json(const json& j, DestinationProfile& value);

// ---------------------------------------------------------------------------------
// DestinationHealth: raw values in lower camel case ("wrongVolume").
enum class DestinationHealth { connected, missing, wrongVolume, readOnly, insufficientSpace, notConfigured };
std::string_view rawValue(DestinationHealth health);
std::optional<DestinationHealth> destinationHealthFromRaw(std::string_view raw);
void to_json(json& j, DestinationHealth health);
void from_json(const json& j, DestinationHealth& health);

// ---------------------------------------------------------------------------------
// Stored settings of a track; a track without stored settings reads as all false.
struct TrackSettingsSnapshot {
    MediaTrack mediaTrack = MediaTrack::video;
    bool continuousEnabled = false;
    bool autoResumeEnabled = false;
    bool paused = false;

    bool operator==(const TrackSettingsSnapshot&) const = default;
};

// A change of a track's destination that waits for the manager's confirmation.
// Identifier: track raw value + ":" + oldVolumeUUID. No equality.
struct PendingDestinationRetarget {
    MediaTrack mediaTrack = MediaTrack::video;
    std::string oldVolumeUUID;
    DestinationProfile newProfile;

    std::string identifier() const;
};
// JSON: the field names as keys; absent optionals omitted.
void to_json(json& j, const PendingDestinationRetarget& value);

// Outcome of moving a track's unfinished jobs to another profile.
struct DestinationRetargetResult {
    MediaTrack mediaTrack = MediaTrack::video;
    std::optional<std::string> oldProfileID;
    std::string newProfileID;
    std::vector<std::string> affectedJobIDs;
    std::vector<std::string> blockedJobIDs;

    bool operator==(const DestinationRetargetResult&) const = default;
};

// Outcome of replacing an archive volume by a new one.
struct ArchiveVolumeReplacementResult {
    MediaTrack mediaTrack = MediaTrack::video;
    std::string oldVolumeUUID;
    std::string newVolumeUUID;
    std::string verifiedScanID;
    std::vector<std::string> migratedJobIDs;
    std::vector<std::string> blockedJobIDs;
    std::int64_t verifiedOnNewVolumeFiles = 0;
    std::int64_t redownloadFiles = 0;

    bool operator==(const ArchiveVolumeReplacementResult&) const = default;
};
// JSON: the field names as keys; absent optionals omitted.
void to_json(json& j, const ArchiveVolumeReplacementResult& value);

// One project of an inventory as the cloud shows it.
struct InventoryCloudSummary {
    std::string projectID;
    std::string projectName;
    std::optional<SystemTime> eventDate;
    std::vector<std::string> sourceLabels;
    std::int64_t includedFiles = 0;
    std::int64_t includedBytes = 0;

    bool operator==(const InventoryCloudSummary&) const = default;
};

// ---------------------------------------------------------------------------------
// Errors of the destinations. what() is the user-facing text.
class MultiDestinationError : public std::exception {
public:
    enum class Kind {
        destinationNotConfigured,
        staleProjectSize,
        insufficientSpace,
        partialProjectCannotRetarget,
        replacementDurableCheckpoint,
        replacementVerifiedFilesMissing,
        retargetRequiresManagerConfirmation,
        sameVolumeBusy,
        replacementSameVolume,
        replacementScanRequired,
    };

    static MultiDestinationError destinationNotConfigured(MediaTrack track);
    static MultiDestinationError staleProjectSize(std::string project);
    static MultiDestinationError insufficientSpace(std::string project, std::int64_t required, std::int64_t free);
    static MultiDestinationError partialProjectCannotRetarget(std::string project);
    static MultiDestinationError replacementDurableCheckpoint(std::string project);
    static MultiDestinationError replacementVerifiedFilesMissing(std::string project);
    static MultiDestinationError retargetRequiresManagerConfirmation();
    static MultiDestinationError sameVolumeBusy();
    static MultiDestinationError replacementSameVolume();
    static MultiDestinationError replacementScanRequired();

    Kind kind() const noexcept { return kind_; }
    // Payloads: the track of destinationNotConfigured; the project name of the cases
    // that carry one; required and free bytes of insufficientSpace.
    MediaTrack track() const noexcept { return track_; }
    const std::string& project() const noexcept { return project_; }
    std::int64_t requiredBytes() const noexcept { return required_; }
    std::int64_t freeBytes() const noexcept { return free_; }

    const char* what() const noexcept override { return text_.c_str(); }

    // Same case with equal payloads.
    bool operator==(const MultiDestinationError& other) const noexcept;

private:
    MultiDestinationError(Kind kind, std::string text);

    Kind kind_;
    MediaTrack track_ = MediaTrack::video;
    std::string project_;
    std::int64_t required_ = 0;
    std::int64_t free_ = 0;
    std::string text_;
};

}  // namespace vandrel
