/*
 * Measures what the backups take up on disk, picks those old enough to remove, and works out which
 * media tracks may resume by themselves. Listing comes first: the entries from listBackups already
 * carry their size and time, so pruneBackups and the report's total work from them without
 * returning to the disk. Resuming has the same two steps, with the set built from queue snapshots
 * handed on together with the settings. No state is kept between calls, and pruning only selects
 * entries; it deletes nothing.
 */
#include "destinations/StorageMaintenance.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace vandrel {

namespace fs = std::filesystem;

namespace {

std::optional<struct stat> statOfLink(const fs::path& path) {
    struct stat info {};
    // lstat describes a link itself, so a link to a large folder counts as the few bytes of the
    // link and is not entered.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

SystemTime modificationTime(const struct stat& info) {
    // Nanoseconds are cut, not rounded, to whole microseconds: 1,999 ns becomes 1 µs.
    return SystemTime(std::chrono::seconds(info.st_mtim.tv_sec)) +
           std::chrono::microseconds(info.st_mtim.tv_nsec / 1000);
}

std::int64_t treeBytes(const fs::path& folder) {
    std::int64_t total = 0;
    std::error_code error;
    // A subfolder that denies access is skipped instead of ending the walk, so the total may be
    // lower than the real size.
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return 0;
    for (auto it = walk; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const auto info = statOfLink(it->path());
        // Folders' own sizes and links add nothing; a file with two hard links inside the tree
        // counts twice.
        if (info && S_ISREG(info->st_mode)) total += static_cast<std::int64_t>(info->st_size);
    }
    return total;
}

}  // namespace

std::vector<StorageMaintenance::BackupEntry> StorageMaintenance::listBackups(const fs::path& folder) {
    std::vector<BackupEntry> entries;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return {};
    for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return {};
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        BackupEntry entry;
        entry.url = it->path();
        // An entry whose details cannot be read stays in the list with its defaults, 0 bytes and
        // kDistantPast.
        if (const auto info = statOfLink(it->path())) {
            entry.modifiedAt = modificationTime(*info);
            entry.bytes = S_ISDIR(info->st_mode) ? treeBytes(it->path()) : static_cast<std::int64_t>(info->st_size);
        }
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BackupEntry& a, const BackupEntry& b) { return a.modifiedAt > b.modifiedAt; });
    return entries;
}

std::vector<StorageMaintenance::BackupEntry> StorageMaintenance::pruneBackups(const std::vector<BackupEntry>& entries,
                                                                              SystemTime now) {
    std::vector<BackupEntry> chosen;
    for (const auto& entry : entries) {
        const std::string name = entry.url.filename().string();
        const bool recognised =
            name.starts_with(kVolumeReplacementBackupPrefix) || name.ends_with(kAppBackupSuffix);
        // The limit is inclusive: at exactly 2,592,000 seconds an entry is chosen, one second
        // earlier it is not. A time later than `now` gives a negative age, so that entry stays.
        if (recognised && now - entry.modifiedAt >= std::chrono::seconds(kBackupAgeLimitSeconds))
            chosen.push_back(entry);
    }
    return chosen;
}

std::int64_t StorageReport::totalBytes() const {
    // Free bytes are left out because the database file's size already includes them: a database
    // of 100 with 30 free, a log of 10 and backups of 5 give 115.
    std::int64_t total = databaseBytes + walBytes;
    for (const auto& entry : backups) total += entry.bytes;
    return total;
}

void StorageMaintenance::to_json(json& j, const BackupEntry& value) {
    j = json::object();
    j["url"] = value.url.string();
    j["bytes"] = value.bytes;
    j["modifiedAt"] = jsonutil::dateToJson2001(value.modifiedAt);
}

void to_json(json& j, const StorageReport& value) {
    j = json::object();
    j["databaseBytes"] = value.databaseBytes;
    j["databaseFreeBytes"] = value.databaseFreeBytes;
    j["walBytes"] = value.walBytes;
    j["backups"] = value.backups;
}

std::set<MediaTrack> tracksWithPendingWork(const std::vector<QueueSnapshot>& snapshots) {
    std::set<MediaTrack> tracks;
    for (const auto& snapshot : snapshots) {
        // A waiting state alone is not work; without a selected file the track would resume with
        // nothing to transfer.
        if (snapshot.selectedFiles <= 0) continue;
        if (snapshot.state == TransferState::queued || snapshot.state == TransferState::retry_backoff ||
            snapshot.state == TransferState::waiting_for_network)
            tracks.insert(snapshot.mediaTrack);
    }
    return tracks;
}

std::vector<MediaTrack> tracksToAutoResume(const std::vector<TrackSettingsSnapshot>& settings,
                                           const std::set<MediaTrack>& pendingWork, bool autoResumeEnabled,
                                           bool continuousQueueEnabled) {
    if (!autoResumeEnabled || !continuousQueueEnabled) return {};
    std::vector<MediaTrack> tracks;
    // The result follows the order of kAllMediaTracks, not that of the settings, and a track
    // without a settings record is left out.
    for (MediaTrack track : kAllMediaTracks) {
        const auto found = std::find_if(settings.begin(), settings.end(),
                                        [&](const TrackSettingsSnapshot& s) { return s.mediaTrack == track; });
        if (found == settings.end()) continue;
        if (found->continuousEnabled && found->autoResumeEnabled && !found->paused && pendingWork.contains(track))
            tracks.push_back(track);
    }
    return tracks;
}

}  // namespace vandrel
