#include "ScriptedCoreGateway.h"

namespace vandrel::test {

void ScriptedCoreGateway::fail(const std::string& operation, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    failures_[operation] = std::move(error);
}

void ScriptedCoreGateway::clearFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

std::vector<std::string> ScriptedCoreGateway::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void ScriptedCoreGateway::hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void ScriptedCoreGateway::release() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    released_.notify_all();
}

void ScriptedCoreGateway::enter(const std::string& operation, const std::string& argument) {
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        const std::string call = argument.empty() ? operation : operation + ":" + argument;
        calls_.push_back(call);
        released_.wait(lock, [&] { return !holding_; });
        if (auto it = failures_.find(call); it != failures_.end()) error = it->second;
        if (auto it = failures_.find(operation); it != failures_.end()) error = it->second;
    }
    if (error) std::rethrow_exception(error);
}

void ScriptedCoreGateway::recordApplicationEvent(const std::string& event, const std::optional<std::string>& reason) {
    enter("recordApplicationEvent", event);
    CoreGateway::recordApplicationEvent(event, reason);
}

DropboxAccountIdentity ScriptedCoreGateway::fetchDropboxAccount() {
    enter("fetchDropboxAccount");
    return CoreGateway::fetchDropboxAccount();
}

std::vector<QueueVolumeBinding> ScriptedCoreGateway::loadTrackJobsByVolume(MediaTrack track) {
    enter("loadTrackJobsByVolume", std::string(rawValue(track)));
    return CoreGateway::loadTrackJobsByVolume(track);
}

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

std::int64_t ScriptedCoreGateway::failedJobs() {
    enter("failedJobs");
    {
        std::lock_guard lock(mutex_);
        if (!failedJobCounts_.empty()) {
            const std::int64_t count = failedJobCounts_.front();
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

std::vector<QueueSnapshot> ScriptedCoreGateway::loadQueueSnapshots() {
    enter("loadQueueSnapshots");
    return CoreGateway::loadQueueSnapshots();
}

void ScriptedCoreGateway::persistPendingETAEstimates() {
    enter("persistPendingETAEstimates");
    CoreGateway::persistPendingETAEstimates();
}

void ScriptedCoreGateway::setAutoResume(bool enabled) {
    enter("setAutoResume", enabled ? "true" : "false");
    CoreGateway::setAutoResume(enabled);
}

void ScriptedCoreGateway::saveDestinationYearGrouping(bool enabled) {
    enter("saveDestinationYearGrouping", enabled ? "true" : "false");
    CoreGateway::saveDestinationYearGrouping(enabled);
}

}  // namespace vandrel::test
