// The physical acceptance driven step by step: the probe prepared on the archive disk, the
// disk's absence recorded, and the probe finished once the same disk is back. The status
// lives in the database between the steps, so each may run in another launch.
#include "destinations/DestinationCoordinator.h"
#include "engine/PhysicalAcceptanceProbe.h"
#include "engine/VandrelCore.h"

namespace vandrel {

std::shared_ptr<PhysicalAcceptanceProbe> VandrelCore::acceptanceProbe() const {
    if (parts_.acceptanceProbe) return parts_.acceptanceProbe;
    return std::make_shared<FileSystemAcceptanceProbe>([clock = parts_.clock] { return clock->now(); });
}

PhysicalAcceptanceStatus VandrelCore::preparePhysicalAcceptance() {
    const std::optional<DestinationIdentity> identity = store_->loadDestination();
    if (!identity) throw TransferEngineError::diskUnavailable();
    DestinationCoordinator coordinator(*parts_.volumes);
    const DestinationAccess access = coordinator.resolveDestination(*identity);
    coordinator.verifyVolume(access.folder(), *identity, kAcceptancePrepareBytes);
    const PhysicalAcceptanceStatus status = acceptanceProbe()->prepare(access.folder(), *identity);
    store_->savePhysicalAcceptanceStatus(status);
    return status;
}

PhysicalAcceptanceStatus VandrelCore::markPhysicalAcceptanceDetached() {
    const PhysicalAcceptanceStatus status = store_->loadPhysicalAcceptanceStatus();
    if (status.phase != PhysicalAcceptancePhase::readyToDetach) return status;
    DestinationIdentity expected;
    expected.volumeUUID = status.expectedVolumeUUID;
    expected.expectedMountPoint = status.expectedMountPoint;
    // A mount folder that an unmount left behind holds nothing of the disk.
    if (!DestinationCoordinator(*parts_.volumes).isDiskGone(expected)) return status;
    const PhysicalAcceptanceStatus detached = acceptanceProbe()->awaitDisk(status);
    store_->savePhysicalAcceptanceStatus(detached);
    return detached;
}

PhysicalAcceptanceStatus VandrelCore::completePhysicalAcceptance() {
    const PhysicalAcceptanceStatus status = store_->loadPhysicalAcceptanceStatus();
    if (status.phase != PhysicalAcceptancePhase::waitingForDisk) return status;
    const std::optional<DestinationIdentity> identity = store_->loadDestination();
    if (!identity) throw TransferEngineError::diskUnavailable();
    DestinationCoordinator coordinator(*parts_.volumes);
    const DestinationAccess access = coordinator.resolveDestination(*identity);
    coordinator.verifyVolume(access.folder(), *identity, kAcceptanceCompleteBytes);
    const std::optional<std::string> volumeUUID = parts_.volumes->resourceValues(access.folder()).volumeUUID;
    if (!volumeUUID) throw TransferEngineError::diskUnavailable();
    const PhysicalAcceptanceStatus passed = acceptanceProbe()->verify(status, *volumeUUID);
    store_->savePhysicalAcceptanceStatus(passed);
    return passed;
}

}  // namespace vandrel
