#pragma once
// The view model's one path to the engine and its store. Each operation the model awaits is
// one virtual method here; every method blocks and is called on a worker thread (onWorker),
// never on the GUI thread. Reads that only feed displays go to the engine's display store
// (the read-only connection when there is one, else the read-write store), taken afresh
// for each read because a compaction replaces it; writes go to the read-write store, a
// multi-statement write in one immediate transaction.
//
// Errors are the engine's and the store's own (StoreError, cloud errors…), thrown
// unchanged. Tests subclass it (ScriptedCoreGateway) to record calls and fail on cue.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "acceptance/LiveDualVolumeAcceptance.h"
#include "app_model/CatalogSearchIndex.h"
#include "cloud/DualVolumeAcceptanceCredentialProvider.h"
#include "engine/VandrelCore.h"
#include "model/AcceptanceRecords.h"
#include "model/ArchiveVolume.h"
#include "model/CatalogRecords.h"
#include "model/MediaTrack.h"
#include "model/UpdateRecords.h"
#include "store/QueuePlanRecords.h"
#include "store/QueueSummaryRecords.h"
#include "support/Cancel.h"

namespace vandrel {

// What the display store had committed when read: the store (a compaction replaces it) and
// its connection's stamp (store/ReadStamp.h: commits of other connections and processes, its
// own writes, a reopened connection). Equal stamps mean the database is as it was; a reading
// taken before a read and equal afterwards proves the read still current. A stamp without a
// connection stamp (a transaction was open) equals none.
struct DisplayStamp {
    std::weak_ptr<SQLiteStore> store;
    std::optional<ReadStamp> read;
    bool sameAs(const DisplayStamp& other) const {
        return !store.expired() && !store.owner_before(other.store) && !other.store.owner_before(store) && read &&
               read == other.read;
    }
};

// A value read from the display store with the stamp taken just before the read.
template <class T>
struct StampedRead {
    DisplayStamp stamp;
    T value;
};

class CoreGateway {
public:
    explicit CoreGateway(std::shared_ptr<VandrelCore> core);
    virtual ~CoreGateway() = default;
    CoreGateway(const CoreGateway&) = delete;
    CoreGateway& operator=(const CoreGateway&) = delete;

    const std::shared_ptr<VandrelCore>& core() const { return core_; }

    // One application event (job "application", the database's current time, the reason or
    // NULL, details {"containsSecrets":false}) in its own immediate transaction on the
    // read-write store: BEGIN IMMEDIATE, insert, COMMIT; a failed insert or COMMIT rolls
    // back. Throws the store's error (a BEGIN refused past the busy time-out included).
    virtual void recordApplicationEvent(const std::string& event, const std::optional<std::string>& reason);
    // VandrelCore::fetchDropboxAccount.
    virtual DropboxAccountIdentity fetchDropboxAccount();
    // The track's unfinished jobs by destination volume and root (display store).
    virtual std::vector<QueueVolumeBinding> loadTrackJobsByVolume(MediaTrack track);
    // The direct children of a folder of the local catalog (display store).
    virtual std::vector<ArchiveCatalogEntry> loadArchiveFolderListing(const std::string& volumeUUID,
                                                                      const std::string& rootPath,
                                                                      const std::string& folderPath);
    // Whether the track's queue order was set by hand (read-write store: read right after the
    // order's own write).
    virtual bool isQueueOrderPinned(MediaTrack track);
    // The scanned roots of one volume (display store).
    virtual std::vector<ArchiveCatalogRoot> loadArchiveVolumeRoots(const std::string& volumeUUID);
    // VandrelCore::failedJobs, retryFailedJobs and uploadFileIndexes (none of them throws).
    virtual std::int64_t failedJobs();
    virtual void retryFailedJobs();
    virtual void uploadFileIndexes();
    // Whether the disk a physical acceptance waits for is back: a file system with the
    // status's expectedVolumeUUID is mounted at its expectedMountPoint (a mount folder left
    // behind by an unmount does not count), as the engine judges the detach.
    virtual bool isPhysicalAcceptanceDiskBack(const PhysicalAcceptanceStatus& status);
    // VandrelCore::completePhysicalAcceptance.
    virtual PhysicalAcceptanceStatus completePhysicalAcceptance();
    // The track's stored settings (read-write store: a pause just written counts).
    virtual TrackSettingsSnapshot loadTrackSettings(MediaTrack track);
    // The snapshots of both tracks' jobs in queue order (display store).
    virtual std::vector<QueueSnapshot> loadQueueSnapshots();
    // VandrelCore::persistPendingETAEstimates (never throws).
    virtual void persistPendingETAEstimates();
    // The queue as every reload reads it: loadQueueSnapshots, then persistPendingETAEstimates
    // (the estimates the display store computed while reading stored). Throws the read's
    // failure.
    std::vector<QueueSnapshot> loadQueueSnapshotsStoringEstimates();
    // VandrelCore::setAutoResume.
    virtual void setAutoResume(bool enabled);
    // The year-folder choice in app_settings (destination_year_grouping).
    virtual void saveDestinationYearGrouping(bool enabled);

