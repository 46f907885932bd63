/*
 * Carries calls from the view model to the engine held in core_, to the engine's read-write store
 * or to its display store. The choice matters: a read on the read-write store goes through the
 * same store object as the writes, while a display read may use a separate read-only connection.
 * Nothing here catches an exception, so a failure in a method with several steps leaves the
 * earlier steps done. A few methods add logic of their own, such as ordering a signal before a
 * write or building an index while rows arrive. Calls that go straight to core_ need an engine;
 * the dual-volume acceptance calls and volumes() also work without one.
 */
#include "app_model/CoreGateway.h"

#include "destinations/DestinationCoordinator.h"

namespace vandrel {

// The gateway shares ownership of the engine, so references taken from core_ during a call stay
// backed by a living engine. A null pointer is accepted here and not checked: volumes(),
// mountedVolumeUUIDs and the dual-volume acceptance methods cope with it, but displayStore() and
// the plain forwards dereference core_ directly.
CoreGateway::CoreGateway(std::shared_ptr<VandrelCore> core) : core_(std::move(core)) {}

void CoreGateway::recordApplicationEvent(const std::string& event, const std::optional<std::string>& reason) {
    // The lambda captures event and reason by reference, which holds because the transaction runs
    // it before this call returns. The insert uses the tx it is handed, so it belongs to this
    // transaction and is undone with it.
    core_->store().inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { SQLiteStore::recordApplicationEvent(tx, event, reason); });
}

DropboxAccountIdentity CoreGateway::fetchDropboxAccount() { return core_->fetchDropboxAccount(); }

std::vector<QueueVolumeBinding> CoreGateway::loadTrackJobsByVolume(MediaTrack track) {
    // displayStore() returns a shared_ptr by value, and that temporary lives until the end of the
    // statement. It keeps the store alive for the whole read even if a compaction swaps the
    // engine's display store meanwhile. Keeping a raw pointer or reference from it for a later
    // statement would lose that protection; the other display reads below follow the same pattern.
    return displayStore()->loadTrackJobsByVolume(track);
}

std::vector<ArchiveCatalogEntry> CoreGateway::loadArchiveFolderListing(const std::string& volumeUUID,
                                                                       const std::string& rootPath,
                                                                       const std::string& folderPath) {
    return core_->store().loadArchiveFolderListing(volumeUUID, rootPath, folderPath);
}

bool CoreGateway::isQueueOrderPinned(MediaTrack track) { return core_->store().isQueueOrderPinned(track); }

std::vector<ArchiveCatalogRoot> CoreGateway::loadArchiveVolumeRoots(const std::string& volumeUUID) {
    return core_->store().loadArchiveVolumeRoots(volumeUUID);
}

std::int64_t CoreGateway::failedJobs() { return core_->failedJobs(); }

void CoreGateway::retryFailedJobs() { core_->retryFailedJobs(); }

void CoreGateway::uploadFileIndexes() { core_->uploadFileIndexes(); }

bool CoreGateway::isPhysicalAcceptanceDiskBack(const PhysicalAcceptanceStatus& status) {
    // Only the volume UUID and the mount point are filled in; the other fields keep their
    // defaults. The coordinator answers whether the disk is gone, so the result is negated: gone
    // gives false, still there gives true.
    DestinationIdentity expected;
    expected.volumeUUID = status.expectedVolumeUUID;
    expected.expectedMountPoint = status.expectedMountPoint;
    return !DestinationCoordinator(core_->volumes()).isDiskGone(expected);
}

PhysicalAcceptanceStatus CoreGateway::completePhysicalAcceptance() { return core_->completePhysicalAcceptance(); }

