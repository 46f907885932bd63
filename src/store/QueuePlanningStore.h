#pragma once
// QueuePlanningStore: the operations of SQLiteStore on archive volumes, destination profiles
// and queue planning.
// SQLiteStore inherits them; callers spell them store.name(...) and SQLiteStore::name.
// They share the store's one connection and lock (store/StoreCore.h): every public
// operation takes the lock for its whole run, and the bodies below assume it is held.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/ArchiveVolume.h"
#include "model/CapacityForecast.h"
#include "model/DestinationIdentity.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "model/UpdateRecords.h"
#include "store/InventoryRow.h"
#include "store/JobFileSums.h"
#include "store/QueuePlanRecords.h"
#include "store/ReadStamp.h"
#include "store/Statement.h"
#include "store/StoreCore.h"
#include "store/StoreError.h"
#include "support/Cancel.h"
#include "support/Time.h"

namespace vandrel {

class QueuePlanningStore : public virtual StoreCore {
public:
    // ==== Archive volumes, destination profiles and queue planning ====================
    // Operations that take a Tx& are bodies: they run inside the transaction of the caller
    // (store.inImmediateTransaction([&](Tx& tx) { store.snapshotJobFiles(tx, ...); })) and
    // open none of their own. Their standalone forms, where there is one, open their own.

    // ---- Archive volumes and sticker numbers (SQLiteStore+Volumes.cpp) ----------------
    std::vector<ArchiveVolumeSnapshot> loadArchiveVolumes();
    // `limit` is clamped to 1...10000 (callers pass 2000).
    std::vector<ArchiveFolderSnapshot> loadArchiveTopLevelFolders(std::int64_t limit);
    std::vector<ArchiveCatalogRoot> loadArchiveVolumeRoots(const std::string& volumeUUID);
    // The direct children of `folderPath` ("" for the root itself) under a scanned root:
    // folders first, then files, each by name ignoring case.
    std::vector<ArchiveCatalogEntry> loadArchiveFolderListing(const std::string& volumeUUID,
                                                              const std::string& rootPath,
                                                              const std::string& folderPath);
    // Stores the trimmed text as typed (NULL when absent or blank); no audit row.
    void setVolumeStickerNumber(const std::string& volumeUUID, const std::optional<std::string>& sticker);
    // The smallest sticker number (from 1) that no disk holds locally or in the catalog, "%02d".
    std::string nextFreeStickerNumber();
    // The catalog's trimmed sticker of the volume; nothing when it has none.
    std::optional<std::string> catalogStickerNumber(const std::string& volumeUUID);
    // Gives a registered disk that serves an enabled destination profile a sticker once:
    // the catalog's when it has one, else the next free number with the track word.
    void ensureVolumeStickerNumber(const std::string& volumeUUID);
    void ensureVolumeStickerNumber(Tx& tx, const std::string& volumeUUID);
    // Creates the local row of a volume from its catalog row; true when a row was created.
    bool adoptArchiveVolumeFromCatalog(const std::string& volumeUUID, const std::string& mountPath);
    bool adoptArchiveVolumeFromCatalog(Tx& tx, const std::string& volumeUUID, const std::string& mountPath);
    // Makes sure the identity's volume has a row (adopted from the catalog when it knows the
    // disk); an existing row is never changed.
    void registerArchiveVolume(const DestinationIdentity& identity);
    void registerArchiveVolume(Tx& tx, const DestinationIdentity& identity);
    // Start-up: registers the volumes of the enabled, configured profiles and ensures their
    // stickers (from schema version 11 on).
    void registerConfiguredArchiveVolumes();
    // The register's mount path, else a destination profile's expected mount point.
    std::optional<std::string> knownMountPath(const std::string& volumeUUID);

