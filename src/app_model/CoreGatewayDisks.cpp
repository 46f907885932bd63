// The gateway's disk work: scans, the quick check, the light revalidation, pauses, the
// replacement and retarget transactions, and the manual volume rename with its lookups.
#include "app_model/CoreGateway.h"

#include "destinations/DestinationCoordinator.h"
#include "destinations/VolumeRename.h"

namespace vandrel {

LocalArchiveRevalidationSummary CoreGateway::revalidateLocalArchive(MediaTrack track) {
    return core_->revalidateLocalArchive(track);
}

// The progress receiver and the cancel token are passed on by reference, not copied here, so the
// caller must keep both alive while the check runs.
LocalArchiveQuickCheckSummary CoreGateway::runQuickCheck(MediaTrack track, const QuickCheckProgressReceiver& progress,
                                                         const CancelToken& cancel) {
    return core_->runQuickCheck(track, progress, cancel);
}

// A missing previous volume travels as nullopt, which is distinct from an empty UUID string. The
// scan is limited to one track per call, and hashContents reaches the engine unchanged.
LocalArchiveReconciliationSummary CoreGateway::runFullDiskScan(MediaTrack track,
                                                               const std::optional<std::string>& previousVolumeUUID,
                                                               bool hashContents, const ScanProgressReporter& progress,
                                                               const CancelToken& cancel) {
    return core_->runFullDiskScan(track, previousVolumeUUID, hashContents, progress, cancel);
}

// Both consent flags go to the store as given; the gateway neither asks for them nor refuses a
// false one. The store method takes no Tx, so no transaction is opened here.
ArchiveVolumeReplacementResult CoreGateway::replaceArchiveVolume(MediaTrack track, const std::string& oldVolumeUUID,
                                                                 const DestinationProfile& newProfile,
                                                                 bool managerConfirmed, bool restartAccepted) {
    return core_->store().replaceArchiveVolume(track, oldVolumeUUID, newProfile, managerConfirmed, restartAccepted);
}

DestinationRetargetResult CoreGateway::retargetTrackQueue(MediaTrack track, const DestinationProfile& profile,
                                                          bool managerConfirmed) {
    return core_->store().retargetTrackQueue(track, profile, managerConfirmed);
}

void CoreGateway::renameVolume(const std::filesystem::path& mountPoint, const std::string& name) {
    // A refused remount may follow a label already changed: the label is read afresh either way.
    try {
        VolumeRenamer().rename(mountPoint, name);
    } catch (...) {
        // The failure path needs its own call because the rethrow below skips the one at the end.
        // Each rename that returns or throws thus reports the label change once, keyed by the
        // mount point and not by the new name.
        core_->volumes().labelChanged(mountPoint.string());
        // A bare throw passes on the original exception with its type intact, so callers can still
        // tell one rename failure from another.
        throw;
    }
    core_->volumes().labelChanged(mountPoint.string());
}

// Walks the volumes mounted at this moment and returns the first exact UUID match. The answer is a
// snapshot: the disk can be unmounted before the path is used.
std::optional<std::string> CoreGateway::mountPointOfVolume(const std::string& volumeUUID) {
    for (const auto& volume : core_->volumes().mountedVolumes())
        if (volume.volumeUUID == volumeUUID) return volume.mountPoint;
    return std::nullopt;
}

// The coordinator is built for this one call over the engine's volumes and keeps no state between
// calls. The reserve is given in bytes, so a reserve of 1 GiB is passed as 1073741824.
DestinationIdentity CoreGateway::volumeBookmark(const std::filesystem::path& folder, std::int64_t safetyReserveBytes) {
    return DestinationCoordinator(core_->volumes()).volumeBookmark(folder, safetyReserveBytes);
}

// Same search as mountPointOfVolume, but it returns the whole record. The record is copied into
// the optional, so it stays valid after the list it came from is gone.
std::optional<platform::MountedVolume> CoreGateway::mountedVolume(const std::string& volumeUUID) {
    for (auto& volume : core_->volumes().mountedVolumes())
        if (volume.volumeUUID == volumeUUID) return volume;
    return std::nullopt;
}

bool CoreGateway::followArchiveVolumePath(const std::string& volumeUUID, const std::string& mountPath) {
    return core_->followArchiveVolumePath(volumeUUID, mountPath);
}

DestinationIdentity CoreGateway::createTrackFolder(const std::filesystem::path& root, MediaTrack track) {
    return DestinationCoordinator(core_->volumes()).createTrackFolder(root, track);
}

}  // namespace vandrel
