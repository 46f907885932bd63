#pragma once
// A CoreGateway over a real engine that records the operations called and fails a named one
// on cue (every call of it after the first `passing` ones, until cleared), with the error
// given. A name is an operation ("loadTrackJobsByVolume") or one call of it
// ("loadTrackJobsByVolume:photo").
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "app_model/CoreGateway.h"

namespace vandrel::test {

class ScriptedCoreGateway final : public CoreGateway {
public:
    using CoreGateway::CoreGateway;

    void fail(const std::string& operation, std::exception_ptr error, int passing = 0);
    void clearFailures();
    std::vector<std::string> calls() const;
    // Holds every call from now on (recorded, not yet run) until release(): a test can then act
    // while the model's calls are surely still running.
    void hold();
    void release();

    void recordApplicationEvent(const std::string& event, const std::optional<std::string>& reason) override;
    DropboxAccountIdentity fetchDropboxAccount() override;
    std::vector<QueueVolumeBinding> loadTrackJobsByVolume(MediaTrack track) override;
    std::vector<ArchiveCatalogEntry> loadArchiveFolderListing(const std::string& volumeUUID,
                                                              const std::string& rootPath,
                                                              const std::string& folderPath) override;
    bool isQueueOrderPinned(MediaTrack track) override;
    std::vector<ArchiveCatalogRoot> loadArchiveVolumeRoots(const std::string& volumeUUID) override;
    std::int64_t failedJobs() override;
    void retryFailedJobs() override;
    void uploadFileIndexes() override;
    bool isPhysicalAcceptanceDiskBack(const PhysicalAcceptanceStatus& status) override;
    PhysicalAcceptanceStatus completePhysicalAcceptance() override;
    TrackSettingsSnapshot loadTrackSettings(MediaTrack track) override;
    std::vector<QueueSnapshot> loadQueueSnapshots() override;
    void persistPendingETAEstimates() override;
    void setAutoResume(bool enabled) override;
    void saveDestinationYearGrouping(bool enabled) override;
    std::vector<SourceUnplayableFile> loadRecentUnplayableSources(std::int64_t limit) override;
    PerformanceSnapshot loadPerformanceSnapshot(MediaTrack track, SystemTime now) override;
    std::vector<RealizedThroughput> loadRecentlyVerified(MediaTrack track,
                                                         const std::vector<std::int64_t>& windowMinutes) override;
    std::optional<QueueFileSnapshot> loadCurrentQueueFile(const std::string& jobID) override;
    QueueFilePage loadQueueFiles(const std::string& jobID, std::int64_t offset, std::int64_t limit) override;
    DisplayStamp displayStamp() override;
    std::optional<ProjectPreflightProgress> projectPreflight() override;
    std::optional<CapacityForecast> capacityForecast(MediaTrack track) override;
    std::optional<CapacitySuggestion> capacitySuggestions(MediaTrack track) override;
    void setFileQueueInclusion(const std::string& fileID, bool included, const std::string& jobID) override;
    void setQueuePosition(MediaTrack track, const std::vector<std::string>& jobIDs) override;
    void restoreAutomaticQueueOrder(MediaTrack track) override;
    std::optional<std::string> loadLatestPartialPath(const std::string& fileID) override;
    std::optional<std::string> loadProjectFolderPath(const std::string& jobID) override;

    // A gate on one operation ("name" or "name:argument"): its calls block before they run
    // until release(operation); gated() says how many are waiting.
    void hold(const std::string& operation);
    void release(const std::string& operation);
    int gated(const std::string& operation) const;
    StorageReport storageReport() override;
    std::optional<std::int64_t> compactDatabase() override;
    std::int64_t removeBackups(bool expiredOnly) override;
    std::pair<std::int64_t, std::int64_t> purgeInventoryStaging() override;
    std::vector<DuplicateFolderGroup> findDuplicateProjectFolders() override;
    void trashDuplicateFolder(const std::string& path, const std::string& keptPath) override;
    std::int64_t rebindExactContentSuccessors() override;
    void requestTrackPause(MediaTrack track) override;
    void confirmCapacityFill(MediaTrack track, const std::vector<std::string>& projectIDs) override;
    std::optional<std::string> archiveIndexFingerprint() override;
    ArchiveVolumeListing loadArchiveVolumeListing() override;
    void pauseTrackForInstall(MediaTrack track) override;
    bool isQueueQuietForInstall() override;