    // Brings the store's schema up to date (StoreCore::migrate). The one call made on the GUI
    // thread: once, where the model opens the engine, as part of opening it, so that the
    // screens' reads before the start-up check find their tables.
    virtual void prepareDatabase();

    // ---- The start-up check, in the order it calls them --------------------------------
    // Engine operations of the same names (VandrelCore).
    virtual RecoverySummary startUp();
    virtual bool loadDropboxToken();
    virtual void refreshDropboxToken(bool force);
    // Store operations of the same names on the read-write store.
    virtual void registerConfiguredArchiveVolumes();
    virtual std::int64_t restoreDropboxCredentialFailures();
    // Display reads of the same names (display store). loadDestinationYearGrouping: off only
    // when a row says {"enabled":0}; loadInventoryConfigurationStale: a row says stale.
    virtual SourceConfiguration loadSourceConfiguration();
    virtual bool loadDestinationYearGrouping();
    virtual std::vector<DropboxSourceFolder> loadRetentionFolderSelection();
    virtual std::vector<InventoryRow> loadInventoryRows();
    virtual std::optional<AcceptanceReport> loadAcceptanceReport();
    virtual PhysicalAcceptanceStatus loadPhysicalAcceptanceStatus();
    virtual std::optional<std::string> findFileDisplayPathBySize(std::int64_t minimumBytes, std::int64_t maximumBytes);
    virtual std::optional<DestinationIdentity> loadDestination();
    // The folder DestinationCoordinator::resolveDestination gives for the identity (the
    // access it holds is ended at once); throws what it throws.
    virtual std::string resolveDestination(const DestinationIdentity& identity);
    virtual std::vector<DestinationProfile> loadDestinationProfiles();
    virtual std::vector<ArchiveVolumeSnapshot> loadArchiveVolumes();
    virtual std::vector<ProjectArchiveLocation> loadProjectArchiveLocations();
    virtual std::vector<ArchiveFolderSnapshot> loadArchiveTopLevelFolders(std::int64_t limit);
    virtual CatalogSyncSettings loadCatalogSyncSettings();
    virtual std::optional<std::string> loadCatalogAccountLabel();  // VandrelCore
    virtual std::vector<CatalogSyncHistoryEntry> loadCatalogSyncHistory(std::int64_t limit);
    virtual std::vector<TrackQueueOverview> trackOverviews();  // VandrelCore
    virtual std::set<std::string> loadReplacedVolumeUUIDs();
    // Per-track reconciliation of the queue (read-write store).
    virtual std::optional<DestinationProfile> loadDestinationProfile(MediaTrack track);
    virtual void refreshJobsAfterReconciliation(const std::string& volumeUUID);
    virtual void refreshAutomaticQueueOrder(MediaTrack track);
    virtual QueueAggregateSummary loadQueueAggregateSummary();  // display store
    virtual std::optional<QueuePreparationSummary> loadQueuePreview();
    virtual UnqueuedBacklog loadUnqueuedBacklog(MediaTrack track);  // display store
    // The manager's authorisation (read-write store), then written into the engine.
    virtual bool isQueueStartAuthorized();
    virtual void setManagerQueueAuthorized(bool authorized);
    virtual bool loadInventoryConfigurationStale();
    virtual std::optional<double> loadBandwidthLimit();
    // The engine's in-memory switches.
    virtual bool autoResume();
    virtual bool continuousQueueEnabled(MediaTrack track);
    // The start-up repairs (VandrelCore; retargetTrackQueueToProfile on the store).
    virtual std::int64_t releaseMissingDropboxFiles();
    virtual std::int64_t requeueInterruptedJobs(MediaTrack track);
    virtual std::int64_t retargetTrackQueueToProfile(MediaTrack track);
    virtual std::int64_t verifyFilesAlreadyOnDestination(MediaTrack track);
    virtual std::int64_t requeueCompletedJobsWithNewFiles();
    virtual std::int64_t forgetReplacedVolumes();
    // The volume UUIDs of every mounted volume the engine sees.
    virtual std::set<std::string> mountedVolumeUUIDs();
    // ---- Storage maintenance: VandrelCore's operations of the same names -----------------
    virtual StorageReport storageReport();
    virtual std::optional<std::int64_t> compactDatabase();
    virtual std::int64_t removeBackups(bool expiredOnly);
    virtual std::pair<std::int64_t, std::int64_t> purgeInventoryStaging();

