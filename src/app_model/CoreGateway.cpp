#include "app_model/CoreGateway.h"

#include "destinations/DestinationCoordinator.h"

namespace vandrel {

CoreGateway::CoreGateway(std::shared_ptr<VandrelCore> core) : core_(std::move(core)) {}

void CoreGateway::recordApplicationEvent(const std::string& event, const std::optional<std::string>& reason) {
    core_->store().inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { SQLiteStore::recordApplicationEvent(tx, event, reason); });
}

DropboxAccountIdentity CoreGateway::fetchDropboxAccount() { return core_->fetchDropboxAccount(); }

std::vector<QueueVolumeBinding> CoreGateway::loadTrackJobsByVolume(MediaTrack track) {
    return displayStore()->loadTrackJobsByVolume(track);
}

std::vector<ArchiveCatalogEntry> CoreGateway::loadArchiveFolderListing(const std::string& volumeUUID,
                                                                       const std::string& rootPath,
                                                                       const std::string& folderPath) {
    return displayStore()->loadArchiveFolderListing(volumeUUID, rootPath, folderPath);
}

bool CoreGateway::isQueueOrderPinned(MediaTrack track) { return displayStore()->isQueueOrderPinned(track); }

std::vector<ArchiveCatalogRoot> CoreGateway::loadArchiveVolumeRoots(const std::string& volumeUUID) {
    return displayStore()->loadArchiveVolumeRoots(volumeUUID);
}

std::int64_t CoreGateway::failedJobs() { return core_->failedJobs(); }

void CoreGateway::retryFailedJobs() { core_->retryFailedJobs(); }

void CoreGateway::uploadFileIndexes() { core_->uploadFileIndexes(); }

bool CoreGateway::isPhysicalAcceptanceDiskBack(const PhysicalAcceptanceStatus& status) {
    DestinationIdentity expected;
    expected.volumeUUID = status.expectedVolumeUUID;
    expected.expectedMountPoint = status.expectedMountPoint;
    return !DestinationCoordinator(core_->volumes()).isDiskGone(expected);
}

PhysicalAcceptanceStatus CoreGateway::completePhysicalAcceptance() { return core_->completePhysicalAcceptance(); }

TrackSettingsSnapshot CoreGateway::loadTrackSettings(MediaTrack track) { return core_->store().loadTrackSettings(track); }

std::vector<QueueSnapshot> CoreGateway::loadQueueSnapshots() { return displayStore()->loadQueueSnapshots(std::nullopt); }

void CoreGateway::persistPendingETAEstimates() { core_->persistPendingETAEstimates(); }

void CoreGateway::setAutoResume(bool enabled) { core_->setAutoResume(enabled); }

void CoreGateway::saveDestinationYearGrouping(bool enabled) { core_->store().saveDestinationYearGrouping(enabled); }

}  // namespace vandrel