    // The answers of the storage operations, instead of the engine's, while set.
    struct StorageAnswers {
        std::optional<std::int64_t> compacted;  // compactDatabase
        std::int64_t expiredBackupsFreed = 0;   // removeBackups(true)
        std::int64_t allBackupsFreed = 0;       // removeBackups(false)
        std::pair<std::int64_t, std::int64_t> purged{0, 0};
    };
    void scriptStorage(std::optional<StorageAnswers> answers);
    // While set, loadQueueSnapshots answers these rows instead of the store's.
    void scriptQueueSnapshots(std::optional<std::vector<QueueSnapshot>> rows);

    // The start-up check's operations (calls recorded with the track or volume as argument).
    // The schema's update where the model opens the engine: not among calls(); it fails with
    // `error` once failPreparation was given one.
    void failPreparation(std::exception_ptr error) { preparationFailure_ = std::move(error); }
    void prepareDatabase() override;
    RecoverySummary startUp() override;
    bool loadDropboxToken() override;
    void refreshDropboxToken(bool force) override;
    void registerConfiguredArchiveVolumes() override;
    std::int64_t restoreDropboxCredentialFailures() override;
    SourceConfiguration loadSourceConfiguration() override;
    bool loadDestinationYearGrouping() override;
    std::vector<DropboxSourceFolder> loadRetentionFolderSelection() override;
    std::vector<InventoryRow> loadInventoryRows() override;
    std::optional<AcceptanceReport> loadAcceptanceReport() override;
    PhysicalAcceptanceStatus loadPhysicalAcceptanceStatus() override;
    std::optional<std::string> findFileDisplayPathBySize(std::int64_t minimumBytes, std::int64_t maximumBytes) override;
    std::optional<DestinationIdentity> loadDestination() override;
    std::string resolveDestination(const DestinationIdentity& identity) override;
    std::vector<DestinationProfile> loadDestinationProfiles() override;
    std::vector<ArchiveVolumeSnapshot> loadArchiveVolumes() override;
    std::vector<ProjectArchiveLocation> loadProjectArchiveLocations() override;
    std::vector<ArchiveFolderSnapshot> loadArchiveTopLevelFolders(std::int64_t limit) override;
    CatalogSyncSettings loadCatalogSyncSettings() override;
    std::optional<std::string> loadCatalogAccountLabel() override;
    std::vector<CatalogSyncHistoryEntry> loadCatalogSyncHistory(std::int64_t limit) override;
    std::vector<TrackQueueOverview> trackOverviews() override;
    std::set<std::string> loadReplacedVolumeUUIDs() override;
    std::optional<DestinationProfile> loadDestinationProfile(MediaTrack track) override;
    void refreshJobsAfterReconciliation(const std::string& volumeUUID) override;
    void refreshAutomaticQueueOrder(MediaTrack track) override;
    QueueAggregateSummary loadQueueAggregateSummary() override;
    std::optional<QueuePreparationSummary> loadQueuePreview() override;
    UnqueuedBacklog loadUnqueuedBacklog(MediaTrack track) override;
    bool isQueueStartAuthorized() override;
    void setManagerQueueAuthorized(bool authorized) override;
    bool loadInventoryConfigurationStale() override;
    std::optional<double> loadBandwidthLimit() override;
    bool autoResume() override;
    bool continuousQueueEnabled(MediaTrack track) override;
    std::int64_t releaseMissingDropboxFiles() override;
    std::int64_t requeueInterruptedJobs(MediaTrack track) override;
    std::int64_t retargetTrackQueueToProfile(MediaTrack track) override;
    std::int64_t verifyFilesAlreadyOnDestination(MediaTrack track) override;
    std::int64_t requeueCompletedJobsWithNewFiles() override;
    std::int64_t forgetReplacedVolumes() override;
    std::set<std::string> mountedVolumeUUIDs() override;