    // ---- Duplicate project folders: VandrelCore's operations of the same names -----------
    virtual std::vector<DuplicateFolderGroup> findDuplicateProjectFolders();
    // Re-checks the group as the index holds it now and refuses (kDuplicateKeepOnlyRefusedText)
    // unless `keptPath` may be kept alone.
    virtual void trashDuplicateFolder(const std::string& path, const std::string& keptPath);

    // ---- Queue recovery ------------------------------------------------------------------
    // SQLiteStore::rebindExactContentSuccessors on the read-write store.
    virtual std::int64_t rebindExactContentSuccessors();
    // The track's transfer control asked to pause, then SQLiteStore::requestPause(track) on
    // the read-write store (the engine-wide pause signal is left alone).
    virtual void requestTrackPause(MediaTrack track);
    // SQLiteStore::confirmCapacityFill on the read-write store.
    virtual void confirmCapacityFill(MediaTrack track, const std::vector<std::string>& projectIDs);
    // SQLiteStore::archiveIndexFingerprint (display store).
    virtual std::optional<std::string> archiveIndexFingerprint();
    // VandrelCore::loadArchiveVolumes: the volumes and their top-level folders.
    virtual ArchiveVolumeListing loadArchiveVolumeListing();

    // ---- Update installation --------------------------------------------------------------
    // VandrelCore::setTrackPaused(true, track): signal, control, store; a track without a
    // control is passed over.
    virtual void pauseTrackForInstall(MediaTrack track);
    // SQLiteStore::isQueueQuietForInstall on the read-write store (the stored settings are
    // read there).
    virtual bool isQueueQuietForInstall();