    // ---- Destination profiles and legacy destinations (SQLiteStore+Profiles.cpp) ------
    std::optional<DestinationProfile> loadDestinationProfile(MediaTrack track);
    std::vector<DestinationProfile> loadDestinationProfiles();  // photo first
    // Upserts the profile, its `destinations` mirror row (with an identity), registers its
    // volume and ensures its sticker (schema version 11 on), and audits the save, all in
    // one transaction. Before schema version 10 only a video profile with an identity is
    // kept, as the legacy destination.
    void saveDestinationProfile(const DestinationProfile& profile);
    void saveDestinationProfile(Tx& tx, const DestinationProfile& profile);
    void upsertDestinationRow(Tx& tx, const std::string& id, const DestinationIdentity& identity);
    // The single-destination form: the `destinations` row keyed by the volume UUID (its first
    // destination path is kept), then the default video profile with this identity.
    void saveDestination(const DestinationIdentity& identity);
    // The video profile's identity (enabled or not), else the newest legacy destination.
    std::optional<DestinationIdentity> loadDestination();
    std::optional<DestinationIdentity> loadLatestLegacyDestination();
    KnownDestinationRoots knownDestinationRoots(const std::string& volumeUUID);
    // Replaces the bookmark of the profiles, mirror rows and job snapshots of one root.
    void refreshSecurityBookmark(const std::string& volumeUUID, const std::string& destinationRoot,
                                 const Bytes& bookmark);
    // Column 0 of every row of a constant one-column SELECT, NULLs skipped.
    std::vector<std::string> queryTextColumn(std::string_view sql);
    // (column 0, NULL as "") and optional column 1 of every row of a constant SELECT.
    std::vector<std::pair<std::string, std::optional<std::string>>> queryTextPairs(std::string_view sql);

    // ---- Queue preview and job creation (SQLiteStore+QueuePlan.cpp) -------------------
    // Throws QueuePreparationError (inventoryNotComplete, destinationMissing) or StoreError.
    // With `store` the summary becomes the "queue_preview" setting and is audited.
    QueuePreparationSummary prepareQueuePreview(bool store);
    // Decoding errors of a stored preview are thrown.
    std::optional<QueuePreparationSummary> loadQueuePreview();
    // One job per eligible (project, track), in one transaction; returns the number of
    // pairs. Throws QueuePreparationError (previewMissing, destinationMissing) or StoreError.
    // `cancel` is checked before the transaction, between its long steps and last just
    // before it commits: a stop requested until then throws CancelledError with nothing
    // written (jobs, snapshots, history, audit and the stored preview as they were).
    // `programTracks` set: a confirmation the program makes by itself (a disk it assigned):
    // only the pairs of those tracks become jobs, none is no error (0, nothing written), and
    // the audit row names the actor "system"; unset, the manager's, with every pair.
    std::int64_t confirmQueuePreview(const CancelToken& cancel = {},
                                     const std::optional<std::set<MediaTrack>>& programTracks = std::nullopt);
    // Test hook: runs inside the confirmation's transaction after all its writes, before the
    // last check of its token (an empty hook removes it).
    void setConfirmationHookForTesting(std::function<void()> hook);
    // Set-wise over the pairs (a temporary table for the body's duration): the job rows, their
    // history rows, then the snapshots of all jobs that have not started (rebuilt) and of
    // the others (extended), each as snapshotJobFiles would make them one job at a time.
    // The parents of the rows it writes are checked set-wise before it returns ("FOREIGN KEY
    // constraint failed", as SQLite's own check), so that it can run with that check off.
    // `cancel` is checked between the steps (CancelledError; the caller rolls back).
    void insertJobsFromPreview(Tx& tx, const std::vector<std::pair<std::string, MediaTrack>>& pairs,
                               const CancelToken& cancel = {});
    void snapshotJobFiles(Tx& tx, const std::string& jobID, const std::string& projectID, MediaTrack track);
    // Jobs exist, the stored acceptance report passed (an unreadable report does not), and
    // the manager's confirmation is audited without auto-start or cloud mutation.
    bool isQueueStartAuthorized();
    // The older path (self-test): video jobs on the newest legacy destination, oldest first.
    // Throws QueuePreparationError::destinationMissing when no legacy destination exists.
    void enqueueProjectsOldestFirst(const std::vector<InventoryRow>& rows);
    void insertJobsOldestFirst(Tx& tx, const std::vector<InventoryRow>& rows);
    // Recomputes which local (project, track) the company catalog already holds on a
    // disk that is not retired. Own transaction.
    void refreshCatalogCoveredProjects();
    void writeCatalogCoveredProjects(Tx& tx, const std::vector<CatalogCoveredProject>& rows);

