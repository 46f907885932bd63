#pragma once
// ArchiveIndexStore: the operations of SQLiteStore on the archive index: disk scans, matching,
// revalidation and path rebasing.
// SQLiteStore inherits them; callers spell them store.name(...) and SQLiteStore::name.
// They share the store's one connection and lock (store/StoreCore.h): every public
// operation takes the lock for its whole run, and the bodies below assume it is held.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/ArchiveVolume.h"
#include "model/LocalArchiveRecords.h"
#include "model/MediaTrack.h"
#include "store/ArchiveIndexConstants.h"
#include "store/ArchiveIndexRecords.h"
#include "store/QueueSummaryRecords.h"
#include "store/Statement.h"
#include "store/StoreCore.h"
#include "store/StoreError.h"

namespace vandrel {

class ArchiveIndexStore : public virtual StoreCore, public ArchiveIndexConstants {
public:
    // ==== Archive index: scans, matching, revalidation, path rebasing ==================
    // (SQLiteStore+ArchiveIndex.cpp, +Matching.cpp, +Revalidation.cpp, +PathRebase.cpp)
    // Operations that take a Tx& are bodies: they run inside the caller's transaction and
    // open none. Every other write is all or nothing in a transaction of its own. Values
    // reach SQL only by binding; disk paths are stored and compared as found (no Unicode
    // normalisation), so a path matches only itself.

    // ---- Disk scans and indexed files (SQLiteStore+ArchiveIndex.cpp) -------------------
    // A scan runs: beginArchiveScan (in the caller's transaction), recordDiscoveredArchiveFiles
    // per batch, markArchiveScanReconciling once the enumeration is complete, hashing pages
    // of loadUnhashedArchiveFiles, matching, then completeArchiveScan (caller's transaction).
    // Presence is mark and sweep: the rows of the scan's root that the scan neither recorded
    // nor saw otherwise (a verified download indexed meanwhile) become absent only when the
    // enumeration is complete, so a scan that fails or is interrupted before then leaves
    // presence as the last completed enumeration left it.

