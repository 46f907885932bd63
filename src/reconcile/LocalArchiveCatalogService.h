#pragma once
// LocalArchiveCatalogService keeps the archive disks and the database in agreement: it
// recognises a cloud file that already lies on its disk by size and content hash (never
// by name and size alone), so that it is never downloaded twice.
//
// One instance serves one engine operation and is dropped after it: its fields are set at
// construction and never change, it keeps nothing between operations (what it learns lives
// in the database) and it has no lock of its own. Two instances may run side by side
// against the same store; the store serialises their statements. Operations block the
// calling thread: store work runs as the store's own calls, and the content hash of a disk
// file is computed on the caller's thread while no lock is held, asking `shouldStopHashing`
// before every 4 MiB block.
//
// Every failure ends an operation by throwing: LocalArchiveCatalogError from the root
// check, StoreError from the store, CancelledError when `shouldStopHashing` stops a hash,
// FileSystemError when the file layer cannot read what the operation needs. What was
// written before the failure stays.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/MediaTrack.h"
#include "model/TransferContracts.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileAttributes.h"
#include "platform/VolumeInfo.h"
#include "reconcile/DiskScanRecords.h"
#include "reconcile/LocalArchiveCatalogError.h"
#include "store/SQLiteStore.h"
#include "support/Cancel.h"
#include "support/Clock.h"
#include "transfer/ContentHasher.h"

namespace vandrel {

// Where the proving copy of a matched cloud file lies: at the path where the file is
// expected, or elsewhere on the same volume. Kinds of local_cloud_matches, with the local
// status each gives the file.
inline constexpr std::string_view kExpectedPathMatchKind = "expected_path";
inline constexpr std::string_view kSameVolumeContentHashMatchKind = "same_volume_content_hash";
inline constexpr std::string_view kAlreadyPresentVerifiedStatus = "already_present_verified";
inline constexpr std::string_view kAlreadyPresentElsewhereVerifiedStatus = "already_present_elsewhere_verified";

// Files ending so are leftovers of transfers, never archive files.
bool isTransferLeftover(std::string_view path);

// Whether a disk path names the place where a file is expected: "." and ".." resolved, then
// compared under Unicode canonical equivalence (composed and decomposed forms are equal,
// letter case counts).
bool isSameArchivePlace(const std::string& diskPath, const std::filesystem::path& expectedURL);

// The match kind and local status recorded for a copy at, or away from, the expected path.
struct MatchPlaceRecord {
    std::string kind;
    std::string status;
};
MatchPlaceRecord matchPlaceRecord(bool atExpectedPath);

class ScanHasher;

class LocalArchiveCatalogService {
public:
    // The UUIDs of the volumes mounted at the moment of the call; callable from any thread.
    using MountedVolumeUUIDs = std::function<std::set<std::string>()>;

    // At most this many fallback candidates (same size, another name) are hashed; with more
    // of them lacking a valid stored hash, only stored hashes are compared.
    static constexpr int kMaximumHashedFallbackCandidates = 3;

    // `store`: the engine's read-write store. `files` and `volumes`: the file layer (item
    // attributes; volume values of a path). `mountedVolumeUUIDs`: normally
    // systemMountedVolumeUUIDs(). `shouldStopHashing`: true stops a running hash; empty
    // never stops. `clock`: paces the progress of a full scan. `folderReads`: how the full
    // scan opens and lists folders (the walk's, the system's own by default). All must
    // outlive the service.
    LocalArchiveCatalogService(SQLiteStore& store, const platform::FileAttributeReader& files,
                               platform::VolumeInfo& volumes, MountedVolumeUUIDs mountedVolumeUUIDs,
                               HashStopPredicate shouldStopHashing, std::shared_ptr<Clock> clock = Clock::system(),
                               platform::FolderReads folderReads = {});
    virtual ~LocalArchiveCatalogService() = default;
    LocalArchiveCatalogService(const LocalArchiveCatalogService&) = delete;
    LocalArchiveCatalogService& operator=(const LocalArchiveCatalogService&) = delete;

    // platform::mountedVolumeUUIDs of the running system, as a provider.
    static MountedVolumeUUIDs systemMountedVolumeUUIDs();

    // The check that revalidation, the quick check and the full scan run on their root,
    // once, in this order: the root must exist (destinationMissing with the path); its
    // attributes and volume values are read (a failed read is thrown unchanged); it must be
    // a folder itself, not a link to one (scanUnavailable with the path); its volume UUID
    // must equal `expectedVolumeUUID` exactly, letter case included (wrongVolume with the
    // UUID found, or none).
    void checkDestinationRoot(const std::filesystem::path& root, const std::string& expectedVolumeUUID) const;
    // A folder of the disk to scan that is there but cannot be opened (a failing disk's EIO,
    // a folder not ours to read) is no missing folder: scanUnavailable with the system's
    // message. A missing folder, or one that is no folder, passes: the root checks say which.
    static void requireOpenableFolder(const std::filesystem::path& folder, const platform::FolderReads& reads);