    // ---- Queue order, capacity and track settings (SQLiteStore+QueueOrder.cpp) --------
    bool isQueueOrderPinned(MediaTrack track);
    void setQueueOrderPinned(MediaTrack track, bool pinned);
    // Renumbers the track's waiting jobs unless the track is pinned. Own transaction.
    void refreshAutomaticQueueOrder(MediaTrack track);
    void renumberQueueAutomatically(Tx& tx, MediaTrack track);
    // Numbers the listed jobs of the track after its active jobs, pins the track, audits.
    void applyManualQueueOrder(Tx& tx, MediaTrack track, const std::vector<std::string>& jobIDs);
    // True (and recorded as sent) when the notice was not sent within `cooldownSeconds`.
    bool claimCapacityNotification(MediaTrack track, const std::string& eventType,
                                   const std::optional<std::string>& projectID, const std::string& message,
                                   double cooldownSeconds, SystemTime now);
    // Moves the chosen waiting candidates ahead of the other waiting ones and pins the track.
    void confirmCapacityFill(MediaTrack track, const std::vector<std::string>& candidateIDs);
    std::optional<JobCapacitySnapshot> loadJobCapacitySnapshot(const std::string& jobID);
    // The same snapshot for a job that has not started; nullopt for a started job (looked
    // up by its own row, without summing its files) and for a missing one.
    std::optional<JobCapacitySnapshot> loadUnstartedJobCapacitySnapshot(const std::string& jobID);
    std::vector<ProjectCapacityCandidate> loadProjectCapacityCandidates(MediaTrack track);
    std::optional<MediaTrack> loadJobMediaTrack(const std::string& jobID);
    TrackSettingsSnapshot loadTrackSettings(MediaTrack track);
    // A switch given as nullopt keeps its stored value.
    void saveTrackSettings(MediaTrack track, std::optional<bool> continuousEnabled,
                           std::optional<bool> autoResumeEnabled, std::optional<bool> paused);
    // The track's unfinished jobs grouped by their volume and root (unknown volumes skipped),
    // most jobs first, then by volume and root. A movable job has not started while none of
    // its included files is verified, their durable bytes add up to nothing and none has a
    // queued chunk with bytes; whether a file is verified comes from the snapshots' kept
    // figures (store/JobFileSumsCache.h: after a commit only jobs whose mark moved are summed).
    std::vector<QueueVolumeBinding> loadTrackJobsByVolume(MediaTrack track);
    // Moves the not-started jobs onto the track's current profile; the number moved.
    std::int64_t retargetTrackQueueToProfile(MediaTrack track);
    // Saves `profile` and moves the track's not-started jobs onto it, in one transaction.
    // Throws MultiDestinationError (retargetRequiresManagerConfirmation,
    // destinationNotConfigured) or StoreError.
    DestinationRetargetResult retargetTrackQueue(MediaTrack track, const DestinationProfile& profile,
                                                 bool managerConfirmed);
    // Moves the listed jobs (still queued, waiting for a new disk or short of space) onto the
    // saved profile and audits the retarget. The JSON texts are arrays of job ids.
    void applyJobRetarget(Tx& tx, const std::vector<std::string>& movableJobIDs, const DestinationProfile& profile,
                          MediaTrack track, const std::optional<DestinationProfile>& previousProfile,
                          const std::string& movableJobIDsJSON, const std::string& blockedJobIDsJSON);