    // ---- The queue display -------------------------------------------------------------
    // Reads of the display store (with loadQueueSnapshots, loadQueueAggregateSummary and
    // loadUnqueuedBacklog above): the newest unplayable source files (at most `limit`); a
    // track's performance snapshot at `now`; files and bytes verified per window (minutes);
    // a job's current file; one page of a job's files.
    virtual std::vector<SourceUnplayableFile> loadRecentUnplayableSources(std::int64_t limit);
    virtual PerformanceSnapshot loadPerformanceSnapshot(MediaTrack track, SystemTime now);
    virtual std::vector<RealizedThroughput> loadRecentlyVerified(MediaTrack track,
                                                                 const std::vector<std::int64_t>& windowMinutes);
    virtual std::optional<QueueFileSnapshot> loadCurrentQueueFile(const std::string& jobID);
    virtual QueueFilePage loadQueueFiles(const std::string& jobID, std::int64_t offset, std::int64_t limit);
    // The display store's stamp now.
    virtual DisplayStamp displayStamp();
    // VandrelCore::projectPreflight, capacityForecast and capacitySuggestions (trackOverviews
    // above).
    virtual std::optional<ProjectPreflightProgress> projectPreflight();
    virtual std::optional<CapacityForecast> capacityForecast(MediaTrack track);
    virtual std::optional<CapacitySuggestion> capacitySuggestions(MediaTrack track);
    // Writes on the read-write store: one file's inclusion in its job (refusals as the
    // store's StoreError); VandrelCore::setQueuePosition and restoreAutomaticQueueOrder.
    virtual void setFileQueueInclusion(const std::string& fileID, bool included, const std::string& jobID);
    virtual void setQueuePosition(MediaTrack track, const std::vector<std::string>& jobIDs);
    virtual void restoreAutomaticQueueOrder(MediaTrack track);
    // Lookups on the read-write store: the partial file with the most durable bytes of a
    // file; the folder of a job's project on its disk.
    virtual std::optional<std::string> loadLatestPartialPath(const std::string& fileID);
    virtual std::optional<std::string> loadProjectFolderPath(const std::string& jobID);
    // ---- Local catalog, disk records, diagnostics and acceptance ------------------------
    // These read and write the engine's read-write store (never the display store), or ask
    // the engine itself.
    // The search index of every present indexed file (SQLiteStore::
    // visitPresentArchiveFileLocations), built while the rows are read.
    virtual std::shared_ptr<const CatalogSearchIndex> loadCatalogSearchIndex();
    // SQLiteStore::loadProjectArchiveLocations (the start-up check's reads of the same
    // records above go to the display store).
    virtual std::vector<ProjectArchiveLocation> loadDiskProjectArchiveLocations();
    // VandrelCore::fetchSharedCatalogTree: the entries of one folder of the shared catalog;
    // nothing when sync is off.
    virtual std::optional<std::vector<RemoteTreeEntry>> fetchSharedCatalogTree(const std::string& volumeUUID,
                                                                               const std::string& path);
    // SQLiteStore::planDiskFolderRenames, VandrelCore::renameArchiveFolder (folders renamed,
    // problem lines) and SQLiteStore::loadProjectRenames.
    virtual std::vector<DiskFolderRenameStep> planDiskFolderRenames();
    virtual std::pair<std::int64_t, std::vector<std::string>> renameArchiveFolder(
        const std::vector<DiskFolderRenameStep>& steps);
    virtual std::vector<ProjectRename> loadProjectRenames(std::int64_t limit);
    // SQLiteStore::loadRecentHistory and loadReservations.
    virtual std::vector<HistoryRow> loadRecentHistory(std::int64_t limit);
    virtual std::vector<RetentionReservation> loadReservations();
    // (CoreGatewayReservations.cpp) SQLiteStore's reservation operations on the read-write
    // store, each but createReservation (its own) in one immediate transaction (rolled back
    // on an error, the first error thrown); VandrelCore::refreshReservationFolderPaths.
    virtual std::string createReservation(const ClientReservationDraft& draft);
    virtual void updateReservation(const std::string& reservationID, const std::string& clientLabel,
                                   const std::string& projectLabel, const std::string& note, SystemTime accessStartedAt,
                                   ClientReservationDurationPreset preset, const std::optional<SystemTime>& retainUntil);
    virtual void deleteReservation(const std::string& reservationID);
    virtual void extendReservation(const std::string& reservationID, std::int64_t days);
    virtual void keepReservationForNow(const std::string& reservationID);
    virtual void markReservationClientFinished(const std::string& reservationID);
    virtual std::vector<RetentionReservation> refreshReservationFolderPaths();
    // SQLiteStore::loadArchiveVolumes (every known disk, most recently seen first),
    // loadArchiveTopLevelFolders and loadReplacedVolumeUUIDs (the start-up check reads these
    // from the display store above).
    virtual std::vector<ArchiveVolumeSnapshot> loadKnownArchiveVolumes();
    virtual std::vector<ArchiveFolderSnapshot> loadDiskTopLevelFolders(std::int64_t limit);
    virtual std::set<std::string> loadDiskReplacedVolumeUUIDs();
    // VandrelCore::forgetVolumeCatalog: (files, bytes) removed; its refusals thrown.
    virtual std::pair<std::int64_t, std::int64_t> forgetVolumeCatalog(const std::string& volumeUUID);
    // SQLiteStore::setVolumeStickerNumber and saveDestinationProfile.
    virtual void setVolumeStickerNumber(const std::string& volumeUUID, const std::optional<std::string>& sticker);
    virtual void saveDestinationProfile(const DestinationProfile& profile);
    // SQLiteStore::exportDiagnostics: the JSON text.
    virtual std::string exportDiagnostics();
    // VandrelCore::runLiveAcceptance of the path with the byte limit.
    virtual AcceptanceReport runLiveAcceptance(const std::string& path, std::int64_t limit);
    // SQLiteStore::findTrackFileBySize: (display path, size) or nothing.
    virtual std::optional<std::pair<std::string, std::int64_t>> findTrackFileBySize(MediaTrack track,
                                                                                   std::int64_t minimumBytes,
                                                                                   std::int64_t maximumBytes);
    // The cloud token of the dual-volume acceptance: the engine's (refreshDropboxToken(false)),
    // or without an engine the provider's.
    virtual std::string acceptanceAccessToken(DualVolumeAcceptanceCredentialProvider& provider);
    // fetchDualVolumeFixtureMetadata, makeAcceptanceDestinationPreflight and
    // runLiveDualVolumeAcceptance (confirmed) on the engine's cloud endpoints and volumes, or
    // without an engine the system's.
    virtual DualVolumeFixtures fetchDualVolumeFixtureMetadata(const std::string& photoPath, const std::string& videoPath,
                                                              std::int64_t limit, const std::string& accessToken);
    virtual AcceptanceDestinationPreflight makeAcceptanceDestinationPreflight(MediaTrack track,
                                                                              const DestinationIdentity& identity,
                                                                              const std::filesystem::path& folder);
    virtual DualVolumeAcceptanceReport runLiveDualVolumeAcceptance(const std::string& photoPath,
                                                                   const std::string& videoPath, std::int64_t limit,
                                                                   const std::string& accessToken,
                                                                   const DualVolumeDestinations& destinations);