    // Whether a copy of the transfer's cloud file lies on its destination volume; when one
    // does, the file is recorded verified from it (so it is never downloaded) and true is
    // returned, after the job states of the volume were refreshed when `refreshJobStates`.
    //
    // Candidates are the present indexed files of the volume with the cloud file's size:
    // those named like `expectedURL`'s last component (ASCII case ignored; the one at
    // `expectedURL` first), else, only when there is none, those of any name. Candidates
    // with a stored hash still valid for their indexed size and time are tried first
    // (reading no file); a candidate without one is hashed only when it is named, or when
    // at most three fallback candidates lack one. A candidate whose file is no longer a
    // regular file of its indexed size and modification time (exact) is skipped. Each
    // computed hash is stored for its file (a failure to store it is ignored), match or
    // not. The first match ends the search: kind "expected_path" when it lies at
    // `expectedURL` (standard forms canonically equal), else "same_volume_content_hash".
    // The match is one transaction, the job-state refresh a second one: when the refresh
    // fails the match stays recorded and the failure is thrown.
    virtual bool hashAndMatchCandidates(const PendingTransfer& transfer, const std::filesystem::path& expectedURL,
                                        bool refreshJobStates);

    // ==== Disk-wide operations ========================================================
    // Times read from a disk are compared with indexed ones within these windows: the quick
    // check and a cached hash of another copy need the file's time closer than
    // kUnchangedTimeWindow to the indexed one; the revalidation hashes a file whose time
    // moved by more than it; the content indexing skips a file whose time moved by it or more.
    static constexpr double kUnchangedTimeWindow = 0.001;

    // ---- Revalidation (LocalArchiveCatalogService+Revalidation.cpp) -------------------
    // The light revalidation of a track's verified files. With both `destinationRoot` and
    // `expectedVolumeUUID`, the root check runs first. The mounted volumes and their mount
    // paths are read once. Pages of `pageSize` (1...1000) by file id; per file (cancellation
    // checked first): a transfer leftover is skipped; a file on an unmounted volume only
    // counts offline; otherwise it is checked (rebased onto its volume's mount path): not a
    // regular file there = missing, another size = changed, a modification time more than
    // kUnchangedTimeWindow from the recorded one = hashed (the cloud hash: fine, and the new
    // time is recorded; another: changed). A missing or changed file that
    // reverifyArchivedFile finds again is fine; the others are problems. After the listing,
    // a volume with at least `withholdThreshold` problems making up at least half its checked
    // files is withheld (its problems only counted and audited); every other problem is
    // reset (revokeLocalVerification), then verified jobs with unverified files are queued
    // again and the changes audited. Nothing is reset before the listing ends: a failure or
    // cancellation during it resets nothing.
    virtual LocalArchiveRevalidationSummary revalidateArchivedFiles(
        MediaTrack track, int pageSize, const std::optional<std::filesystem::path>& destinationRoot,
        const std::optional<std::string>& expectedVolumeUUID, bool hashUnhashedCandidates, int withholdThreshold,
        const CancelToken& cancel = {});
    // Another copy of a verified file on its volume: present indexed files of its name and
    // size (the known path first), else of its size; the copy at the known path never counts;
    // the copy must still be a regular file of the expected size; its cached hash counts only
    // while its size and time still match the index (time within kUnchangedTimeWindow);
    // without one it is hashed only with `hashUnhashedCandidates`. The first copy with the
    // cloud hash verifies the file again (reverifyFromSameVolumeCopy) and gives true.
    virtual bool reverifyArchivedFile(const LocalVerificationReference& reference, bool hashUnhashedCandidates);