    // ---- Queue upkeep after inventories (SQLiteStore+QueueUpkeep.cpp) ------------------
    // The included, unverified files of the track in mapped projects the catalog does not
    // hold that no included job file of a job of their track lists. Kept from the previous
    // read while nothing was committed (ReadStamp) or the unlisted files' change mark
    // (store/JobChanges.h) holds on the same opening of the connection; inside a
    // transaction read and not kept.
    UnqueuedBacklog loadUnqueuedBacklog(MediaTrack track);
    // Test hook: how many times the backlog was read from the files.
    std::int64_t unqueuedBacklogReadsForTesting();
    // Verified jobs with an unverified included file go back to "queued". Own transaction.
    std::int64_t requeueProjectsWithNewFiles();
    SourceAvailabilityResult releaseMissingSourceFiles();
    SourceAvailabilityResult applySourceAvailability(Tx& tx);

protected:
    QueuePlanningStore() = default;

    // Bodies (the lock is held by the caller); other topics reach them through the whole
    // store.
    // ==== Archive volumes, destination profiles and queue planning (bodies) ===========
    // The lock is held by the caller.
    std::vector<ArchiveVolumeSnapshot> loadArchiveVolumesLocked();
    std::string nextFreeStickerNumberLocked();
    std::optional<std::string> catalogStickerNumberLocked(const std::string& volumeUUID);
    void ensureVolumeStickerNumberLocked(const std::string& volumeUUID);
    bool adoptArchiveVolumeFromCatalogLocked(const std::string& volumeUUID, const std::string& mountPath);
    void insertArchiveVolumeLocked(const DestinationIdentity& identity);
    void registerArchiveVolumeLocked(const DestinationIdentity& identity);  // own transaction
    static DestinationProfile decodeDestinationProfileRow(const Statement& row);
    std::optional<DestinationProfile> loadDestinationProfileLocked(MediaTrack track);
    std::optional<DestinationIdentity> loadLatestLegacyDestinationLocked();
    void saveDestinationProfileLocked(const DestinationProfile& profile);  // inside a transaction
    void upsertDestinationRowLocked(const std::string& id, const DestinationIdentity& identity);
    void insertLegacyDestinationLocked(const DestinationIdentity& identity);
    std::vector<std::string> textColumnLocked(Statement& statement);
    bool isQueueOrderPinnedLocked(MediaTrack track);
    void setQueueOrderPinnedLocked(MediaTrack track, bool pinned);
    // With `knownSums` (job id -> the figures of its files, read in this operation) and
    // `knownDurable` (the durable bytes of jobs read with them) the candidates take their
    // figures from there; a candidate missing from `knownSums` (its job changed state in
    // between) makes them read their own.
    std::vector<ProjectCapacityCandidate> loadProjectCapacityCandidatesLocked(
        MediaTrack track,
        const std::unordered_map<std::string, store_detail::JobFileSums>* knownSums = nullptr,
        const std::unordered_map<std::string, store_detail::DurableBytes>* knownDurable = nullptr);
    std::optional<JobCapacitySnapshot> loadJobCapacitySnapshotLocked(const std::string& jobID);
    TrackSettingsSnapshot loadTrackSettingsLocked(MediaTrack track);
    // The two halves of the snapshots of insertJobsFromPreview, over temp.confirmed_pairs.
    void rebuildConfirmedSnapshots(Tx& tx);
    void extendConfirmedSnapshots(Tx& tx);
    std::vector<QueueVolumeBinding> loadTrackJobsByVolumeLocked(MediaTrack track);
    DestinationRetargetResult retargetTrackQueueLocked(MediaTrack track, const DestinationProfile& profile,
                                                       bool managerConfirmed);

private:
    std::function<void()> confirmationHook_;  // test hook; empty in use
    struct KeptBacklog {
        ReadStamp stamp;
        std::int64_t change = 0;  // the unlisted files' change mark it was read after
        UnqueuedBacklog backlog;
    };
    std::map<MediaTrack, std::optional<KeptBacklog>> keptBacklogs_;
    std::int64_t backlogReads_ = 0;
    UnqueuedBacklog readUnqueuedBacklogLocked(MediaTrack track);
};

}  // namespace vandrel
