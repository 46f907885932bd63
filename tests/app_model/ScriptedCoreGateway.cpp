/*
 * Puts a layer in front of CoreGateway so that a test can watch, delay, fail or replace calls.
 * Nearly every override first passes a label to enter, which records it, blocks while a matching
 * hold is set and throws a scripted failure; control then moves on to the CoreGateway version. A
 * few overrides look for a scripted answer in between and return that instead. Scripts, holds and
 * the call log share mutex_, and released_ wakes blocked calls. The CoreGateway call runs after
 * mutex_ is let go, so a slow one does not stop another thread from scripting or releasing.
 */
#include "ScriptedCoreGateway.h"

namespace vandrel::test {

// The key is either a bare operation, which matches each call to it, or operation:argument, which
// matches that argument alone. passing is how many matching calls go through first: with 2, the
// first and second pass and the third throws, as do later ones, until clearFailures or a new fail
// for the same key. Scripting a key again replaces both its error and its remaining count.
void ScriptedCoreGateway::fail(const std::string& operation, std::exception_ptr error, int passing) {
    std::lock_guard lock(mutex_);
    failures_[operation] = Failure{std::move(error), passing};
}

// Also spares calls that are blocked in enter at this moment, because failures are looked up only
// after the waits.
void ScriptedCoreGateway::clearFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

// Returns a copy in the order the calls got into enter. Calls that are still blocked, and calls
// that went on to throw a scripted failure, are included.
std::vector<std::string> ScriptedCoreGateway::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Stops calls in enter whatever their name. They are recorded but not counted by gated, as they
// have not yet reached the per-key holds. A call that is already past this gate is not stopped by
// it.
void ScriptedCoreGateway::hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

// Opens only the general gate. Per-key holds stay in place, so a call let through here can stop
// again at its own key.
void ScriptedCoreGateway::release() {
    {
        // The flag has to change under the mutex that waiters test it with. Otherwise a thread
        // could see the old value, miss the notification and then fall asleep with nothing left to
        // wake it.
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    // Waiters on this one condition variable wait for different things, some for holding_ and
    // others for a key in held_. Waking just one could pick a thread that cannot go on yet and
    // leave the right one asleep.
    released_.notify_all();
}

// Takes the same two key forms as fail. The mapped value counts arrivals and starts at 0. emplace
// leaves an existing entry alone, so holding a key twice keeps its count and still needs only one
// release.
void ScriptedCoreGateway::hold(const std::string& operation) {
    std::lock_guard lock(mutex_);
    held_.emplace(operation, 0);
}

// Erasing the entry is what frees the waiters, and their count goes with it. The key must match
// exactly: releasing the bare operation does not free a call stopped on operation:argument.
void ScriptedCoreGateway::release(const std::string& operation) {
    {
        std::lock_guard lock(mutex_);
        held_.erase(operation);
    }
    released_.notify_all();
}

// Tells a test how many calls have arrived at a hold, so it can act while they are known to be
// blocked. A key that is not held gives 0, just like a held key that nothing has reached, so read
// the count before releasing.
int ScriptedCoreGateway::gated(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    const auto it = held_.find(operation);
    return it == held_.end() ? 0 : it->second;
}

// The order is fixed: record, wait for the general hold, wait for per-key holds, then look up
// failures. Since failures come last, one scripted while a call is blocked still applies to that
// call. Overrides call this before they take mutex_ themselves, because it takes the mutex and may
// sleep on it.
void ScriptedCoreGateway::enter(const std::string& operation, const std::string& argument) {
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        // Argument J1@50 turns loadQueueFiles into loadQueueFiles:J1@50. An empty argument adds no
        // colon, so call and operation are then the same string.
        const std::string call = argument.empty() ? operation : operation + ":" + argument;
        // Recorded ahead of the waits, so that calls() can show a call that is still blocked.
        calls_.push_back(call);
        // The wait gives up mutex_ while asleep. Other threads can then record calls, add scripts
        // and, above all, get the lock they need for the release.
        released_.wait(lock, [&] { return !holding_; });
        // The specific key comes before the bare operation, and a call held on both needs both
        // released. Without an argument the two keys are equal, but the second pass finds nothing:
        // the first wait ended with the entry gone, and the lock has been kept since.
        for (const std::string& key : {call, operation}) {
            if (!held_.count(key)) continue;
            // Counted before sleeping, or gated would stay at 0 for as long as the call is
            // blocked.
            ++held_[key];
            // Looks the key up afresh on each wake instead of keeping an iterator, because release
            // erases the entry. Holding the same key again before this thread wakes therefore
            // keeps it asleep.
            released_.wait(lock, [&] { return !held_.count(key); });
        }
        std::vector<std::string> names = {call};
        // Without this test, a call with no argument would visit the same failure twice. With
        // passing at 1, the first visit would lower it to 0 and the second would pick up the
        // error, so the call meant to pass would throw.
        if (operation != call) names.push_back(operation);
        for (const std::string& name : names) {
            auto it = failures_.find(name);
            if (it == failures_.end()) continue;
            // A call that matches both keys uses up a pass on each of them. If both are due, the
            // bare operation's error replaces the specific one because it is read last; if only
            // one is due, that one is kept.
            if (it->second.passing > 0) --it->second.passing;
            else error = it->second.error;
        }
    }
    // Thrown once the block above has freed mutex_. The exception also leaves the override that
    // called enter, so neither its scripted answer nor CoreGateway is reached.
    if (error) std::rethrow_exception(error);
}

// Only the event goes into the label. A script can single out one event, but calls() does not show
// the reason.
void ScriptedCoreGateway::recordApplicationEvent(const std::string& event, const std::optional<std::string>& reason) {
    enter("recordApplicationEvent", event);
    CoreGateway::recordApplicationEvent(event, reason);
}

DropboxAccountIdentity ScriptedCoreGateway::fetchDropboxAccount() {
    enter("fetchDropboxAccount");
    return CoreGateway::fetchDropboxAccount();
}

// With the track's raw value as the argument, one track can be held or failed while the same
// operation carries on for another. The other overrides that take a track label their calls in the
// same way.
std::vector<QueueVolumeBinding> ScriptedCoreGateway::loadTrackJobsByVolume(MediaTrack track) {
    enter("loadTrackJobsByVolume", std::string(rawValue(track)));
    return CoreGateway::loadTrackJobsByVolume(track);
}

// The three parts are joined with bars: V1, /a and /a/b give loadArchiveFolderListing:V1|/a|/a/b.
// A script for one folder has to spell out all three in this order.
std::vector<ArchiveCatalogEntry> ScriptedCoreGateway::loadArchiveFolderListing(const std::string& volumeUUID,
                                                                               const std::string& rootPath,
                                                                               const std::string& folderPath) {
    enter("loadArchiveFolderListing", volumeUUID + "|" + rootPath + "|" + folderPath);
    return CoreGateway::loadArchiveFolderListing(volumeUUID, rootPath, folderPath);
}

bool ScriptedCoreGateway::isQueueOrderPinned(MediaTrack track) {
    enter("isQueueOrderPinned", std::string(rawValue(track)));
    return CoreGateway::isQueueOrderPinned(track);
}

std::vector<ArchiveCatalogRoot> ScriptedCoreGateway::loadArchiveVolumeRoots(const std::string& volumeUUID) {
    enter("loadArchiveVolumeRoots", volumeUUID);
    return CoreGateway::loadArchiveVolumeRoots(volumeUUID);
}

// Scripted counts are used up from the front, one for each call. After scriptFailedJobs with 3 and
// 0, the first call gives 3, the second 0, and the third asks CoreGateway. A call that throws in
// enter takes no count, so the next call still gets it.
std::int64_t ScriptedCoreGateway::failedJobs() {
    enter("failedJobs");
    {
        std::lock_guard lock(mutex_);
        if (!failedJobCounts_.empty()) {
            const std::int64_t count = failedJobCounts_.front();
            // The count was copied out above because erasing the front element shifts the rest
            // down and would leave a reference to it showing the wrong value.
            failedJobCounts_.erase(failedJobCounts_.begin());
            return count;
        }
    }
    return CoreGateway::failedJobs();
}

void ScriptedCoreGateway::retryFailedJobs() {
    enter("retryFailedJobs");
    CoreGateway::retryFailedJobs();
}

void ScriptedCoreGateway::uploadFileIndexes() {
    enter("uploadFileIndexes");
    CoreGateway::uploadFileIndexes();
}

// The key must be the full label, with a colon and the argument if the method has one. Unlike the
// list for failedJobs, the count is not used up: each later call gets it until another count is
// scripted for the same key.
void ScriptedCoreGateway::scriptRepairCount(const std::string& call, std::int64_t count) {
    std::lock_guard lock(mutex_);
    repairCounts_[call] = count;
}

// Shared path for the methods that return a count of repaired items. engine wraps the CoreGateway
// call and runs only when no count is scripted, so a scripted repair changes nothing underneath.
// The label is passed in two parts so that enter can match holds and failures on either form.
template <class F>
std::int64_t ScriptedCoreGateway::repairCount(const std::string& operation, const std::string& argument, F engine) {
    enter(operation, argument);
    {
        std::lock_guard lock(mutex_);
        // Builds the same label as enter, but tries only that one. A count scripted under the bare
        // operation is not found by a call that carries a track.
        const auto it = repairCounts_.find(argument.empty() ? operation : operation + ":" + argument);
        if (it != repairCounts_.end()) return it->second;
    }
    // Runs outside the block, so mutex_ is not held while the real repair works.
    return engine();
}

// Replaces whatever is left of an earlier list instead of adding to it. An empty list sends
// failedJobs straight back to CoreGateway.
void ScriptedCoreGateway::scriptFailedJobs(std::vector<std::int64_t> counts) {
    std::lock_guard lock(mutex_);
    failedJobCounts_ = std::move(counts);
}

bool ScriptedCoreGateway::isPhysicalAcceptanceDiskBack(const PhysicalAcceptanceStatus& status) {
    enter("isPhysicalAcceptanceDiskBack");
    return CoreGateway::isPhysicalAcceptanceDiskBack(status);
}

PhysicalAcceptanceStatus ScriptedCoreGateway::completePhysicalAcceptance() {
    enter("completePhysicalAcceptance");
    return CoreGateway::completePhysicalAcceptance();
}

TrackSettingsSnapshot ScriptedCoreGateway::loadTrackSettings(MediaTrack track) {
    enter("loadTrackSettings", std::string(rawValue(track)));
    return CoreGateway::loadTrackSettings(track);
}

// ---- The start-up check --------------------------------------------------------------

void ScriptedCoreGateway::prepareDatabase() {
    // Does not go through enter, so this step is missing from calls() and cannot be held or failed
    // by name. Only preparationFailure_ makes it throw, and it does so on each call for as long as
    // it is set.
    if (preparationFailure_) std::rethrow_exception(preparationFailure_);
    CoreGateway::prepareDatabase();
}

RecoverySummary ScriptedCoreGateway::startUp() {
    enter("startUp");
    return CoreGateway::startUp();
}

bool ScriptedCoreGateway::loadDropboxToken() {
    enter("loadDropboxToken");
    return CoreGateway::loadDropboxToken();
}

// The force flag is passed on but left out of the label, so forced and ordinary refreshes look
// alike in calls() and share their scripts.
void ScriptedCoreGateway::refreshDropboxToken(bool force) {
    enter("refreshDropboxToken");
    CoreGateway::refreshDropboxToken(force);
}

void ScriptedCoreGateway::registerConfiguredArchiveVolumes() {
    enter("registerConfiguredArchiveVolumes");
    CoreGateway::registerConfiguredArchiveVolumes();
}

std::int64_t ScriptedCoreGateway::restoreDropboxCredentialFailures() {
    enter("restoreDropboxCredentialFailures");
    return CoreGateway::restoreDropboxCredentialFailures();
}

SourceConfiguration ScriptedCoreGateway::loadSourceConfiguration() {
    enter("loadSourceConfiguration");
    return CoreGateway::loadSourceConfiguration();
}

bool ScriptedCoreGateway::loadDestinationYearGrouping() {
    enter("loadDestinationYearGrouping");
    return CoreGateway::loadDestinationYearGrouping();
}

std::vector<DropboxSourceFolder> ScriptedCoreGateway::loadRetentionFolderSelection() {
    enter("loadRetentionFolderSelection");
    return CoreGateway::loadRetentionFolderSelection();
}

std::vector<InventoryRow> ScriptedCoreGateway::loadInventoryRows() {
    enter("loadInventoryRows");
    return CoreGateway::loadInventoryRows();
}

std::optional<AcceptanceReport> ScriptedCoreGateway::loadAcceptanceReport() {
    enter("loadAcceptanceReport");
    return CoreGateway::loadAcceptanceReport();
}

PhysicalAcceptanceStatus ScriptedCoreGateway::loadPhysicalAcceptanceStatus() {
    enter("loadPhysicalAcceptanceStatus");
    return CoreGateway::loadPhysicalAcceptanceStatus();
}

std::optional<std::string> ScriptedCoreGateway::findFileDisplayPathBySize(std::int64_t minimumBytes, std::int64_t maximumBytes) {
    enter("findFileDisplayPathBySize");
    return CoreGateway::findFileDisplayPathBySize(minimumBytes, maximumBytes);
}

std::optional<DestinationIdentity> ScriptedCoreGateway::loadDestination() {
    enter("loadDestination");
    return CoreGateway::loadDestination();
}

std::string ScriptedCoreGateway::resolveDestination(const DestinationIdentity& identity) {
    enter("resolveDestination");
    return CoreGateway::resolveDestination(identity);
}

std::vector<DestinationProfile> ScriptedCoreGateway::loadDestinationProfiles() {
    enter("loadDestinationProfiles");
    return CoreGateway::loadDestinationProfiles();
}

std::vector<ArchiveVolumeSnapshot> ScriptedCoreGateway::loadArchiveVolumes() {
    enter("loadArchiveVolumes");
    return CoreGateway::loadArchiveVolumes();
}

std::vector<ProjectArchiveLocation> ScriptedCoreGateway::loadProjectArchiveLocations() {
    enter("loadProjectArchiveLocations");
    return CoreGateway::loadProjectArchiveLocations();
}

// The limit is not part of this label, while loadDiskTopLevelFolders does include its own. Scripts
// for the two need different keys.
std::vector<ArchiveFolderSnapshot> ScriptedCoreGateway::loadArchiveTopLevelFolders(std::int64_t limit) {
    enter("loadArchiveTopLevelFolders");
    return CoreGateway::loadArchiveTopLevelFolders(limit);
}

CatalogSyncSettings ScriptedCoreGateway::loadCatalogSyncSettings() {
    enter("loadCatalogSyncSettings");
    return CoreGateway::loadCatalogSyncSettings();
}

std::optional<std::string> ScriptedCoreGateway::loadCatalogAccountLabel() {
    enter("loadCatalogAccountLabel");
    return CoreGateway::loadCatalogAccountLabel();
}

std::vector<CatalogSyncHistoryEntry> ScriptedCoreGateway::loadCatalogSyncHistory(std::int64_t limit) {
    enter("loadCatalogSyncHistory");
    return CoreGateway::loadCatalogSyncHistory(limit);
}

std::vector<TrackQueueOverview> ScriptedCoreGateway::trackOverviews() {
    enter("trackOverviews");
    return CoreGateway::trackOverviews();
}

std::set<std::string> ScriptedCoreGateway::loadReplacedVolumeUUIDs() {
    enter("loadReplacedVolumeUUIDs");
    return CoreGateway::loadReplacedVolumeUUIDs();
}

std::optional<DestinationProfile> ScriptedCoreGateway::loadDestinationProfile(MediaTrack track) {
    enter("loadDestinationProfile", std::string(rawValue(track)));
    return CoreGateway::loadDestinationProfile(track);
}

// An empty volumeUUID is recorded as the bare operation name with no trailing colon.
void ScriptedCoreGateway::refreshJobsAfterReconciliation(const std::string& volumeUUID) {
    enter("refreshJobsAfterReconciliation", volumeUUID);
    CoreGateway::refreshJobsAfterReconciliation(volumeUUID);
}

void ScriptedCoreGateway::refreshAutomaticQueueOrder(MediaTrack track) {
    enter("refreshAutomaticQueueOrder", std::string(rawValue(track)));
    CoreGateway::refreshAutomaticQueueOrder(track);
}

std::vector<QueueSnapshot> ScriptedCoreGateway::loadQueueSnapshots() {
    enter("loadQueueSnapshots");
    {
        std::lock_guard lock(mutex_);
        // The rows are copied into the return value before the guard lets go, so scripting new
        // rows from another thread cannot disturb the copy.
        if (queueSnapshots_) return *queueSnapshots_;
    }
    return CoreGateway::loadQueueSnapshots();
}

// An empty vector and nullopt mean different things. The empty vector is an answer with no rows,
// while nullopt removes the script and sends loadQueueSnapshots back to CoreGateway.
void ScriptedCoreGateway::scriptQueueSnapshots(std::optional<std::vector<QueueSnapshot>> rows) {
    std::lock_guard lock(mutex_);
    queueSnapshots_ = std::move(rows);
}

// One set of answers serves compactDatabase, removeBackups and purgeInventoryStaging together, so
// while it is set none of the three reaches CoreGateway. Passing nullopt gives all three back.
void ScriptedCoreGateway::scriptStorage(std::optional<StorageAnswers> answers) {
    std::lock_guard lock(mutex_);
    storage_ = std::move(answers);
}

// Not covered by scriptStorage: the report still comes from CoreGateway even when the clean-up
// answers are scripted, so it does not reflect those scripted amounts.
StorageReport ScriptedCoreGateway::storageReport() {
    enter("storageReport");
    return CoreGateway::storageReport();
}

std::optional<std::int64_t> ScriptedCoreGateway::compactDatabase() {
    enter("compactDatabase");
    {
        std::lock_guard lock(mutex_);
        if (storage_) return storage_->compacted;
    }
    return CoreGateway::compactDatabase();
}

// The flag becomes a word in the label, either removeBackups:expired or removeBackups:all, so each
// kind can be held or failed alone. It also picks which of the two scripted amounts is returned.
std::int64_t ScriptedCoreGateway::removeBackups(bool expiredOnly) {
    enter("removeBackups", expiredOnly ? "expired" : "all");
    {
        std::lock_guard lock(mutex_);
        if (storage_) return expiredOnly ? storage_->expiredBackupsFreed : storage_->allBackupsFreed;
    }
    return CoreGateway::removeBackups(expiredOnly);
}

std::pair<std::int64_t, std::int64_t> ScriptedCoreGateway::purgeInventoryStaging() {
    enter("purgeInventoryStaging");
    {
        std::lock_guard lock(mutex_);
        if (storage_) return storage_->purged;
    }
    return CoreGateway::purgeInventoryStaging();
}

std::vector<DuplicateFolderGroup> ScriptedCoreGateway::findDuplicateProjectFolders() {
    enter("findDuplicateProjectFolders");
    return CoreGateway::findDuplicateProjectFolders();
}

// The label carries the folder to be trashed but not keptPath, so a test that cares which copy was
// kept has to check that by other means.
void ScriptedCoreGateway::trashDuplicateFolder(const std::string& path, const std::string& keptPath) {
    enter("trashDuplicateFolder", path);
    CoreGateway::trashDuplicateFolder(path, keptPath);
}

std::int64_t ScriptedCoreGateway::rebindExactContentSuccessors() {
    enter("rebindExactContentSuccessors");
    return CoreGateway::rebindExactContentSuccessors();
}

void ScriptedCoreGateway::requestTrackPause(MediaTrack track) {
    enter("requestTrackPause", std::string(rawValue(track)));
    CoreGateway::requestTrackPause(track);
}

// Only the track is recorded. Two confirmations with different projectIDs leave identical entries
// in calls().
void ScriptedCoreGateway::confirmCapacityFill(MediaTrack track, const std::vector<std::string>& projectIDs) {
    enter("confirmCapacityFill", std::string(rawValue(track)));
    CoreGateway::confirmCapacityFill(track, projectIDs);
}

std::optional<std::string> ScriptedCoreGateway::archiveIndexFingerprint() {
    enter("archiveIndexFingerprint");
    return CoreGateway::archiveIndexFingerprint();
}

ArchiveVolumeListing ScriptedCoreGateway::loadArchiveVolumeListing() {
    enter("loadArchiveVolumeListing");
    return CoreGateway::loadArchiveVolumeListing();
}

void ScriptedCoreGateway::pauseTrackForInstall(MediaTrack track) {
    enter("pauseTrackForInstall", std::string(rawValue(track)));
    CoreGateway::pauseTrackForInstall(track);
}

void ScriptedCoreGateway::persistPendingETAEstimates() {
    enter("persistPendingETAEstimates");
    CoreGateway::persistPendingETAEstimates();
}

// The new value is in the label, so switching on is recorded as setAutoResume:true and can be
// failed without touching setAutoResume:false.
void ScriptedCoreGateway::setAutoResume(bool enabled) {
    enter("setAutoResume", enabled ? "true" : "false");
    CoreGateway::setAutoResume(enabled);
}

void ScriptedCoreGateway::saveDestinationYearGrouping(bool enabled) {
    enter("saveDestinationYearGrouping", enabled ? "true" : "false");
    CoreGateway::saveDestinationYearGrouping(enabled);
}


std::vector<SourceUnplayableFile> ScriptedCoreGateway::loadRecentUnplayableSources(std::int64_t limit) {
    enter("loadRecentUnplayableSources", std::to_string(limit));
    return CoreGateway::loadRecentUnplayableSources(limit);
}

PerformanceSnapshot ScriptedCoreGateway::loadPerformanceSnapshot(MediaTrack track, SystemTime now) {
    enter("loadPerformanceSnapshot", std::string(rawValue(track)));
    return CoreGateway::loadPerformanceSnapshot(track, now);
}

QueueAggregateSummary ScriptedCoreGateway::loadQueueAggregateSummary() {
    enter("loadQueueAggregateSummary");
    return CoreGateway::loadQueueAggregateSummary();
}

std::optional<QueuePreparationSummary> ScriptedCoreGateway::loadQueuePreview() {
    enter("loadQueuePreview");
    return CoreGateway::loadQueuePreview();
}

std::vector<RealizedThroughput> ScriptedCoreGateway::loadRecentlyVerified(MediaTrack track,
                                                                          const std::vector<std::int64_t>& windowMinutes) {
    enter("loadRecentlyVerified", std::string(rawValue(track)));
    return CoreGateway::loadRecentlyVerified(track, windowMinutes);
}

UnqueuedBacklog ScriptedCoreGateway::loadUnqueuedBacklog(MediaTrack track) {
    enter("loadUnqueuedBacklog", std::string(rawValue(track)));
    return CoreGateway::loadUnqueuedBacklog(track);
}

bool ScriptedCoreGateway::isQueueStartAuthorized() {
    enter("isQueueStartAuthorized");
    return CoreGateway::isQueueStartAuthorized();
}

// Unlike setAutoResume, the value is not in the label. Granting and withdrawing both appear as the
// bare name.
void ScriptedCoreGateway::setManagerQueueAuthorized(bool authorized) {
    enter("setManagerQueueAuthorized");
    CoreGateway::setManagerQueueAuthorized(authorized);
}

bool ScriptedCoreGateway::loadInventoryConfigurationStale() {
    enter("loadInventoryConfigurationStale");
    return CoreGateway::loadInventoryConfigurationStale();
}

std::optional<double> ScriptedCoreGateway::loadBandwidthLimit() {
    enter("loadBandwidthLimit");
    return CoreGateway::loadBandwidthLimit();
}

bool ScriptedCoreGateway::autoResume() {
    enter("autoResume");
    return CoreGateway::autoResume();
}

bool ScriptedCoreGateway::continuousQueueEnabled(MediaTrack track) {
    enter("continuousQueueEnabled", std::string(rawValue(track)));
    return CoreGateway::continuousQueueEnabled(track);
}

// The empty braces stand for an empty argument, so the key for scriptRepairCount is the bare
// operation name.
std::int64_t ScriptedCoreGateway::releaseMissingDropboxFiles() {
    return repairCount("releaseMissingDropboxFiles", {}, [&] { return CoreGateway::releaseMissingDropboxFiles(); });
}

// The lambda captures track by reference, which is sound because repairCount calls it before this
// method returns and does not store it.
std::int64_t ScriptedCoreGateway::requeueInterruptedJobs(MediaTrack track) {
    return repairCount("requeueInterruptedJobs", std::string(rawValue(track)), [&] { return CoreGateway::requeueInterruptedJobs(track); });
}

std::int64_t ScriptedCoreGateway::retargetTrackQueueToProfile(MediaTrack track) {
    return repairCount("retargetTrackQueueToProfile", std::string(rawValue(track)), [&] { return CoreGateway::retargetTrackQueueToProfile(track); });
}

std::int64_t ScriptedCoreGateway::verifyFilesAlreadyOnDestination(MediaTrack track) {
    return repairCount("verifyFilesAlreadyOnDestination", std::string(rawValue(track)), [&] { return CoreGateway::verifyFilesAlreadyOnDestination(track); });
}

std::int64_t ScriptedCoreGateway::requeueCompletedJobsWithNewFiles() {
    return repairCount("requeueCompletedJobsWithNewFiles", {}, [&] { return CoreGateway::requeueCompletedJobsWithNewFiles(); });
}

std::int64_t ScriptedCoreGateway::forgetReplacedVolumes() {
    return repairCount("forgetReplacedVolumes", {}, [&] { return CoreGateway::forgetReplacedVolumes(); });
}

std::set<std::string> ScriptedCoreGateway::mountedVolumeUUIDs() {
    enter("mountedVolumeUUIDs");
    return CoreGateway::mountedVolumeUUIDs();
}

std::optional<QueueFileSnapshot> ScriptedCoreGateway::loadCurrentQueueFile(const std::string& jobID) {
    enter("loadCurrentQueueFile", jobID);
    return CoreGateway::loadCurrentQueueFile(jobID);
}

// The offset is joined to the job with an at sign, so the page of J1 starting at 50 is
// loadQueueFiles:J1@50 and single pages can be held or failed. The limit is not recorded.
QueueFilePage ScriptedCoreGateway::loadQueueFiles(const std::string& jobID, std::int64_t offset, std::int64_t limit) {
    enter("loadQueueFiles", jobID + "@" + std::to_string(offset));
    return CoreGateway::loadQueueFiles(jobID, offset, limit);
}

DisplayStamp ScriptedCoreGateway::displayStamp() {
    enter("displayStamp");
    return CoreGateway::displayStamp();
}

std::optional<ProjectPreflightProgress> ScriptedCoreGateway::projectPreflight() {
    enter("projectPreflight");
    return CoreGateway::projectPreflight();
}

std::optional<CapacityForecast> ScriptedCoreGateway::capacityForecast(MediaTrack track) {
    enter("capacityForecast", std::string(rawValue(track)));
    return CoreGateway::capacityForecast(track);
}

std::optional<CapacitySuggestion> ScriptedCoreGateway::capacitySuggestions(MediaTrack track) {
    enter("capacitySuggestions", std::string(rawValue(track)));
    return CoreGateway::capacitySuggestions(track);
}

// Labelled by fileID alone. Including and excluding a file give the same entry, and jobID does not
// show.
void ScriptedCoreGateway::setFileQueueInclusion(const std::string& fileID, bool included, const std::string& jobID) {
    enter("setFileQueueInclusion", fileID);
    CoreGateway::setFileQueueInclusion(fileID, included, jobID);
}

// The new order itself is not recorded, only the track it applies to.
void ScriptedCoreGateway::setQueuePosition(MediaTrack track, const std::vector<std::string>& jobIDs) {
    enter("setQueuePosition", std::string(rawValue(track)));
    CoreGateway::setQueuePosition(track, jobIDs);
}

void ScriptedCoreGateway::restoreAutomaticQueueOrder(MediaTrack track) {
    enter("restoreAutomaticQueueOrder", std::string(rawValue(track)));
    CoreGateway::restoreAutomaticQueueOrder(track);
}

std::optional<std::string> ScriptedCoreGateway::loadLatestPartialPath(const std::string& fileID) {
    enter("loadLatestPartialPath", fileID);
    return CoreGateway::loadLatestPartialPath(fileID);
}

std::optional<std::string> ScriptedCoreGateway::loadProjectFolderPath(const std::string& jobID) {
    enter("loadProjectFolderPath", jobID);
    return CoreGateway::loadProjectFolderPath(jobID);
}

bool ScriptedCoreGateway::isQueueQuietForInstall() {
    enter("isQueueQuietForInstall");
    return CoreGateway::isQueueQuietForInstall();
}

// ---- Local catalog, disk records, diagnostics and acceptance --------------------------------

std::shared_ptr<const CatalogSearchIndex> ScriptedCoreGateway::loadCatalogSearchIndex() {
    enter("loadCatalogSearchIndex");
    return CoreGateway::loadCatalogSearchIndex();
}

std::vector<ProjectArchiveLocation> ScriptedCoreGateway::loadDiskProjectArchiveLocations() {
    enter("loadDiskProjectArchiveLocations");
    return CoreGateway::loadDiskProjectArchiveLocations();
}

std::optional<std::vector<RemoteTreeEntry>> ScriptedCoreGateway::fetchSharedCatalogTree(const std::string& volumeUUID,
                                                                                        const std::string& path) {
    enter("fetchSharedCatalogTree", volumeUUID + "|" + path);
    {
        std::lock_guard lock(mutex_);
        // Finding the entry is what counts, not what it holds. A scripted nullopt is returned as
        // the answer, whereas a folder with no entry goes on to CoreGateway.
        if (auto it = sharedTrees_.find(volumeUUID + "|" + path); it != sharedTrees_.end()) return it->second;
    }
    return CoreGateway::fetchSharedCatalogTree(volumeUUID, path);
}

// Must join volume and path just as fetchSharedCatalogTree does, or the lookup misses. Passing
// nullopt stores an answer of nothing; it does not remove the script. A second script for the same
// folder replaces the first.
void ScriptedCoreGateway::scriptSharedTree(const std::string& volumeUUID, const std::string& path,
                                           std::optional<std::vector<RemoteTreeEntry>> answer) {
    std::lock_guard lock(mutex_);
    sharedTrees_[volumeUUID + "|" + path] = std::move(answer);
}

std::vector<DiskFolderRenameStep> ScriptedCoreGateway::planDiskFolderRenames() {
    enter("planDiskFolderRenames");
    return CoreGateway::planDiskFolderRenames();
}

// The argument is the number of steps, so a plan of three is recorded as renameArchiveFolder:3,
// and an empty plan as renameArchiveFolder:0.
std::pair<std::int64_t, std::vector<std::string>> ScriptedCoreGateway::renameArchiveFolder(
    const std::vector<DiskFolderRenameStep>& steps) {
    enter("renameArchiveFolder", std::to_string(steps.size()));
    return CoreGateway::renameArchiveFolder(steps);
}

std::vector<ProjectRename> ScriptedCoreGateway::loadProjectRenames(std::int64_t limit) {
    enter("loadProjectRenames", std::to_string(limit));
    return CoreGateway::loadProjectRenames(limit);
}

std::vector<HistoryRow> ScriptedCoreGateway::loadRecentHistory(std::int64_t limit) {
    enter("loadRecentHistory", std::to_string(limit));
    return CoreGateway::loadRecentHistory(limit);
}

std::vector<RetentionReservation> ScriptedCoreGateway::loadReservations() {
    enter("loadReservations");
    return CoreGateway::loadReservations();
}

std::vector<ArchiveVolumeSnapshot> ScriptedCoreGateway::loadKnownArchiveVolumes() {
    enter("loadKnownArchiveVolumes");
    return CoreGateway::loadKnownArchiveVolumes();
}

std::vector<ArchiveFolderSnapshot> ScriptedCoreGateway::loadDiskTopLevelFolders(std::int64_t limit) {
    enter("loadDiskTopLevelFolders", std::to_string(limit));
    return CoreGateway::loadDiskTopLevelFolders(limit);
}

std::set<std::string> ScriptedCoreGateway::loadDiskReplacedVolumeUUIDs() {
    enter("loadDiskReplacedVolumeUUIDs");
    return CoreGateway::loadDiskReplacedVolumeUUIDs();
}

std::pair<std::int64_t, std::int64_t> ScriptedCoreGateway::forgetVolumeCatalog(const std::string& volumeUUID) {
    enter("forgetVolumeCatalog", volumeUUID);
    return CoreGateway::forgetVolumeCatalog(volumeUUID);
}

// The sticker is left out of the label, so setting a number and passing nullopt look the same in
// calls().
void ScriptedCoreGateway::setVolumeStickerNumber(const std::string& volumeUUID,
                                                 const std::optional<std::string>& sticker) {
    enter("setVolumeStickerNumber", volumeUUID);
    CoreGateway::setVolumeStickerNumber(volumeUUID, sticker);
}

void ScriptedCoreGateway::saveDestinationProfile(const DestinationProfile& profile) {
    enter("saveDestinationProfile", std::string(rawValue(profile.mediaTrack)));
    CoreGateway::saveDestinationProfile(profile);
}

std::string ScriptedCoreGateway::exportDiagnostics() {
    enter("exportDiagnostics");
    return CoreGateway::exportDiagnostics();
}

// A scripted report is returned for any path and limit, and again on each later call. The label
// holds only the limit, so the path cannot be used to pick out a call.
AcceptanceReport ScriptedCoreGateway::runLiveAcceptance(const std::string& path, std::int64_t limit) {
    enter("runLiveAcceptance", std::to_string(limit));
    {
        std::lock_guard lock(mutex_);
        if (liveAcceptance_) return *liveAcceptance_;
    }
    return CoreGateway::runLiveAcceptance(path, limit);
}

// Takes a plain report, not an optional, so a script can be replaced through this method but not
// taken back.
void ScriptedCoreGateway::scriptLiveAcceptance(AcceptanceReport report) {
    std::lock_guard lock(mutex_);
    liveAcceptance_ = std::move(report);
}

std::optional<std::pair<std::string, std::int64_t>> ScriptedCoreGateway::findTrackFileBySize(MediaTrack track,
                                                                                            std::int64_t minimumBytes,
                                                                                            std::int64_t maximumBytes) {
    enter("findTrackFileBySize", std::string(rawValue(track)));
    return CoreGateway::findTrackFileBySize(track, minimumBytes, maximumBytes);
}

std::string ScriptedCoreGateway::acceptanceAccessToken(DualVolumeAcceptanceCredentialProvider& provider) {
    enter("acceptanceAccessToken");
    return CoreGateway::acceptanceAccessToken(provider);
}

DualVolumeFixtures ScriptedCoreGateway::fetchDualVolumeFixtureMetadata(const std::string& photoPath,
                                                                       const std::string& videoPath,
                                                                       std::int64_t limit,
                                                                       const std::string& accessToken) {
    enter("fetchDualVolumeFixtureMetadata", std::to_string(limit));
    return CoreGateway::fetchDualVolumeFixtureMetadata(photoPath, videoPath, limit, accessToken);
}

AcceptanceDestinationPreflight ScriptedCoreGateway::makeAcceptanceDestinationPreflight(
    MediaTrack track, const DestinationIdentity& identity, const std::filesystem::path& folder) {
    enter("makeAcceptanceDestinationPreflight", std::string(rawValue(track)));
    return CoreGateway::makeAcceptanceDestinationPreflight(track, identity, folder);
}

// Only the limit is recorded. The paths, the destinations and the access token go to CoreGateway
// but do not appear in calls().
DualVolumeAcceptanceReport ScriptedCoreGateway::runLiveDualVolumeAcceptance(const std::string& photoPath,
                                                                            const std::string& videoPath,
                                                                            std::int64_t limit,
                                                                            const std::string& accessToken,
                                                                            const DualVolumeDestinations& destinations) {
    enter("runLiveDualVolumeAcceptance", std::to_string(limit));
    return CoreGateway::runLiveDualVolumeAcceptance(photoPath, videoPath, limit, accessToken, destinations);
}

// Follows the shared repair path, so a scripted count also means that no folders are removed.
std::int64_t ScriptedCoreGateway::removeEmptyProjectFolders(MediaTrack track) {
    return repairCount("removeEmptyProjectFolders", std::string(rawValue(track)),
                       [&] { return CoreGateway::removeEmptyProjectFolders(track); });
}

}  // namespace vandrel::test
