#pragma once
// Archive disks: the sticker text on each disk (a company-wide number, optionally followed
// by words saying what the disk holds), the titles and volume names made from it, and the
// records through which the archive side reports on disks, folders, projects, scans,
// renames and duplicated folders.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/CatalogRecords.h"
#include "model/MediaTrack.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

// ---- Disk contents and sticker texts -------------------------------------------------------

enum class DiskContent { photo, video, finals };

inline constexpr std::array<DiskContent, 3> kAllDiskContents{DiskContent::photo, DiskContent::video,
                                                             DiskContent::finals};
std::string_view rawValue(DiskContent content);
std::optional<DiskContent> diskContentFromRaw(std::string_view raw);

// The sticker's leading number printed with "%02d" (7 -> "07", 123 -> "123"); nothing
// without a number or when it is not a 64-bit decimal of ASCII digits.
std::optional<std::string> twoDigitStickerNumber(const std::optional<std::string>& sticker);
// The words after the number (the whole trimmed text when there is none), or nothing.
std::optional<std::string> stickerNumberSuffix(const std::optional<std::string>& sticker);
// A sticker text from a number text and a suffix: "07 photo+video"; nothing when both are empty.
std::optional<std::string> normalizedStickerNumber(const std::optional<std::string>& number,
                                                   const std::optional<std::string>& suffix);
// "07 · photo · Archive A": number, suffix and name joined with " · ".
std::string volumeDisplayTitle(const std::optional<std::string>& sticker, std::string_view name);
// The same from the sticker's parts already split (twoDigitStickerNumber and
// stickerNumberSuffix): each present, non-empty one and the name joined with " · ".
std::string volumeDisplayTitle(const std::optional<std::string>& number, const std::optional<std::string>& suffix,
                               std::string_view name);
// The text split at "+", "-", "/", ",", "·" and spaces, empty pieces dropped.
std::vector<std::string> stickerWords(std::string_view text);
// What the sticker's words say the disk holds (photo…/фото/ph, video…/видео/vid, final…/ready).
std::set<DiskContent> diskContents(const std::optional<std::string>& sticker);
// "photo+video+finals" in that order; nothing for the empty set.
std::optional<std::string> diskContentsLabel(const std::set<DiskContent>& contents);
// The volume name of a track disk: "QK 07 PHVID", "QK 07 PHOTO", "QK 07 VIDEO", or nothing.
std::optional<std::string> stickerLabel(const std::optional<std::string>& sticker);

// ---- Records ------------------------------------------------------------------------------

// One archive disk as the archive database knows it. Identity: volumeUUID.
struct ArchiveVolumeSnapshot {
    std::string volumeUUID;
    std::string displayName;
    std::optional<std::string> stickerNumber;
    std::string mountPath;
    std::string filesystem;
    std::int64_t roots = 0;
    std::int64_t presentFiles = 0;
    std::int64_t presentBytes = 0;
    std::int64_t matchedCloudFiles = 0;
    std::optional<SystemTime> lastScanCompletedAt;

    const std::string& identity() const { return volumeUUID; }
    bool operator==(const ArchiveVolumeSnapshot&) const = default;
};
// JSON: the field names as keys, times as seconds since 2001; absent optionals omitted.
void to_json(json& j, const ArchiveVolumeSnapshot& value);

// One top-level folder under a root folder of a disk.
struct ArchiveFolderSnapshot {
    std::string volumeUUID;
    std::string volumeDisplayName;
    std::optional<std::string> stickerNumber;
    std::string rootPath;
    std::string folderName;
    std::int64_t fileCount = 0;
    std::int64_t totalBytes = 0;
    std::optional<SystemTime> lastSeenAt;

    std::string identity() const { return volumeUUID + "|" + rootPath + "|" + folderName; }
    bool operator==(const ArchiveFolderSnapshot&) const = default;
};

// One verified copy of a project's files on a disk, per media track.
struct ProjectArchiveLocation {
    std::string projectID;
    MediaTrack mediaTrack = MediaTrack::video;
    std::string volumeUUID;
    std::string volumeDisplayName;
    std::optional<std::string> stickerNumber;
    std::int64_t verifiedFiles = 0;
    std::int64_t verifiedBytes = 0;
    std::optional<SystemTime> verifiedAt;