    // Registers or refreshes the volume (display name, mount path, file system, last scan
    // id; sticker, first-seen time and last completion kept), ensures its sticker and adds
    // the scan row in state "indexing". Presence is not touched here.
    void beginArchiveScan(Tx& tx, const std::string& volumeUUID, const std::string& displayName,
                          const std::string& mountPath, const std::string& filesystem, const std::string& scanID,
                          const std::string& rootPath);
    // One transaction: upserts every record (present, last scan = this scan; a stored hash is
    // kept only when size and modification time are unchanged) and adds the batch to the
    // scan's totals. An empty list touches nothing; an unknown scan throws
    // StoreError::execute(kUnknownArchiveScanMessage + id) and a path holding a NUL byte
    // std::invalid_argument, before anything is written.
    void recordDiscoveredArchiveFiles(const std::string& scanID, const std::vector<LocalArchiveFileRecord>& files);
    // The enumeration is complete. One transaction: state "reconciling", the final totals,
    // and the sweep: rows of the volume below the root (whatever root indexed them) that the
    // scan did not see and that nothing wrote since it began become absent, except rows the
    // walk never visits (a name on the way below the root starting with "." or not UTF-8).
    // An unknown scan changes nothing.
    void markArchiveScanReconciling(const std::string& scanID, std::int64_t discoveredFiles,
                                    std::int64_t discoveredBytes);
    // State "failed" with the reason; presence stays as it is. A volume whose last scan it
    // was names its newest completed scan again (none when it has none).
    void markArchiveScanFailed(const std::string& scanID, const std::string& errorMessage);
    // State "completed" with the counts, the volume's completion time (when this scan is
    // still its last), and the audit row "local_archive_reconciled". An unknown scan
    // changes nothing.
    void completeArchiveScan(Tx& tx, const std::string& scanID, std::int64_t hashedFiles,
                             std::int64_t matchedCloudFiles);
    // Start-up, one transaction: scans still indexing or reconciling become "interrupted"
    // (kInterruptedArchiveScanMessage), and a volume whose last scan is interrupted or failed
    // points at its newest completed scan (NULL when it has none). Presence is left as it is.
    void recoverInterruptedArchiveScans();
    // Throws StoreError::execute(kUnknownArchiveScanMessage + id) for an unknown scan.
    std::string archiveScanVolumeUUID(const std::string& scanID);
    // Present unhashed files of the volume in byte order of their path; the limit is clamped
    // to 1...1000. No cursor: hashing a file takes it out of the set.
    std::vector<UnhashedLocalFile> loadUnhashedArchiveFiles(const std::string& volumeUUID, std::int64_t limit);
    // Every present indexed file on every volume, each with its volume.
    std::vector<LocalArchiveFileRow> loadPresentArchiveFiles();
    // A copy of a folder on the volume went to the Trash: the volume's files at or below
    // `folderPath` become absent (another volume's files under the same path, from another
    // disk mounted at the same folder, stay as they are), audited "duplicate_copy_trashed".
    // One transaction. The path is compared exactly on a volume whose file system tells case
    // apart, and with the case of ASCII letters ignored (every other character literal) where
    // it folds case (foldsCaseExpression).
    void recordDuplicateCopyTrashed(const std::string& volumeUUID, const std::string& folderPath);
    // Whether the volume's file system folds the case of names, as learned on the mounted
    // volume; nullopt while not learned (or the volume is unknown).
    std::optional<bool> volumeFoldsCase(const std::string& volumeUUID);
    // Keeps what was learned with the volume's facts; an unknown volume changes nothing.
    void recordVolumeFoldsCase(const std::string& volumeUUID, bool foldsCase);
    // SQL true when the volume named by the SQL expression `volume` folds case: as learned,
    // else by its file system type (vfat, msdos, exfat and hfsplus fold case), else false.
    static std::string foldsCaseExpression(std::string_view volume);
    // Indexes a download verified at `absolutePath` below `rootPath` on a registered volume
    // under the volume's pseudo-scan "app-verified:<uuid>". A negative size means unknown:
    // size and modification time are then read from the file (one lstat); a symbolic link,
    // another kind of item or a failed read is not indexed. An unregistered volume or a
    // path outside the root is not indexed either; none of these is an error. A path
    // holding a NUL byte throws std::invalid_argument and nothing is read or written.
    void indexVerifiedArchiveFile(const std::string& volumeUUID, const std::string& rootPath,
                                  const std::string& absolutePath, double modificationTime, std::int64_t size,
                                  const std::string& contentHash);
    // A content hash computed for an indexed file, stored with the size and modification
    // time it was computed for, only while the present row still has exactly those (a file
    // re-indexed meanwhile keeps its row as the scan left it). Own transaction.
    void recordArchiveFileHash(const std::string& volumeUUID, const std::string& absolutePath, std::int64_t size,
                               double modificationTime, const std::string& contentHash);