    // ---- Local catalog, disk records, diagnostics and acceptance ------------------------
    std::shared_ptr<const CatalogSearchIndex> loadCatalogSearchIndex() override;
    std::vector<ProjectArchiveLocation> loadDiskProjectArchiveLocations() override;
    std::optional<std::vector<RemoteTreeEntry>> fetchSharedCatalogTree(const std::string& volumeUUID,
                                                                       const std::string& path) override;
    std::vector<DiskFolderRenameStep> planDiskFolderRenames() override;
    std::pair<std::int64_t, std::vector<std::string>> renameArchiveFolder(
        const std::vector<DiskFolderRenameStep>& steps) override;
    std::vector<ProjectRename> loadProjectRenames(std::int64_t limit) override;
    std::vector<HistoryRow> loadRecentHistory(std::int64_t limit) override;
    std::vector<RetentionReservation> loadReservations() override;
    std::vector<ArchiveVolumeSnapshot> loadKnownArchiveVolumes() override;
    std::vector<ArchiveFolderSnapshot> loadDiskTopLevelFolders(std::int64_t limit) override;
    std::set<std::string> loadDiskReplacedVolumeUUIDs() override;
    std::pair<std::int64_t, std::int64_t> forgetVolumeCatalog(const std::string& volumeUUID) override;
    void setVolumeStickerNumber(const std::string& volumeUUID, const std::optional<std::string>& sticker) override;
    void saveDestinationProfile(const DestinationProfile& profile) override;
    std::string exportDiagnostics() override;
    AcceptanceReport runLiveAcceptance(const std::string& path, std::int64_t limit) override;
    std::optional<std::pair<std::string, std::int64_t>> findTrackFileBySize(MediaTrack track, std::int64_t minimumBytes,
                                                                           std::int64_t maximumBytes) override;
    std::string acceptanceAccessToken(DualVolumeAcceptanceCredentialProvider& provider) override;
    DualVolumeFixtures fetchDualVolumeFixtureMetadata(const std::string& photoPath, const std::string& videoPath,
                                                      std::int64_t limit, const std::string& accessToken) override;
    AcceptanceDestinationPreflight makeAcceptanceDestinationPreflight(MediaTrack track,
                                                                      const DestinationIdentity& identity,
                                                                      const std::filesystem::path& folder) override;
    DualVolumeAcceptanceReport runLiveDualVolumeAcceptance(const std::string& photoPath, const std::string& videoPath,
                                                           std::int64_t limit, const std::string& accessToken,
                                                           const DualVolumeDestinations& destinations) override;
    // ---- Sources, inventory, the queue plan, catalog restore and sign-in ----------------
    DropboxFolderPage listDropboxFolderPage(const std::string& path, const std::optional<std::string>& cursor,
                                            std::int64_t limit, const CancelToken& cancel) override;
    std::vector<DropboxSourceFolder> searchDropboxFolders(const std::string& query, std::int64_t maxResults,
                                                          const CancelToken& cancel) override;
    std::optional<DropboxSourceFolder> lookupDropboxFolder(const std::string& path) override;
    void saveRetentionFolderSelection(const std::vector<DropboxSourceFolder>& folders) override;
    std::string createReservation(const ClientReservationDraft& draft) override;
    void updateReservation(const std::string& reservationID, const std::string& clientLabel,
                           const std::string& projectLabel, const std::string& note, SystemTime accessStartedAt,
                           ClientReservationDurationPreset preset, const std::optional<SystemTime>& retainUntil) override;
    void deleteReservation(const std::string& reservationID) override;
    void extendReservation(const std::string& reservationID, std::int64_t days) override;
    void keepReservationForNow(const std::string& reservationID) override;
    void markReservationClientFinished(const std::string& reservationID) override;
    std::vector<RetentionReservation> refreshReservationFolderPaths() override;
    void saveSourceConfiguration(const SourceConfiguration& configuration) override;
    void saveSourceConfigurationMetadata(const SourceConfiguration& configuration) override;
    void replaceSourceConfiguration(const SourceConfiguration& configuration) override;
    std::vector<InventoryRow> refreshInventory(const SourceConfiguration& configuration,
                                               const std::optional<std::filesystem::path>& destinationURL,
                                               const VandrelCore::InventoryProgressReporter& progress,
                                               const CancelToken& cancel) override;
    AcceptanceReport checkDownloadReadiness(std::int64_t maximumFixtureBytes, const CancelToken& cancel) override;
    QueuePreparationSummary queuePreparationSummary(bool acceptancePassed) override;
    std::int64_t confirmQueuePlan(const CancelToken& cancel,
                                  const std::optional<std::set<MediaTrack>>& programTracks) override;
    std::int64_t restoreVerifiedStateFromArchiveIndex(MediaTrack track) override;
    void replaceDropboxToken(const DropboxOAuthToken& token) override;
    // The answers of fetchSharedCatalogTree by "volume|path" (unscripted keys ask the engine)
    // and of runLiveAcceptance (when set, instead of the engine's run).
    void scriptSharedTree(const std::string& volumeUUID, const std::string& path,
                          std::optional<std::vector<RemoteTreeEntry>> answer);
    void scriptLiveAcceptance(AcceptanceReport report);