    // ---- Company catalog (CoreGatewayCatalog.cpp) ----------------------------------------
    // VandrelCore's catalog operations of the same names, unchanged (the background ones
    // never throw). pushCatalogChanges is network work: the model calls it on the long-work
    // pool.
    virtual void disconnectPreviousCatalogDevice();
    virtual CatalogAuthorizationStart startCatalogDeviceAuthorization(const std::string& displayName,
                                                                      const std::string& appVersion);
    virtual CatalogSyncSettings pollCatalogDeviceAuthorization(const std::string& deviceCode);
    virtual std::int64_t pushCatalogChanges(int limit);
    virtual void rotateCatalogDeviceKey();
    virtual void disconnectCatalogDevice(bool revoke);
    virtual RecoverySummary recoverJobStates(const std::string& reason);
    virtual SharedCatalog fetchSharedCatalog();
    virtual void sendCatalogDeviceReport(const std::optional<CatalogDeviceStatus>& status);
    // The catalog settings and the newest history rows from the read-write store (the
    // start-up check reads them from the display store above).
    virtual CatalogSyncSettings loadCurrentCatalogSyncSettings();
    virtual std::vector<CatalogSyncHistoryEntry> loadCurrentCatalogSyncHistory(std::int64_t limit);
    // VandrelCore::removeEmptyProjectFolders (the track's empty project folders removed from
    // its disk; the count).
    virtual std::int64_t removeEmptyProjectFolders(MediaTrack track);
    // Service probes: through a device service built by the engine for `settings` (its
    // address checked first; the service's errors thrown), or the engine's own gated calls
    // (never throwing).
    virtual std::optional<std::vector<CatalogProbeRequest>> fetchProbeRequests(const CatalogSyncSettings& settings);
    virtual bool uploadProbeResult(const CatalogSyncSettings& settings, const std::string& requestID,
                                   const std::string& answer);
    virtual std::optional<std::vector<CatalogProbeRequest>> fetchServiceProbeRequests();
    virtual bool answerServiceProbe(const std::string& requestID, const std::string& answer);
    // The status snapshot's reads of the read-write store.
    virtual std::vector<ApplicationEventRow> loadApplicationEvents(std::int64_t limit);
    virtual std::vector<InventorySessionSummary> loadInventorySessions(std::int64_t limit);
    virtual std::vector<DownloadDurationSample> loadRecentDownloadDurations(std::int64_t limit);