    // ---- Matching disk files to cloud files (SQLiteStore+Matching.cpp) ------------------
    // A proving match of a cloud file: a local_cloud_matches row with the file's current
    // content hash and size whose disk file is present. Name and size only make a candidate.
    // With a jobs' volume the candidates are the included files of the jobs on that volume
    // (verified or not); without one, every unverified file.
    std::int64_t countReconciliationCandidates(const std::optional<std::string>& jobsVolumeUUID);
    // Files of the jobs on `jobsVolumeUUID` with a present file of equal size and exactly
    // equal name on `scannedVolumeUUID`: (files, bytes).
    std::pair<std::int64_t, std::int64_t> countNameSizeMatches(const std::string& scannedVolumeUUID,
                                                               const std::string& jobsVolumeUUID);
    // Candidates by file id after `afterFileID`; limit clamped to 1...1000. The destination
    // root is the given one, else the job's, its profile's, its legacy destination's, else the
    // track's first enabled profile's.
    std::vector<LocalFileCandidate> loadReconciliationCandidatesPage(const std::optional<std::string>& jobsVolumeUUID,
                                                                     const std::optional<std::string>& destinationRoot,
                                                                     const std::optional<std::string>& afterFileID,
                                                                     std::int64_t limit);
    // Candidates most urgently needed first (files of active jobs, of other jobs, of no job;
    // then priority, queue position, job id, file id); once per job; limit 1...20000.
    std::vector<LocalFileCandidate> loadReconciliationCandidatesByQueueOrder(
        const std::optional<std::string>& jobsVolumeUUID, const std::optional<std::string>& destinationRoot,
        std::int64_t limit);
    // Present files of the volume with that size and that name ignoring case, the one at
    // `expectedPath` first, then by path ignoring case.
    std::vector<LocalArchiveHashCandidate> findLocalFilesByNameAndSize(const std::string& volumeUUID,
                                                                       const std::string& fileName, std::int64_t size,
                                                                       const std::string& expectedPath);
    // Present files of the volume with that size, by path ignoring case.
    std::vector<LocalArchiveHashCandidate> findLocalFilesBySize(const std::string& volumeUUID, std::int64_t size);
    // Records that `disk` proves `candidate` (hash `contentHash`): with `markVerified` the
    // file becomes verified with `localStatus`; the match row is upserted; audited
    // "existing_local_file_verified_any_path".
    void markLocalFileVerifiedAnyPath(Tx& tx, bool markVerified, const LocalFileCandidate& candidate,
                                      const LocalArchiveHashCandidate& disk, const std::string& contentHash,
                                      const std::string& localStatus, const std::string& matchKind);
    // Verifies the track's included unverified files that have a proving match on the
    // volume of the track's destination profile (one transaction, audited), then refreshes
    // the jobs of that volume (a second one: when it fails, the files stay verified).
    // Returns the number adopted; 0 without a profile identity.
    std::int64_t adoptFilesAlreadyOnDestination(MediaTrack track);
    // Job states, current files, remaining bytes and archived locations of every job on the
    // volume, from the verification state of their files.
    void refreshJobsAfterReconciliation(const std::string& volumeUUID);  // own transaction
    void refreshJobStatesForVolume(Tx& tx, const std::string& volumeUUID);
    // The same for only the jobs on the volume that hold one of `fileIDs` (the files a scan
    // has just matched): those jobs get what the whole refresh would write them, the others
    // nothing. Its cost follows those jobs, not the volume's. No ids, nothing to do.
    void refreshJobStatesOfFiles(Tx& tx, const std::string& volumeUUID, const std::vector<std::string>& fileIDs);
    // Verifies the track's files that have a proving match on a disk that no completed
    // replacement retired (current files of active or waiting jobs left alone), then updates
    // their jobs and archived locations; audited. Returns the number of files restored.
    std::int64_t restoreVerifiedStateFromArchiveIndex(Tx& tx, MediaTrack track);
    // A differing file blocks the cloud file's place: local status "conflict_review"; with
    // `exclude` the file also leaves the queue (kLocalConflictExclusionReason).
    void markLocalFileConflict(const std::string& fileID, std::optional<std::int64_t> localSize,
                               std::optional<double> localModificationTime,
                               const std::optional<std::string>& localHash, bool exclude);
    void markLocalFileConflict(Tx& tx, const std::string& fileID, std::optional<std::int64_t> localSize,
                               std::optional<double> localModificationTime,
                               const std::optional<std::string>& localHash, bool exclude);

