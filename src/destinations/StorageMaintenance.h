#pragma once
// Looking after the program's own storage and choosing the tracks to resume at launch:
// the storage report of the database and its backups, which backups are old enough to
// remove, which tracks still have waiting work and which of them resume by themselves.
// Nothing here touches the database; only listBackups reads the file system.
#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

namespace StorageMaintenance {

// Names the removal rule recognises, and the age from which they are removed (30 days).
inline constexpr std::string_view kVolumeReplacementBackupPrefix = "vandrel-pre-volume-replacement-";
inline constexpr std::string_view kAppBackupSuffix = ".app-backup";
inline constexpr std::int64_t kBackupAgeLimitSeconds = 2'592'000;

struct BackupEntry {
    std::filesystem::path url;  // a file or a folder in the backups folder
    std::int64_t bytes = 0;     // a folder: the regular files below it
    SystemTime modifiedAt = kDistantPast;

    bool operator==(const BackupEntry&) const = default;
};
// JSON: url (the path), bytes, modifiedAt as seconds since 2001.
void to_json(json& j, const BackupEntry& value);

// The folder's visible entries, newest first (equal times keep the listing's order).
// Symbolic links are never followed: a link is measured as itself. An unreadable or
// missing folder gives an empty list; an unreadable entry counts 0 bytes.
std::vector<BackupEntry> listBackups(const std::filesystem::path& folder);

// The entries with a recognised name that are at least 30 days old at `now`, in order.
std::vector<BackupEntry> pruneBackups(const std::vector<BackupEntry>& entries, SystemTime now);

}  // namespace StorageMaintenance

struct StorageReport {
    std::int64_t databaseBytes = 0;
    std::int64_t databaseFreeBytes = 0;  // inside the database file; not added again
    std::int64_t walBytes = 0;
    std::vector<StorageMaintenance::BackupEntry> backups;

    // databaseBytes + walBytes + the backups' bytes.
    std::int64_t totalBytes() const;
};
// JSON: the four field names as keys (totalBytes is not one).
void to_json(json& j, const StorageReport& value);

// Tracks of the snapshots with selected files in state queued, retry_backoff or
// waiting_for_network.
std::set<MediaTrack> tracksWithPendingWork(const std::vector<QueueSnapshot>& snapshots);

// Empty unless both switches are on; else photo, then video, each when its settings say
// continuous on, auto-resume on, not paused, and it has pending work. A track listed
// twice in `settings` is decided by its first record.
std::vector<MediaTrack> tracksToAutoResume(const std::vector<TrackSettingsSnapshot>& settings,
                                           const std::set<MediaTrack>& pendingWork, bool autoResumeEnabled,
                                           bool continuousQueueEnabled);

}  // namespace vandrel
