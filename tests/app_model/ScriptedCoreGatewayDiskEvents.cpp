// The scripted gateway's work for disks that come and go: recorded, failed on cue, else the
// engine's answer.
#include "ScriptedCoreGateway.h"

namespace vandrel::test {

PhysicalAcceptanceStatus ScriptedCoreGateway::preparePhysicalAcceptance() {
    enter("preparePhysicalAcceptance");
    return CoreGateway::preparePhysicalAcceptance();
}

PhysicalAcceptanceStatus ScriptedCoreGateway::markPhysicalAcceptanceDetached() {
    enter("markPhysicalAcceptanceDetached");
    return CoreGateway::markPhysicalAcceptanceDetached();
}

std::int64_t ScriptedCoreGateway::requeueJobsForReconnectedVolume(const std::string& volumeUUID) {
    enter("requeueJobsForReconnectedVolume", volumeUUID);
    return CoreGateway::requeueJobsForReconnectedVolume(volumeUUID);
}

bool ScriptedCoreGateway::adoptArchiveVolumeFromCatalog(const std::string& volumeUUID, const std::string& mountPath) {
    // enter is handed the UUID alone; the mount path goes on to the engine.
    enter("adoptArchiveVolumeFromCatalog", volumeUUID);
    return CoreGateway::adoptArchiveVolumeFromCatalog(volumeUUID, mountPath);
}

// Sets the edit that later volumeResourceValues calls apply. An empty function takes it away
// again, since the edit is tested before use.
void ScriptedCoreGateway::scriptVolumeValues(VolumeValuesScript edit) {
    std::lock_guard lock(mutex_);
    volumeValues_ = std::move(edit);
}

platform::VolumeResourceValues ScriptedCoreGateway::volumeResourceValues(const std::filesystem::path& path) {
    enter("volumeResourceValues", path.string());
    // The engine is asked first and the edit then alters its answer in place, so a test changes
    // just the fields it cares about. A throw from the engine ends the call before the edit runs.
    auto values = CoreGateway::volumeResourceValues(path);
    VolumeValuesScript edit;
    {
        // Copied under the lock and run outside it, so an edit may itself call this gateway
        // without meeting a mutex its own thread holds.
        std::lock_guard lock(mutex_);
        edit = volumeValues_;
    }
    if (edit) edit(values);
    return values;
}

}  // namespace vandrel::test