    // ---- Revalidation, archived locations, reconnect, forgetting (SQLiteStore+Revalidation.cpp)
    // The track's verified included files by id after `afterFileID` (limit 1...1000), each
    // with the place to look: its recorded duplicate path, else the disk of its newest match
    // when that differs from the job's, else the expected archive path on the job's disk.
    // Current files of active or waiting jobs are left out.
    std::vector<LocalVerificationReference> loadVerifiedFilesForRevalidation(
        MediaTrack track, const std::optional<std::string>& afterFileID, std::int64_t limit);
    void recordRevalidationChanges(std::int64_t checkedFiles, std::int64_t missingFiles, std::int64_t changedFiles);
    void recordRevalidationWithheld(std::int64_t withheldFiles, const std::vector<std::string>& volumeUUIDs);
    std::vector<ProjectArchiveLocation> loadProjectArchiveLocations();
    // Jobs of the volume waiting for a new disk go back to the queue, each with a history
    // row, and the requeue is audited; one transaction. Returns how many (0: nothing written).
    std::int64_t requeueJobsForReconnectedVolume(const std::string& volumeUUID);
    std::vector<ArchiveCatalogIndexRow> loadPresentArchiveFileLocations();
    // The same rows handed one at a time to `visit` (which may take the row's texts), in the
    // same order, so that a caller keeps no copy of them all; the store is busy meanwhile.
    void visitPresentArchiveFileLocations(const std::function<void(ArchiveCatalogIndexRow&)>& visit);
    // Deletes the volume's matches, indexed files, archived locations and scans (except the
    // scans a replacement names), clears its last scan and audits; the volume row and its
    // sticker stay. `files` and `bytes` are the caller's count for the audit row.
    void forgetArchiveVolumeContents(Tx& tx, const std::string& volumeUUID, std::int64_t files, std::int64_t bytes);
    // Nothing lies where the file is expected: a "verified" row goes back to "discovered"
    // (verified_rev and verified_at cleared, other states stay), the local facts are cleared
    // and the local status becomes "needs_download". A row already in that shape is not
    // written again. Returns whether the row changed.
    bool revokeLocalVerification(Tx& tx, const std::string& fileID);

    // ---- Volume path rebasing (SQLiteStore+PathRebase.cpp) -----------------------------
    // Moves every stored path of the volume at or under `oldMountPath` to the same place
    // under `newMountPath` (one trailing "/" of each ignored; comparison exact and
    // case-sensitive), renames the volume after the new path's last component and audits,
    // in one transaction. Where an indexed file or match already exists at the new path (a
    // scan there came first) that newer row stays and the old one goes. Empty or equal paths
    // do nothing.
    void rebaseVolumePaths(const std::string& volumeUUID, const std::string& oldMountPath,
                           const std::string& newMountPath);
    void rewriteVolumePathPrefix(Tx& tx, const std::string& volumeUUID, const std::string& oldMountPath,
                                 const std::string& newMountPath);
    // SQL of the prefix rule over a constant column name, with the named parameters :old and
    // :new: (col=:old OR substr(col,1,length(:old)+1)=:old||'/'), and the rebased value.
    static std::string pathPrefixPredicate(std::string_view column);
    static std::string pathPrefixReplacementExpression(std::string_view column);

    // ---- Catalog service: content indexing, revalidation resets (SQLiteStore+DiskScans.cpp)
    // Present unhashed files of the volume whose path sorts after `afterPath` (byte order;
    // "" = from the start), in that order; limit clamped to 1...1000. A file that cannot be
    // hashed stays unhashed, so a pass pages on with the last path it was given.
    std::vector<UnhashedLocalFile> loadUnhashedArchiveFilesAfter(const std::string& volumeUUID,
                                                                 const std::string& afterPath, std::int64_t limit);
    // Hashes computed during scan `scanID`, one transaction: each stored for its file only
    // while the present row still has the size and modification time it was computed for;
    // the scan's hashed_files grows by the number of hashes given. An empty list does nothing.
    void recordScannedFileHashes(const std::string& scanID, const std::string& volumeUUID,
                                 const std::vector<ScannedFileHash>& hashes);
    // Every verified job (any track) with an included unverified file is queued again with
    // its remaining bytes recomputed and the recovery decision 'verified_local_file_missing'.
    // One statement; returns the jobs changed.
    std::int64_t requeueVerifiedJobsWithUnverifiedFiles();
    // The disk copy of a verified file was hashed again and still holds the cloud content:
    // its new modification time becomes the recorded one (a file no longer verified is left
    // alone). One statement.
    void recordVerifiedLocalModificationTime(const std::string& fileID, double modificationTime);
    // Another copy on the same volume proves a verified file again: the file becomes
    // verified from `copyPath` (local status 'already_present_verified') with the audit row
    // "existing_local_file_verified" (reason background_revalidation_same_volume_content_hash).
    // One transaction.
    void reverifyFromSameVolumeCopy(const std::string& fileID, const std::string& revision, std::int64_t size,
                                    double localModificationTime, const std::string& contentHash,
                                    const std::string& copyPath);

protected:
    ArchiveIndexStore() = default;