    std::string identity() const;
    bool operator==(const ProjectArchiveLocation&) const = default;
};
// JSON: the field names as keys, times as seconds since 2001; absent optionals omitted.
void to_json(json& j, const ProjectArchiveLocation& value);

// The jobs of one track that point at one disk and destination folder.
struct QueueVolumeBinding {
    MediaTrack mediaTrack = MediaTrack::video;
    std::string volumeUUID;
    std::string rootPath;
    std::optional<std::string> volumeDisplayName;
    std::optional<std::string> stickerNumber;
    std::int64_t totalJobs = 0;
    std::int64_t notStartedJobs = 0;
    std::int64_t waitingJobs = 0;

    std::string identity() const;
    // volumeDisplayTitle of the sticker and the disk's name: the display name, else the
    // volume folder of rootPath, else the volume UUID.
    std::string displayTitle() const;
    bool operator==(const QueueVolumeBinding&) const = default;
};
// JSON: the field names as keys; absent optionals omitted.
void to_json(json& j, const QueueVolumeBinding& value);

struct LocalArchiveScanProgress {
    enum class Phase { indexing, hashing, contentIndexing, repairingQueue, completed };

    Phase phase = Phase::indexing;
    std::string currentPath;
    std::int64_t discoveredFiles = 0;
    std::int64_t discoveredBytes = 0;
    std::int64_t hashedFiles = 0;
    std::int64_t matchedCloudFiles = 0;
    std::int64_t processedCloudFiles = 0;
    std::int64_t totalCloudFiles = 0;
    std::int64_t contentIndexedFiles = 0;
    std::int64_t contentIndexTotal = 0;

    bool operator==(const LocalArchiveScanProgress&) const = default;
};

std::string_view rawValue(LocalArchiveScanProgress::Phase phase);
std::optional<LocalArchiveScanProgress::Phase> scanPhaseFromRaw(std::string_view raw);
// JSON: the field names as keys, phase as its raw value.
void to_json(json& j, const LocalArchiveScanProgress& value);

struct LocalArchiveRevalidationSummary {
    std::int64_t checkedFiles = 0;
    std::int64_t missingFiles = 0;
    std::int64_t changedFiles = 0;
    std::int64_t offlineVolumeFiles = 0;
    std::int64_t withheldFiles = 0;
    std::vector<std::string> withheldVolumeUUIDs;

    bool operator==(const LocalArchiveRevalidationSummary&) const = default;
};
// JSON: the six field names as keys.
void to_json(json& j, const LocalArchiveRevalidationSummary& value);

struct LocalArchiveReconciliationSummary {
    std::string volumeUUID;
    std::string rootPath;
    std::int64_t scannedFiles = 0;
    std::int64_t scannedBytes = 0;
    std::int64_t cloudCandidates = 0;
    std::int64_t hashedLocalFiles = 0;
    std::int64_t matchedCloudFiles = 0;
    std::int64_t matchedBytes = 0;
    std::int64_t exactExpectedPathMatches = 0;
    std::int64_t elsewhereOnVolumeMatches = 0;
    std::int64_t remainingCloudFiles = 0;
    bool duplicateDownloadPrevented = false;
    std::int64_t probableMatches = 0;
    std::int64_t probableBytes = 0;
    bool hashingSkipped = false;

    bool operator==(const LocalArchiveReconciliationSummary&) const = default;
};

// Exactly the fifteen field names; all required when reading.
void to_json(json& j, const LocalArchiveReconciliationSummary& value);
void from_json(const json& j, LocalArchiveReconciliationSummary& value);

// A project whose cloud folder got a new name. Identity: oldName + "→" + newName.
struct ProjectRename {
    std::string oldName;
    std::string newName;
    std::int64_t movedFiles = 0;
    std::string detectedAt;
    std::string folderOnDisk;