    // ---- Company catalog (ScriptedCoreGatewayCatalog.cpp; calls recorded with the limit,
    // the revoke flag or the reason as argument) -------------------------------------------
    void disconnectPreviousCatalogDevice() override;
    CatalogAuthorizationStart startCatalogDeviceAuthorization(const std::string& displayName,
                                                              const std::string& appVersion) override;
    CatalogSyncSettings pollCatalogDeviceAuthorization(const std::string& deviceCode) override;
    std::int64_t pushCatalogChanges(int limit) override;
    void rotateCatalogDeviceKey() override;
    void disconnectCatalogDevice(bool revoke) override;
    RecoverySummary recoverJobStates(const std::string& reason) override;
    SharedCatalog fetchSharedCatalog() override;
    void sendCatalogDeviceReport(const std::optional<CatalogDeviceStatus>& status) override;
    CatalogSyncSettings loadCurrentCatalogSyncSettings() override;
    std::vector<CatalogSyncHistoryEntry> loadCurrentCatalogSyncHistory(std::int64_t limit) override;
    std::int64_t removeEmptyProjectFolders(MediaTrack track) override;
    std::optional<std::vector<CatalogProbeRequest>> fetchProbeRequests(const CatalogSyncSettings& settings) override;
    bool uploadProbeResult(const CatalogSyncSettings& settings, const std::string& requestID,
                           const std::string& answer) override;
    std::optional<std::vector<CatalogProbeRequest>> fetchServiceProbeRequests() override;
    bool answerServiceProbe(const std::string& requestID, const std::string& answer) override;
    std::vector<ApplicationEventRow> loadApplicationEvents(std::int64_t limit) override;
    std::vector<InventorySessionSummary> loadInventorySessions(std::int64_t limit) override;
    std::vector<DownloadDurationSample> loadRecentDownloadDurations(std::int64_t limit) override;
    // The statuses handed to sendCatalogDeviceReport, in order.
    std::vector<std::optional<CatalogDeviceStatus>> sentStatuses() const;

    // The answers failedJobs gives next, in order, before it asks the engine again.
    void scriptFailedJobs(std::vector<std::int64_t> counts);
    // The count a repair call ("requeueInterruptedJobs:video", "releaseMissingDropboxFiles",
    // "forgetReplacedVolumes", …) answers in place of the engine's, every time it is made.
    void scriptRepairCount(const std::string& call, std::int64_t count);

    // ---- Track runs, pause, project commands and preferences ------------------------------
    // (ScriptedCoreGatewayQueueRuns.cpp; calls recorded with the track or job as argument).
    void setContinuousQueue(bool enabled, MediaTrack track) override;
    void runQueue(bool continuous, MediaTrack track, const CancelToken& cancel) override;
    void setTrackPaused(bool paused, MediaTrack track) override;
    bool claimCapacityNotification(MediaTrack track, const std::string& event,
                                   const std::optional<std::string>& subject, const std::string& body,
                                   double cooldownSeconds, SystemTime now) override;
    void retryFailedTransfer(const std::string& jobID) override;
    bool skipProjectForNow(const std::string& jobID) override;
    std::optional<MediaTrack> loadJobMediaTrack(const std::string& jobID) override;
    void restoreSkippedProject(const std::string& jobID) override;
    void requestTransferPause(MediaTrack track) override;
    void setBandwidthLimit(std::optional<double> megabitsPerSecond) override;
    void saveBandwidthLimit(std::optional<double> megabitsPerSecond) override;
    void setPreventSleep(bool prevent) override;
    // What runQueue does instead of the engine's run while set (called after the call is
    // recorded, held and failed on cue): the store changes a run would leave, or a throw.
    using RunScript = std::function<void(bool continuous, MediaTrack track)>;
    void scriptRunQueue(RunScript script);

    // ---- Disk work (ScriptedCoreGatewayDisks.cpp; calls recorded with the track, or the
    // volume, as argument). A scripted answer replaces the engine's while set; the scripts
    // run on the caller's thread (the scan's worker) with the progress receiver and the
    // stop token the model handed over.
    LocalArchiveRevalidationSummary revalidateLocalArchive(MediaTrack track) override;
    LocalArchiveQuickCheckSummary runQuickCheck(MediaTrack track, const QuickCheckProgressReceiver& progress,
                                                const CancelToken& cancel) override;
    LocalArchiveReconciliationSummary runFullDiskScan(MediaTrack track,
                                                      const std::optional<std::string>& previousVolumeUUID,
                                                      bool hashContents, const ScanProgressReporter& progress,
                                                      const CancelToken& cancel) override;
    ArchiveVolumeReplacementResult replaceArchiveVolume(MediaTrack track, const std::string& oldVolumeUUID,
                                                        const DestinationProfile& newProfile, bool managerConfirmed,
                                                        bool restartAccepted) override;
    DestinationRetargetResult retargetTrackQueue(MediaTrack track, const DestinationProfile& profile,
                                                 bool managerConfirmed) override;
    void renameVolume(const std::filesystem::path& mountPoint, const std::string& name) override;
    std::optional<std::string> mountPointOfVolume(const std::string& volumeUUID) override;
    DestinationIdentity volumeBookmark(const std::filesystem::path& folder, std::int64_t safetyReserveBytes) override;
    std::optional<platform::MountedVolume> mountedVolume(const std::string& volumeUUID) override;
    bool followArchiveVolumePath(const std::string& volumeUUID, const std::string& mountPath) override;
    DestinationIdentity createTrackFolder(const std::filesystem::path& root, MediaTrack track) override;