TrackSettingsSnapshot CoreGateway::loadTrackSettings(MediaTrack track) { return core_->store().loadTrackSettings(track); }
// Sets the flag only after migrate() has returned. If migrate() throws, the flag keeps its earlier
// value, so a failed migration is never recorded as done. Reversing the two lines would let
// another thread see a migrated database while its tables are still being changed.
void CoreGateway::prepareDatabase() {
    core_->store().migrate();
    // Atomic because the migration and the code asking about it can run on different threads. The
    // default memory order also makes the effects of migrate() visible to a thread that reads true
    // here.
    databaseMigrated_.store(true);
}

RecoverySummary CoreGateway::startUp() { return core_->startUp(); }

bool CoreGateway::loadDropboxToken() { return core_->loadDropboxToken(); }

// The engine call also yields the token, as acceptanceAccessToken shows; here it is dropped
// because the caller only wants the refresh. A failure still reaches the caller as an exception.
void CoreGateway::refreshDropboxToken(bool force) { core_->refreshDropboxToken(force); }

void CoreGateway::registerConfiguredArchiveVolumes() { core_->store().registerConfiguredArchiveVolumes(); }

std::int64_t CoreGateway::restoreDropboxCredentialFailures() { return core_->store().restoreDropboxCredentialFailures(); }

SourceConfiguration CoreGateway::loadSourceConfiguration() { return displayStore()->loadSourceConfiguration(); }

bool CoreGateway::loadDestinationYearGrouping() { return displayStore()->loadDestinationYearGrouping(); }

std::vector<DropboxSourceFolder> CoreGateway::loadRetentionFolderSelection() {
    return displayStore()->loadRetentionFolderSelection();
}

std::vector<InventoryRow> CoreGateway::loadInventoryRows() { return displayStore()->loadInventoryRows(); }

std::optional<AcceptanceReport> CoreGateway::loadAcceptanceReport() { return displayStore()->loadAcceptanceReport(); }

PhysicalAcceptanceStatus CoreGateway::loadPhysicalAcceptanceStatus() {
    return displayStore()->loadPhysicalAcceptanceStatus();
}

std::optional<std::string> CoreGateway::findFileDisplayPathBySize(std::int64_t minimumBytes, std::int64_t maximumBytes) {
    return displayStore()->findFileDisplayPathBySize(minimumBytes, maximumBytes);
}

std::optional<DestinationIdentity> CoreGateway::loadDestination() { return displayStore()->loadDestination(); }

std::string CoreGateway::resolveDestination(const DestinationIdentity& identity) {
    // The coordinator and the resolved destination are temporaries destroyed at the end of this
    // statement, after the path has been turned into a string. The caller therefore gets plain
    // text and no hold on the folder, and must resolve again when it needs access to it.
    return DestinationCoordinator(core_->volumes()).resolveDestination(identity).folder().string();
}

std::vector<DestinationProfile> CoreGateway::loadDestinationProfiles() {
    return displayStore()->loadDestinationProfiles();
}

std::vector<ArchiveVolumeSnapshot> CoreGateway::loadArchiveVolumes() { return displayStore()->loadArchiveVolumes(); }

std::vector<ProjectArchiveLocation> CoreGateway::loadProjectArchiveLocations() {
    return displayStore()->loadProjectArchiveLocations();
}

std::vector<ArchiveFolderSnapshot> CoreGateway::loadArchiveTopLevelFolders(std::int64_t limit) {
    return displayStore()->loadArchiveTopLevelFolders(limit);
}

CatalogSyncSettings CoreGateway::loadCatalogSyncSettings() { return displayStore()->loadCatalogSyncSettings(); }

std::optional<std::string> CoreGateway::loadCatalogAccountLabel() { return core_->loadCatalogAccountLabel(); }

std::vector<CatalogSyncHistoryEntry> CoreGateway::loadCatalogSyncHistory(std::int64_t limit) {
    return displayStore()->loadCatalogSyncHistory(limit);
}

std::vector<TrackQueueOverview> CoreGateway::trackOverviews() { return core_->trackOverviews(); }

std::set<std::string> CoreGateway::loadReplacedVolumeUUIDs() { return displayStore()->loadReplacedVolumeUUIDs(); }