    // ---- Track runs, pause, project commands and preferences (CoreGatewayQueueRuns.cpp) --
    // VandrelCore::setContinuousQueue, runQueue (on the long-work pool: it lasts as long as
    // the run) and setTrackPaused, thrown as they throw (setTrackPaused may fail after its
    // store write).
    virtual void setContinuousQueue(bool enabled, MediaTrack track);
    virtual void runQueue(bool continuous, MediaTrack track, const CancelToken& cancel);
    virtual void setTrackPaused(bool paused, MediaTrack track);
    // SQLiteStore::claimCapacityNotification on the read-write store.
    virtual bool claimCapacityNotification(MediaTrack track, const std::string& event,
                                           const std::optional<std::string>& subject, const std::string& body,
                                           double cooldownSeconds, SystemTime now);
    // On the read-write store: SQLiteStore::retryFailedTransfer, skipProjectForNow (true
    // when the skip waits for the job's durable checkpoint), loadJobMediaTrack, and
    // restoreSkippedProject in one immediate transaction.
    virtual void retryFailedTransfer(const std::string& jobID);
    virtual bool skipProjectForNow(const std::string& jobID);
    virtual std::optional<MediaTrack> loadJobMediaTrack(const std::string& jobID);
    virtual void restoreSkippedProject(const std::string& jobID);
    // The track's transfer control asked to pause at its next durable checkpoint (nothing
    // else: the store already recorded why).
    virtual void requestTransferPause(MediaTrack track);
    // GlobalBandwidthLimiter::setLimit (BandwidthLimitError for a limit outside 0 < mbps ≤
    // 10000) and SQLiteStore::saveBandwidthLimit; nothing is no limit.
    virtual void setBandwidthLimit(std::optional<double> megabitsPerSecond);
    virtual void saveBandwidthLimit(std::optional<double> megabitsPerSecond);
    // The engine's keep-awake switch.
    virtual void setPreventSleep(bool prevent);

    // ---- Sources, inventory, the queue plan, catalog restore and sign-in ----------------
    // (CoreGatewayPlanning.cpp) VandrelCore's and the read-write store's operations of the
    // same names; a store write the model makes itself runs in one immediate transaction.
    virtual DropboxFolderPage listDropboxFolderPage(const std::string& path, const std::optional<std::string>& cursor,
                                                    std::int64_t limit, const CancelToken& cancel = {});
    virtual std::vector<DropboxSourceFolder> searchDropboxFolders(const std::string& query, std::int64_t maxResults,
                                                                  const CancelToken& cancel);
    virtual std::optional<DropboxSourceFolder> lookupDropboxFolder(const std::string& path);
    // SQLiteStore::saveRetentionFolderSelection on the read-write store.
    virtual void saveRetentionFolderSelection(const std::vector<DropboxSourceFolder>& folders);
    virtual void saveSourceConfiguration(const SourceConfiguration& configuration);
    virtual void saveSourceConfigurationMetadata(const SourceConfiguration& configuration);
    // SQLiteStore::replaceSourceConfiguration with the configuration's JSON: stored, the
    // preview deleted and the inventory marked stale whatever the stored fingerprint.
    virtual void replaceSourceConfiguration(const SourceConfiguration& configuration);
    virtual std::vector<InventoryRow> refreshInventory(const SourceConfiguration& configuration,
                                                       const std::optional<std::filesystem::path>& destinationURL,
                                                       const VandrelCore::InventoryProgressReporter& progress,
                                                       const CancelToken& cancel);
    virtual AcceptanceReport checkDownloadReadiness(std::int64_t maximumFixtureBytes, const CancelToken& cancel);
    virtual QueuePreparationSummary queuePreparationSummary(bool acceptancePassed);
    virtual std::int64_t confirmQueuePlan(const CancelToken& cancel,
                                          const std::optional<std::set<MediaTrack>>& programTracks);
    virtual std::int64_t restoreVerifiedStateFromArchiveIndex(MediaTrack track);
    virtual void replaceDropboxToken(const DropboxOAuthToken& token);