    std::string identity() const { return oldName + "→" + newName; }
    bool operator==(const ProjectRename&) const = default;
};
// JSON: the five field names as keys.
void to_json(json& j, const ProjectRename& value);

// One planned rename of a project folder on a disk. Identity: fromPath.
struct DiskFolderRenameStep {
    std::string volumeUUID;
    std::string volumeName;
    std::string fromPath;
    std::string toPath;
    std::int64_t files = 0;
    std::int64_t totalBytes = 0;
    std::vector<std::string> projectIDs;

    const std::string& identity() const { return fromPath; }
    bool operator==(const DiskFolderRenameStep&) const = default;
};
// JSON: the seven field names as keys.
void to_json(json& j, const DiskFolderRenameStep& value);

// One of several project folders with the same name. Identity: path.
struct DuplicateFolderCopy {
    std::string path;
    std::int64_t fileCount = 0;
    std::int64_t totalBytes = 0;
    std::int64_t hashedFiles = 0;      // files with a content hash
    std::int64_t coveredByOthers = 0;  // files found with the same content in the other copies
    // Per other copy (by its path; copies of other disks under the same path together):
    // how many of this copy's files that copy holds with the same content. Filled by the
    // duplicate finder; what canKeepOnly relies on.
    std::map<std::string, std::int64_t> coveredByCopy;
    // The disk that holds this copy. Two disks mounted at the same folder at different
    // times can each hold a copy under the same path: those are two copies.
    std::string volumeUUID;

    const std::string& identity() const { return path; }
    bool operator==(const DuplicateFolderCopy&) const = default;
};
// JSON: the six field names as keys (coveredByCopy as an object).
void to_json(json& j, const DuplicateFolderCopy& value);

// The message the screens show when a copy may not be kept alone.
inline constexpr std::string_view kDuplicateKeepOnlyRefusedText =
    "Не все файлы других копий подтверждены хэшем — сначала полное сканирование диска, потом сравнить в "
    "файловом менеджере.";

// Project folders with the same name on the archive disks. Identity: name lower-cased.
struct DuplicateFolderGroup {
    std::string name;
    std::vector<DuplicateFolderCopy> copies;

    std::string identity() const;
    bool operator==(const DuplicateFolderGroup&) const = default;

    // Whether the copy at `path` may be kept alone and the others moved to the Trash:
    // `path` is one of the copies, and every other copy has at least one file, a content
    // hash for each file and every file held with the same content by the kept copy
    // itself (its `coveredByCopy` entry for `path` equals its file count). A group with
    // no other copy qualifies. Files that the other copies only hold among themselves do
    // not count: keeping one copy must never lose a file.
    bool canKeepOnly(std::string_view path) const;
};
// JSON: name and copies.
void to_json(json& j, const DuplicateFolderGroup& value);

// A project name that the company catalog lists on more than one disk. Identity: name lower-cased.
struct CrossDiskDuplicate {
    std::string name;
    std::vector<std::string> volumeNames;  // titles of the disks

    std::string identity() const;
    bool operator==(const CrossDiskDuplicate&) const = default;
};

// Project names on more than one non-retired catalog volume (not in `excludedVolumeUUIDs`),
// sorted by name in the user's locale ignoring letter case.
std::vector<CrossDiskDuplicate> crossDiskDuplicates(const std::vector<SharedCatalogVolume>& volumes,
                                                    const std::unordered_set<std::string>& excludedVolumeUUIDs);

// The first catalog copy whose sticker names the track's content (or no content at all)
// and which holds at least the local file and byte counts; nothing for a local count <= 0.
std::optional<CatalogCoverage::Entry> firstCatalogProjectCopy(const std::vector<CatalogCoverage::Entry>& entries,
                                                              MediaTrack track, std::int64_t localFileCount,
                                                              std::int64_t localByteCount);

}  // namespace vandrel

template <>
struct std::hash<vandrel::DiskContent> {
    std::size_t operator()(vandrel::DiskContent value) const noexcept;
};
template <>
struct std::hash<vandrel::CrossDiskDuplicate> {
    std::size_t operator()(const vandrel::CrossDiskDuplicate& value) const noexcept;
};