std::optional<DestinationProfile> CoreGateway::loadDestinationProfile(MediaTrack track) {
    // Unlike the list of profiles above, this reads the read-write store, the one
    // saveDestinationProfile writes to, so queue reconciliation works from the stored profile that
    // the writes produced.
    return core_->store().loadDestinationProfile(track);
}

void CoreGateway::refreshJobsAfterReconciliation(const std::string& volumeUUID) {
    core_->store().refreshJobsAfterReconciliation(volumeUUID);
}

void CoreGateway::refreshAutomaticQueueOrder(MediaTrack track) { core_->store().refreshAutomaticQueueOrder(track); }

// The empty optional means no restriction to one track, so the rows of both tracks come back in a
// single read.
std::vector<QueueSnapshot> CoreGateway::loadQueueSnapshots() { return displayStore()->loadQueueSnapshots(std::nullopt); }

void CoreGateway::persistPendingETAEstimates() { core_->persistPendingETAEstimates(); }

std::vector<QueueSnapshot> CoreGateway::loadQueueSnapshotsStoringEstimates() {
    // The read must come first, because it produces the estimates that the next line stores; in
    // the other order this reload's estimates would stay pending until a later call. If the read
    // throws, nothing is persisted here. Both calls are virtual, so a subclass that overrides
    // either one also changes this method.
    auto rows = loadQueueSnapshots();
    persistPendingETAEstimates();
    return rows;
}

void CoreGateway::setAutoResume(bool enabled) { core_->setAutoResume(enabled); }

void CoreGateway::saveDestinationYearGrouping(bool enabled) { core_->store().saveDestinationYearGrouping(enabled); }
QueueAggregateSummary CoreGateway::loadQueueAggregateSummary() { return displayStore()->loadQueueAggregateSummary(); }

std::optional<QueuePreparationSummary> CoreGateway::loadQueuePreview() { return displayStore()->loadQueuePreview(); }

UnqueuedBacklog CoreGateway::loadUnqueuedBacklog(MediaTrack track) { return displayStore()->loadUnqueuedBacklog(track); }

// Reads the stored authorisation and does not touch the engine. setManagerQueueAuthorized below
// does not consult this value either: the caller has to carry the result from one to the other.
bool CoreGateway::isQueueStartAuthorized() { return core_->store().isQueueStartAuthorized(); }

void CoreGateway::setManagerQueueAuthorized(bool authorized) { core_->setManagerQueueAuthorized(authorized); }

bool CoreGateway::loadInventoryConfigurationStale() { return displayStore()->loadInventoryConfigurationStale(); }

std::optional<double> CoreGateway::loadBandwidthLimit() { return displayStore()->loadBandwidthLimit(); }

bool CoreGateway::autoResume() { return core_->autoResume(); }

bool CoreGateway::continuousQueueEnabled(MediaTrack track) { return core_->continuousQueueEnabled(track); }

std::int64_t CoreGateway::releaseMissingDropboxFiles() { return core_->releaseMissingDropboxFiles(); }

std::int64_t CoreGateway::requeueInterruptedJobs(MediaTrack track) { return core_->requeueInterruptedJobs(track); }

std::int64_t CoreGateway::retargetTrackQueueToProfile(MediaTrack track) {
    return core_->store().retargetTrackQueueToProfile(track);
}

std::int64_t CoreGateway::verifyFilesAlreadyOnDestination(MediaTrack track) {
    return core_->verifyFilesAlreadyOnDestination(track);
}

std::int64_t CoreGateway::requeueCompletedJobsWithNewFiles() { return core_->requeueCompletedJobsWithNewFiles(); }

std::int64_t CoreGateway::forgetReplacedVolumes() { return core_->forgetReplacedVolumes(); }

// The platform qualifier selects the free function; the bare name would find this member instead.
// Going through volumes() rather than core_ lets the query work without an engine, on the running
// system's volumes.
std::set<std::string> CoreGateway::mountedVolumeUUIDs() { return platform::mountedVolumeUUIDs(volumes()); }

