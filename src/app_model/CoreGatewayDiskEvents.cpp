// The gateway's work for disks that come and go: the physical acceptance steps, the requeue
// of a returning disk's jobs, the adoption of a disk the shared catalog knows, and the
// resource values of a mounted volume.
#include "app_model/CoreGateway.h"

namespace vandrel {

bool CoreGateway::databaseMigrated() {
    if (!databaseMigrated_.load() && core_->store().isMigrated()) databaseMigrated_.store(true);
    return databaseMigrated_.load();
}

PhysicalAcceptanceStatus CoreGateway::preparePhysicalAcceptance() { return core_->preparePhysicalAcceptance(); }

PhysicalAcceptanceStatus CoreGateway::markPhysicalAcceptanceDetached() {
    return core_->markPhysicalAcceptanceDetached();
}

std::int64_t CoreGateway::requeueJobsForReconnectedVolume(const std::string& volumeUUID) {
    return core_->store().requeueJobsForReconnectedVolume(volumeUUID);
}

bool CoreGateway::adoptArchiveVolumeFromCatalog(const std::string& volumeUUID, const std::string& mountPath) {
    auto& store = core_->store();
    return store.inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { return store.adoptArchiveVolumeFromCatalog(tx, volumeUUID, mountPath); });
}

platform::VolumeResourceValues CoreGateway::volumeResourceValues(const std::filesystem::path& path) {
    return volumes().resourceValues(path);
}

}  // namespace vandrel