    using RevalidationScript = std::function<LocalArchiveRevalidationSummary(MediaTrack)>;
    using QuickCheckScript =
        std::function<LocalArchiveQuickCheckSummary(const QuickCheckProgressReceiver&, const CancelToken&)>;
    using FullScanScript = std::function<LocalArchiveReconciliationSummary(
        const std::optional<std::string>& previousVolumeUUID, bool hashContents, const ScanProgressReporter&,
        const CancelToken&)>;
    using RenameScript = std::function<void(const std::filesystem::path&, const std::string&)>;
    using MountScript = std::function<std::optional<std::string>(const std::string&)>;
    using BookmarkScript = std::function<DestinationIdentity(const std::filesystem::path&, std::int64_t)>;
    void scriptRevalidation(RevalidationScript script);
    void scriptQuickCheck(QuickCheckScript script);
    void scriptFullDiskScan(FullScanScript script);
    void scriptVolumeRename(RenameScript rename, MountScript mounts, BookmarkScript bookmark);
    // setTrackPaused is recorded but changes nothing while set (a pause never recorded).
    void scriptPauseIgnored(bool ignored);
    // The arguments of the last full scan: the previous volume and the hashing flag.
    std::pair<std::optional<std::string>, bool> lastFullScanArguments() const;

    // ---- Disks mounted and unmounted (ScriptedCoreGatewayDiskEvents.cpp; calls recorded
    // with the volume UUID or the path as argument) -------------------------------------------
    PhysicalAcceptanceStatus preparePhysicalAcceptance() override;
    PhysicalAcceptanceStatus markPhysicalAcceptanceDetached() override;
    std::int64_t requeueJobsForReconnectedVolume(const std::string& volumeUUID) override;
    bool adoptArchiveVolumeFromCatalog(const std::string& volumeUUID, const std::string& mountPath) override;
    platform::VolumeResourceValues volumeResourceValues(const std::filesystem::path& path) override;
    // Changes the engine's answer of volumeResourceValues while set (a value it cannot tell).
    using VolumeValuesScript = std::function<void(platform::VolumeResourceValues&)>;
    void scriptVolumeValues(VolumeValuesScript edit);

private:
    // Records the call "operation" (with its argument, when given, as "operation:argument")
    // and throws the error set for the operation.
    void enter(const std::string& operation, const std::string& argument = {});
    // enter(), then the scripted count of the call or, when none, the engine's answer.
    template <class F>
    std::int64_t repairCount(const std::string& operation, const std::string& argument, F engine);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, int> held_;  // operation -> calls waiting (present while held)
    struct Failure {
        std::exception_ptr error;
        int passing = 0;  // calls still let through
    };
    std::map<std::string, Failure> failures_;
    std::vector<std::string> calls_;
    std::vector<std::int64_t> failedJobCounts_;
    std::map<std::string, std::optional<std::vector<RemoteTreeEntry>>> sharedTrees_;
    std::optional<AcceptanceReport> liveAcceptance_;
    bool holding_ = false;
    std::map<std::string, std::int64_t> repairCounts_;
    std::vector<std::optional<CatalogDeviceStatus>> sentStatuses_;
    std::optional<StorageAnswers> storage_;
    std::optional<std::vector<QueueSnapshot>> queueSnapshots_;
    RunScript runScript_;
    RevalidationScript revalidation_;
    QuickCheckScript quickCheck_;
    FullScanScript fullScan_;
    RenameScript rename_;
    MountScript mounts_;
    BookmarkScript bookmark_;
    VolumeValuesScript volumeValues_;
    bool pauseIgnored_ = false;
    std::pair<std::optional<std::string>, bool> lastFullScan_;
    std::exception_ptr preparationFailure_;
};

}  // namespace vandrel::test