std::vector<SourceUnplayableFile> CoreGateway::loadRecentUnplayableSources(std::int64_t limit) {
    return displayStore()->loadRecentUnplayableSources(limit);
}

PerformanceSnapshot CoreGateway::loadPerformanceSnapshot(MediaTrack track, SystemTime now) {
    // The time comes from the caller rather than a clock read here, so both tracks can be measured
    // against the same instant by passing the same value twice.
    return displayStore()->loadPerformanceSnapshot(track, now);
}

std::vector<RealizedThroughput> CoreGateway::loadRecentlyVerified(MediaTrack track,
                                                                  const std::vector<std::int64_t>& windowMinutes) {
    return displayStore()->loadRecentlyVerified(track, windowMinutes);
}

std::optional<QueueFileSnapshot> CoreGateway::loadCurrentQueueFile(const std::string& jobID) {
    return displayStore()->loadCurrentQueueFile(jobID);
}

QueueFilePage CoreGateway::loadQueueFiles(const std::string& jobID, std::int64_t offset, std::int64_t limit) {
    return displayStore()->loadQueueFiles(jobID, offset, limit);
}

DisplayStamp CoreGateway::displayStamp() {
    // One shared_ptr serves both fields, so the store and its read stamp describe the same object.
    // Calling displayStore() twice could straddle a compaction and pair the new store with the old
    // one's stamp. The result keeps only a weak reference: once the old store is destroyed, sameAs
    // returns false and the caller has to read again.
    const std::shared_ptr<SQLiteStore> store = displayStore();
    DisplayStamp stamp;
    stamp.store = store;
    stamp.read = store->readStamp();
    return stamp;
}

std::optional<ProjectPreflightProgress> CoreGateway::projectPreflight() { return core_->projectPreflight(); }

std::optional<CapacityForecast> CoreGateway::capacityForecast(MediaTrack track) { return core_->capacityForecast(track); }

std::optional<CapacitySuggestion> CoreGateway::capacitySuggestions(MediaTrack track) {
    return core_->capacitySuggestions(track);
}

void CoreGateway::setFileQueueInclusion(const std::string& fileID, bool included, const std::string& jobID) {
    // The store takes the job before the flag, unlike this method's own parameters. Both IDs are
    // strings, so exchanging them would still compile and address the wrong records.
    core_->store().setFileQueueInclusion(fileID, jobID, included);
}

void CoreGateway::setQueuePosition(MediaTrack track, const std::vector<std::string>& jobIDs) {
    core_->setQueuePosition(track, jobIDs);
}

void CoreGateway::restoreAutomaticQueueOrder(MediaTrack track) { core_->restoreAutomaticQueueOrder(track); }

std::optional<std::string> CoreGateway::loadLatestPartialPath(const std::string& fileID) {
    return core_->store().loadLatestPartialPath(fileID);
}

std::optional<std::string> CoreGateway::loadProjectFolderPath(const std::string& jobID) {
    return core_->store().loadProjectFolderPath(jobID);
}

StorageReport CoreGateway::storageReport() { return core_->storageReport(); }

// A compaction may replace the display store, which is why the reads here ask for it each time. A
// DisplayStamp from the old store never equals one from its replacement, even if their read stamps
// match, because sameAs also compares which store object they came from.
std::optional<std::int64_t> CoreGateway::compactDatabase() { return core_->compactDatabase(); }

std::int64_t CoreGateway::removeBackups(bool expiredOnly) { return core_->removeBackups(expiredOnly); }

std::pair<std::int64_t, std::int64_t> CoreGateway::purgeInventoryStaging() { return core_->purgeInventoryStaging(); }

std::vector<DuplicateFolderGroup> CoreGateway::findDuplicateProjectFolders() {
    return core_->findDuplicateProjectFolders();
}