    // Bodies (the lock is held by the caller); other topics reach them through the whole
    // store.
    // ==== Archive index (bodies; lock held) =============================================
    // Where a verified file at `absolutePath` lies below `rootPath` (its trailing "/"
    // dropped); nullopt outside the root.
    struct VerifiedArchivePlace {
        std::string root;
        std::string relativePath;
        std::string topLevelFolder;
        std::string fileName;
    };
    static std::optional<VerifiedArchivePlace> verifiedArchivePlace(const std::string& rootPath,
                                                                    const std::string& absolutePath);
    bool isArchiveVolumeRegisteredLocked(const std::string& volumeUUID);
    // indexVerifiedArchiveFile's rows of a file of known size on a registered volume, in the
    // caller's transaction (a path outside the root writes nothing; a NUL byte throws).
    void writeVerifiedArchiveFileLocked(const std::string& volumeUUID, const std::string& rootPath,
                                        const std::string& absolutePath, double modificationTime, std::int64_t size,
                                        const std::string& contentHash);
    // A cloud file downloaded and verified at `absolutePath`, its indexed copy: the proven
    // match of the two at the expected path, written only while that indexed row exists (in
    // the caller's transaction).
    void writeDownloadMatchLocked(const std::string& volumeUUID, const std::string& absolutePath,
                                  const std::string& cloudFileID, const std::string& contentHash, std::int64_t size);
    std::string archiveScanVolumeUUIDLocked(const std::string& scanID);
    // The volume's write counter (index_writes) moved on by one.
    void countIndexWriteLocked(const std::string& volumeUUID);
    // The scan's walk ended (walked_at_write), one write of its volume.
    void endScanWalkLocked(const std::string& scanID, const std::string& volumeUUID);
    void refreshJobStatesForVolumeLocked(const std::string& volumeUUID,
                                         const std::optional<std::string>& fileIDsJSON = std::nullopt);
    std::int64_t markFilesAlreadyOnDestinationVerifiedLocked(MediaTrack track, const std::string& profileID,
                                                             const std::string& volumeUUID);
    void markLocalFileConflictLocked(const std::string& fileID, std::optional<std::int64_t> localSize,
                                     std::optional<double> localModificationTime,
                                     const std::optional<std::string>& localHash, bool exclude);
    // Columns 0...12 of a candidate row in LocalFileCandidate's field order.
    static LocalFileCandidate decodeLocalFileCandidateRow(const Statement& row);
    // Reads columns 0...5 of every row as a candidate (volume, path, name, size, time, hash).
    std::vector<LocalArchiveHashCandidate> queryLocalFileCandidates(Statement& statement);
    std::vector<LocalFileCandidate> loadReconciliationCandidatesLocked(bool byQueueOrder,
                                                                       const std::optional<std::string>& jobsVolumeUUID,
                                                                       const std::optional<std::string>& destinationRoot,
                                                                       const std::optional<std::string>& afterFileID,
                                                                       std::int64_t limit);
};

}  // namespace vandrel