    // ---- Full scan (LocalArchiveCatalogService+FullScan.cpp, +ExpectedFileMatch.cpp) ----
    // One expected cloud file against the indexed files of the scanned volume: an empty
    // cloud hash matches nothing; candidates of the expected name and size (else, only when
    // there are none, of its size), ordered by folder-name key; a candidate without a valid
    // cached hash is hashed and its hash stored (with the scan's counter); the first whose
    // hash equals the cloud's is recorded (kind by place; with `replacementPreflight` the
    // file row keeps its state).
    virtual ExpectedFileMatchOutcome matchExpectedFile(const LocalFileCandidate& candidate,
                                                       const DestinationIdentity& identity, const std::string& scanID,
                                                       bool replacementPreflight);
    // The full scan of the archive volume below `root`: root check (destinationMissing,
    // scanUnavailable, wrongVolume; nothing written), a new scan row, the walk (regular
    // files only, no link followed, hidden entries and transfer leftovers left out) written
    // in batches of 500 each reported, the sweep of files not found (only once the walk
    // completed: a failed or cancelled walk marks the scan 'failed' and nothing absent),
    // then, with `hashContents`, the matching of the cloud candidates (queue order, then
    // pages of 500 by file id; job states repaired every 25 matches without a previous
    // volume) and, without a previous volume, the content indexing of unhashed files
    // (pages of 200 after the last path seen; stopped quietly by shouldStopHashing);
    // without `hashContents` only name-and-size matches are counted. An error after the
    // walk leaves the scan 'reconciling' (start-up marks it interrupted); what was
    // committed stays. `progress` may be empty; `cancel` is checked per walked entry, per
    // candidate of the paged pass and per content-indexed file.
    LocalArchiveReconciliationSummary scanArchiveVolume(const std::filesystem::path& root,
                                                        const DestinationIdentity& identity,
                                                        const std::optional<std::string>& previousVolumeUUID,
                                                        bool hashContents, const ScanProgressReporter& progress,
                                                        const CancelToken& cancel = {});

    // ---- Quick check (LocalArchiveCatalogService+QuickCheck.cpp) -----------------------
    // Every unverified cloud file whose copy lies on the volume of `identity` with a valid
    // cached hash equal to the cloud's, a regular file of its indexed size whose time is
    // within kUnchangedTimeWindow of the indexed one, is recorded verified (nothing is
    // hashed). Root: `destinationRoot`, else the identity's destination path (root check
    // first). Pages of 500 by file id, cancellation checked per file; the job states of the
    // volume are refreshed at the end. The first form reports every 50 files and at the total.
    LocalArchiveQuickCheckSummary quickCheckPendingFiles(const DestinationIdentity& identity,
                                                         const std::optional<std::filesystem::path>& destinationRoot,
                                                         const QuickCheckProgressReceiver& progressReceiver,
                                                         const CancelToken& cancel = {});
    LocalArchiveQuickCheckSummary quickCheckPendingFiles(const DestinationIdentity& identity,
                                                         const std::optional<std::filesystem::path>& destinationRoot,
                                                         const CancelToken& cancel = {});

protected:
    SQLiteStore& store() const { return store_; }
    const platform::FileAttributeReader& files() const { return files_; }
    platform::VolumeInfo& volumes() const { return volumes_; }
    const MountedVolumeUUIDs& mountedVolumeUUIDs() const { return mountedVolumeUUIDs_; }
    const HashStopPredicate& shouldStopHashing() const { return shouldStopHashing_; }

private:
    struct ScanRun;
    void indexVolume(ScanRun& run, const CancelToken& cancel);
    // A scan's hashing thread: each file checked with unchangedAttributes once it is open,
    // hashes stopped by a cancellation or by shouldStopHashing.
    std::unique_ptr<ScanHasher> newScanHasher(const CancelToken& cancel) const;
    void matchCloudCandidates(ScanRun& run, const CancelToken& cancel);
    void indexContents(ScanRun& run, const CancelToken& cancel);
    void report(const ScanRun& run, LocalArchiveScanProgress progress) const;
    // The attributes of the file at `path` while it is still a regular file of `size` whose
    // modification time lies closer than `window` to `modificationTime` (0: exactly equal);
    // nullopt otherwise, a failed read included.
    std::optional<platform::FileAttributes> unchangedRegularFile(const std::string& path, std::int64_t size,
                                                                 double modificationTime, double window) const;
    // The same test on attributes already read.
    static bool unchangedAttributes(const platform::FileAttributes& attributes, std::int64_t size,
                                    double modificationTime, double window);
    // Name candidates of the expected file, else (none of that name) size candidates.
    std::vector<LocalArchiveHashCandidate> copiesOf(const std::string& volumeUUID, const std::string& fileName,
                                                    std::int64_t size, const std::string& expectedPath) const;

    SQLiteStore& store_;
    const platform::FileAttributeReader& files_;
    platform::VolumeInfo& volumes_;
    const MountedVolumeUUIDs mountedVolumeUUIDs_;
    const HashStopPredicate shouldStopHashing_;
    const std::shared_ptr<Clock> clock_;
    const platform::FolderReads folderReads_;
};

}  // namespace vandrel