void CoreGateway::trashDuplicateFolder(const std::string& path, const std::string& keptPath) {
    // The folder to trash goes first and the one to keep second. Both are plain strings, so the
    // compiler will not notice an exchange that would name the kept folder for removal.
    core_->trashDuplicateFolder(path, keptPath);
}

std::int64_t CoreGateway::rebindExactContentSuccessors() { return core_->store().rebindExactContentSuccessors(); }

void CoreGateway::requestTrackPause(MediaTrack track) {
    // The running transfer is signalled before the pause is stored, so it does not have to wait
    // for the database. If the store write throws, the signal has already been given and is not
    // withdrawn: the transfer may pause although no pause was recorded.
    core_->transferControl(track).requestPause();
    core_->store().requestPause(track);
}

void CoreGateway::confirmCapacityFill(MediaTrack track, const std::vector<std::string>& projectIDs) {
    core_->store().confirmCapacityFill(track, projectIDs);
}

std::optional<std::string> CoreGateway::archiveIndexFingerprint() { return displayStore()->archiveIndexFingerprint(); }

// Despite the similar name, this is the engine's combined listing and not the loadArchiveVolumes
// above, which returns volume snapshots from the display store.
ArchiveVolumeListing CoreGateway::loadArchiveVolumeListing() { return core_->loadArchiveVolumes(); }

// Goes through the engine's own pause operation, whereas requestTrackPause above signals the
// transfer control and the store itself. The two are not interchangeable, since that one leaves
// the engine-wide pause signal alone.
void CoreGateway::pauseTrackForInstall(MediaTrack track) { core_->setTrackPaused(true, track); }

bool CoreGateway::isQueueQuietForInstall() { return core_->store().isQueueQuietForInstall(); }
// ---- Local catalog, disk records, diagnostics and acceptance ------------------------------

std::shared_ptr<const CatalogSearchIndex> CoreGateway::loadCatalogSearchIndex() {
    // Rows go into the builder as the store visits them, so this method never holds a separate
    // list of all rows. finish() runs only after the visit has completed; if the visit throws, the
    // builder is discarded and no partial index gets out. The result is shared as const, so
    // several holders can search it without copying.
    CatalogSearchIndex::Builder builder;
    core_->store().visitPresentArchiveFileLocations([&](ArchiveCatalogIndexRow& row) { builder.add(row); });
    return builder.finish();
}

std::vector<ProjectArchiveLocation> CoreGateway::loadDiskProjectArchiveLocations() {
    return core_->store().loadProjectArchiveLocations();
}

std::optional<std::vector<RemoteTreeEntry>> CoreGateway::fetchSharedCatalogTree(const std::string& volumeUUID,
                                                                                const std::string& path) {
    // An absent value differs from an empty folder: the first means there is no listing at all,
    // the second is a present list without entries. Callers must test the optional before using
    // it.
    return core_->fetchSharedCatalogTree(volumeUUID, path);
}

std::vector<DiskFolderRenameStep> CoreGateway::planDiskFolderRenames() { return core_->store().planDiskFolderRenames(); }

std::pair<std::int64_t, std::vector<std::string>> CoreGateway::renameArchiveFolder(
    const std::vector<DiskFolderRenameStep>& steps) {
    // Runs the steps exactly as passed and plans nothing again. A list obtained from
    // planDiskFolderRenames reflects the records at the time of that call, so a caller that waits
    // in between may want a fresh plan.
    return core_->renameArchiveFolder(steps);
}

std::vector<ProjectRename> CoreGateway::loadProjectRenames(std::int64_t limit) {
    return core_->store().loadProjectRenames(limit);
}

std::vector<HistoryRow> CoreGateway::loadRecentHistory(std::int64_t limit) { return core_->store().loadRecentHistory(limit); }

std::vector<RetentionReservation> CoreGateway::loadReservations() { return core_->store().loadReservations(); }

std::vector<ArchiveVolumeSnapshot> CoreGateway::loadKnownArchiveVolumes() { return core_->store().loadArchiveVolumes(); }

