#pragma once
// Records that carry an inventory run, a client reservation and a page of the cloud folder
// tree between the services and the screens, with the texts derived from them.
//
// Calendar rules (reservation end dates, deadline days) use the user's local time zone
// (the process's TZ) and the Gregorian calendar.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/DropboxEntry.h"
#include "model/SourceConfiguration.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

// ---- Inventory ------------------------------------------------------------------------------

enum class InventoryStepPhase { pending, active, done };

struct InventoryProgress {
    std::string phase;  // its beginning selects the step states
    std::string currentSource;
    std::int64_t completedSources = 0;
    std::int64_t totalSources = 0;  // below 1 while the run is being prepared
    std::int64_t discoveredFiles = 0;
    std::int64_t currentSourceFiles = 0;
    SystemTime updatedAt{};
    std::int64_t warningCount = 0;

    // The one-line progress of the activity panel (" • " separators).
    std::string summaryText() const;
    // The second line of the step list (" · " separators).
    std::string detailText() const;
    bool operator==(const InventoryProgress&) const = default;
};
// JSON: the eight field names as keys, updatedAt as seconds since 2001.
void to_json(json& j, const InventoryProgress& value);

// The states of the three steps (cloud listing, disk comparison, queue preview).
std::array<InventoryStepPhase, 3> inventoryStepPhases(std::string_view phase);

// One stored inventory ingest session.
struct InventorySessionSummary {
    std::string id;
    std::string fingerprint;
    std::string state;  // "in_progress" or "completed"
    std::int64_t insertedFiles = 0;
    std::int64_t pages = 0;
    std::string startedAt;
    std::string updatedAt;

    bool operator==(const InventorySessionSummary&) const = default;
};

// One listed cloud file of an inventory page.
struct DiscoveredCloudFile {
    std::string projectID;
    std::string sourceID;
    std::string sourceLabel;
    std::string sourceRoot;
    std::string relativePath;
    DropboxEntry entry;
    bool included = true;
    std::optional<std::string> exclusionReason;  // absent when included

    bool operator==(const DiscoveredCloudFile&) const = default;
};

// ---- Client reservations -----------------------------------------------------------------

enum class ClientReservationDurationPreset { oneMonth, twoMonths, sixMonths, custom };

inline constexpr std::array<ClientReservationDurationPreset, 4> kAllClientReservationDurationPresets{
    ClientReservationDurationPreset::oneMonth, ClientReservationDurationPreset::twoMonths,
    ClientReservationDurationPreset::sixMonths, ClientReservationDurationPreset::custom};

std::string_view rawValue(ClientReservationDurationPreset preset);
std::optional<ClientReservationDurationPreset> durationPresetFromRaw(std::string_view raw);
void to_json(json& j, ClientReservationDurationPreset preset);
void from_json(const json& j, ClientReservationDurationPreset& preset);

// The start plus 1, 2 or 6 months in the local calendar, the day clamped to the month's
// last day (31 January + 1 month = the last day of February), time of day kept; nothing
// for `custom` (the end date is entered by hand).
std::optional<SystemTime> retainUntil(ClientReservationDurationPreset preset, SystemTime start);

// The local midnight that begins the calendar day of `t` (`t` itself when the calendar
// cannot say).
SystemTime startOfLocalDay(SystemTime t);

// Whole calendar days from the local midnight of `from` to the local midnight of `to`.
std::int64_t wholeDaysBetween(SystemTime from, SystemTime to);

struct ClientReservationDraft {
    std::string clientLabel;
    std::string projectLabel;
    std::string note;
    SystemTime accessStartedAt{};
    ClientReservationDurationPreset durationPreset = ClientReservationDurationPreset::oneMonth;
    SystemTime retainUntil{};
    std::vector<DropboxSourceFolder> folders;

    bool operator==(const ClientReservationDraft&) const = default;
};

enum class ProtectedFolderState { active, moved, missing, reviewRequired };

std::string_view rawValue(ProtectedFolderState state);
std::optional<ProtectedFolderState> protectedFolderStateFromRaw(std::string_view raw);
void to_json(json& j, ProtectedFolderState state);
void from_json(const json& j, ProtectedFolderState& state);

// One cloud folder protected by a reservation. Identity: id.
struct ProtectedDropboxFolder {
    std::string id;
    std::optional<std::string> dropboxID;
    std::string savedPathLower;
    std::string savedPathDisplay;
    std::string displayName;
    std::optional<std::string> observedPathLower;
    std::optional<std::string> observedPathDisplay;
    ProtectedFolderState state = ProtectedFolderState::active;
    SystemTime createdAt{};
    std::optional<SystemTime> lastCheckedAt;

    bool operator==(const ProtectedDropboxFolder&) const = default;
};

// Keys are the field names; absent optionals are left out; dates as seconds since
// 2001-01-01 (the stored records' date form). Unknown keys are ignored; a missing
// required key or a wrong type throws JsonError.
void to_json(json& j, const ProtectedDropboxFolder& value);
void from_json(const json& j, ProtectedDropboxFolder& value);

inline constexpr std::string_view kManualReservationIDPrefix = "manual-reservation:";

// One client reservation as the archive database reads it back. Identity: id.
struct RetentionReservation {
    std::string id;
    std::string projectID;
    std::string projectName;
    std::string clientName;
    SystemTime createdAt{};
    std::optional<SystemTime> clientAccessStartedAt;
    std::optional<SystemTime> retainUntil;
    std::string manualStatus;
    std::optional<std::string> comment;
    bool keptForNow = false;
    bool clientFinished = false;
    bool cleanupApproved = false;
    std::vector<ProtectedDropboxFolder> folders;

    // The Russian deadline line relative to `now` (local calendar days).
    std::string deadlineText(SystemTime now) const;
    std::string deadlineText() const;  // relative to the current time
    bool operator==(const RetentionReservation&) const = default;
};

// ---- Folder tree ----------------------------------------------------------------------------

// One visible row of a folder tree. Identity: the folder's id.
struct DropboxFolderTreeRow {
    DropboxSourceFolder folder;
    std::int64_t depth = 0;

    const std::string& identity() const { return folder.id; }
    bool operator==(const DropboxFolderTreeRow&) const = default;
};

// One page of a cloud folder listing.
struct DropboxFolderPage {
    std::vector<DropboxSourceFolder> folders;
    std::optional<std::string> cursor;
    bool hasMore = false;

    bool operator==(const DropboxFolderPage&) const = default;
};

}  // namespace vandrel

template <>
struct std::hash<vandrel::ProtectedDropboxFolder> {
    std::size_t operator()(const vandrel::ProtectedDropboxFolder& value) const noexcept;
};