    // ---- Disk checks, scans and destinations (CoreGatewayDisks.cpp) ----------------------
    // VandrelCore's disk work of the same names, unchanged; the model calls the scans, the
    // quick check and the revalidation on the long-work pool. Progress reports arrive on the
    // scan's thread.
    virtual LocalArchiveRevalidationSummary revalidateLocalArchive(MediaTrack track);
    virtual LocalArchiveQuickCheckSummary runQuickCheck(MediaTrack track, const QuickCheckProgressReceiver& progress,
                                                        const CancelToken& cancel);
    virtual LocalArchiveReconciliationSummary runFullDiskScan(MediaTrack track,
                                                              const std::optional<std::string>& previousVolumeUUID,
                                                              bool hashContents, const ScanProgressReporter& progress,
                                                              const CancelToken& cancel);
    // SQLiteStore::replaceArchiveVolume and retargetTrackQueue on the read-write store (each
    // one transaction of its own).
    virtual ArchiveVolumeReplacementResult replaceArchiveVolume(MediaTrack track, const std::string& oldVolumeUUID,
                                                                const DestinationProfile& newProfile,
                                                                bool managerConfirmed, bool restartAccepted);
    virtual DestinationRetargetResult retargetTrackQueue(MediaTrack track, const DestinationProfile& profile,
                                                         bool managerConfirmed);
    // VolumeRenamer::rename of the volume mounted at `mountPoint` (returns once the volume is
    // mounted again); throws VolumeRenameError. The volume's label is read afresh afterwards
    // (also after a failure: a refused remount may follow a changed label).
    virtual void renameVolume(const std::filesystem::path& mountPoint, const std::string& name);
    // One look at the mounted volumes the engine sees: the mount point of the first whose
    // UUID equals `volumeUUID` (volumes whose values cannot be read skipped), or nothing.
    virtual std::optional<std::string> mountPointOfVolume(const std::string& volumeUUID);
    // DestinationCoordinator::volumeBookmark on the engine's volumes.
    virtual DestinationIdentity volumeBookmark(const std::filesystem::path& folder, std::int64_t safetyReserveBytes);
    // One look at the mounted volumes the engine sees: the first carrying `volumeUUID`.
    virtual std::optional<platform::MountedVolume> mountedVolume(const std::string& volumeUUID);
    // VandrelCore::followArchiveVolumePath (true when stored paths were rebased).
    virtual bool followArchiveVolumePath(const std::string& volumeUUID, const std::string& mountPath);
    // DestinationCoordinator::createTrackFolder below the volume root, with the preflight.
    virtual DestinationIdentity createTrackFolder(const std::filesystem::path& root, MediaTrack track);

    // ---- Disks mounted and unmounted (CoreGatewayDiskEvents.cpp) --------------------------
    // Whether the engine's database is migrated (where the model opened the engine, else by
    // the start-up check): no disk event may read or write it before. Once true it stays
    // true without asking the database again.
    bool databaseMigrated();
    // VandrelCore's physical acceptance steps of the same names, thrown as they throw.
    virtual PhysicalAcceptanceStatus preparePhysicalAcceptance();
    virtual PhysicalAcceptanceStatus markPhysicalAcceptanceDetached();
    // SQLiteStore::requeueJobsForReconnectedVolume on the read-write store.
    virtual std::int64_t requeueJobsForReconnectedVolume(const std::string& volumeUUID);
    // SQLiteStore::adoptArchiveVolumeFromCatalog in one immediate transaction on the
    // read-write store: whether a local row was added.
    virtual bool adoptArchiveVolumeFromCatalog(const std::string& volumeUUID, const std::string& mountPath);
    // The resource values of `path` on the engine's volumes (without an engine, the
    // system's); throws FileSystemError when it cannot be reached.
    virtual platform::VolumeResourceValues volumeResourceValues(const std::filesystem::path& path);
    // The engine's volumes, else the running system's.
    platform::VolumeInfo& volumes() const;

protected:
    std::shared_ptr<SQLiteStore> displayStore() const { return core_->displayStore(); }

private:
    std::shared_ptr<VandrelCore> core_;
    std::atomic<bool> databaseMigrated_{false};
};

}  // namespace vandrel