std::vector<ArchiveFolderSnapshot> CoreGateway::loadDiskTopLevelFolders(std::int64_t limit) {
    return core_->store().loadArchiveTopLevelFolders(limit);
}

std::set<std::string> CoreGateway::loadDiskReplacedVolumeUUIDs() { return core_->store().loadReplacedVolumeUUIDs(); }

std::pair<std::int64_t, std::int64_t> CoreGateway::forgetVolumeCatalog(const std::string& volumeUUID) {
    return core_->forgetVolumeCatalog(volumeUUID);
}

void CoreGateway::setVolumeStickerNumber(const std::string& volumeUUID, const std::optional<std::string>& sticker) {
    core_->store().setVolumeStickerNumber(volumeUUID, sticker);
}

void CoreGateway::saveDestinationProfile(const DestinationProfile& profile) {
    core_->store().saveDestinationProfile(profile);
}

std::string CoreGateway::exportDiagnostics() { return core_->store().exportDiagnostics(); }

AcceptanceReport CoreGateway::runLiveAcceptance(const std::string& path, std::int64_t limit) {
    return core_->runLiveAcceptance(path, limit);
}

std::optional<std::pair<std::string, std::int64_t>> CoreGateway::findTrackFileBySize(MediaTrack track,
                                                                                    std::int64_t minimumBytes,
                                                                                    std::int64_t maximumBytes) {
    return core_->store().findTrackFileBySize(track, minimumBytes, maximumBytes);
}

std::string CoreGateway::acceptanceAccessToken(DualVolumeAcceptanceCredentialProvider& provider) {
    // The engine wins whenever there is one, and the provider is then not asked at all. Passing
    // false requests a token without forcing a refresh.
    return core_ ? core_->refreshDropboxToken(false) : provider.accessToken();
}

platform::VolumeInfo& CoreGateway::volumes() const {
    // Returns a reference and no ownership. With an engine it is valid only while that engine
    // lives, so code that keeps it beyond a call must hold the engine too.
    return core_ ? core_->volumes() : platform::VolumeInfo::system();
}

DualVolumeFixtures CoreGateway::fetchDualVolumeFixtureMetadata(const std::string& photoPath,
                                                               const std::string& videoPath, std::int64_t limit,
                                                               const std::string& accessToken) {
    DropboxClientOptions client;
    // Without an engine the client options keep their default endpoints. With one, the request
    // goes to the same endpoints the engine uses.
    if (core_) client.endpoints = core_->endpoints();
    // The namespace qualifier is required: inside the class the bare name finds this member, which
    // hides the free function and takes no client options. The two acceptance calls below are
    // qualified for the same reason.
    return vandrel::fetchDualVolumeFixtureMetadata(photoPath, videoPath, limit, accessToken, client);
}

AcceptanceDestinationPreflight CoreGateway::makeAcceptanceDestinationPreflight(MediaTrack track,
                                                                               const DestinationIdentity& identity,
                                                                               const std::filesystem::path& folder) {
    return vandrel::makeAcceptanceDestinationPreflight(track, identity, folder, volumes());
}

DualVolumeAcceptanceReport CoreGateway::runLiveDualVolumeAcceptance(const std::string& photoPath,
                                                                    const std::string& videoPath, std::int64_t limit,
                                                                    const std::string& accessToken,
                                                                    const DualVolumeDestinations& destinations) {
    LiveDualVolumeParts parts;
    if (core_) parts.client.endpoints = core_->endpoints();
    // parts holds a bare pointer, which is enough because the run finishes before this method
    // returns and core_ keeps the engine alive until then.
    parts.volumes = &volumes();
    // The literal true passes the confirmation unconditionally, so the user's consent must be
    // obtained before this method is called.
    return vandrel::runLiveDualVolumeAcceptance(photoPath, videoPath, limit, accessToken, destinations, true, parts);
}

}  // namespace vandrel
