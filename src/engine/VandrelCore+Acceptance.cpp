// The live download acceptance and the readiness gate built on it; the physical acceptance
// driven step by step: the probe prepared on the archive disk, the disk's absence recorded,
// and the probe finished once the same disk is back. The statuses and reports live in the
// database between the steps, so each may run in another launch.
#include <algorithm>

#include "acceptance/DownloadAcceptance.h"
#include "acceptance/DualVolumeRecords.h"
#include "destinations/DestinationCoordinator.h"
#include "engine/ApplicationEvents.h"
#include "engine/PhysicalAcceptanceProbe.h"
#include "engine/VandrelCore.h"
#include "model/DisplayTexts.h"

namespace vandrel {
namespace {

constexpr std::string_view kReadinessStarted = "download_readiness_started";
constexpr std::string_view kReadinessFinished = "download_readiness_finished";
constexpr const char* kAutomaticFixtureReason = "automatic fixture";

// `path` moved from under `from` to the same place under `to` (unchanged when not under it).
std::string rebasedPath(const std::string& path, const std::string& from, const std::string& to) {
    if (path == from) return to;
    if (path.size() > from.size() && path.compare(0, from.size(), from) == 0 && path[from.size()] == '/')
        return to + path.substr(from.size());
    return path;
}

// The saved paths of the probe moved onto the mount point where its volume is now: a disk
// that came back elsewhere (its old mount folder still busy) carries the probe there.
PhysicalAcceptanceStatus followedToMount(PhysicalAcceptanceStatus status, const std::string& mountPoint) {
    const std::string from = status.expectedMountPoint;
    if (from.empty() || from == mountPoint) return status;
    for (std::string* path : {&status.destinationPath, &status.partialPath, &status.finalPath})
        *path = rebasedPath(*path, from, mountPoint);
    status.expectedMountPoint = mountPoint;
    return status;
}

}  // namespace

AcceptanceReport VandrelCore::runLiveAcceptance(std::string_view path, std::int64_t limit,
                                                const std::optional<std::string>& accessToken,
                                                const CancelToken& cancel) {
    return runLiveAcceptanceAtStoredPath(parseDropboxFilePath(path), limit, accessToken, cancel);
}

AcceptanceReport VandrelCore::runLiveAcceptanceAtStoredPath(const std::string& cloudPath, std::int64_t limit,
                                                            const std::optional<std::string>& accessToken,
                                                            const CancelToken& cancel) {
    if (limit < 1 || limit > kLargestAcceptanceFixtureLimit)
        throw SafetyGateError(SafetyGateError::Kind::fixtureTooLarge);
    const std::optional<PendingTransfer> fixture =
        store_->findAcceptanceTransfer(cloudPath, kSmallestAcceptanceFixtureBytes, limit);
    if (!fixture) throw AcceptanceError(AcceptanceError::Kind::noSmallFixture);
    const std::string token = accessToken ? *accessToken : refreshDropboxToken(false);

    DownloadAcceptanceParts run;
    run.client.session = parts_.session;
    run.client.endpoints = endpoints_;
    run.client.cancel = cancel;
    run.cancel = cancel;
    run.clock = parts_.clock;
    if (parts_.ffprobePath) run.probe.ffprobePath = *parts_.ffprobePath;
    DestinationCoordinator coordinator(*parts_.volumes);
    const AcceptanceReport report = runDownloadAcceptance(*fixture, token, coordinator, nullptr, std::nullopt, run);
    if (report.result == AcceptanceReport::kPassed) store_->saveAcceptanceReport(report);
    return report;
}

AcceptanceReport VandrelCore::checkDownloadReadiness(std::int64_t maximumFixtureBytes, const CancelToken& cancel) {
    std::optional<AcceptanceReport> stored;
    try {
        stored = store_->loadAcceptanceReport();
    } catch (const JsonError&) {
        // A report that cannot be read is no report: a new check runs.
    } catch (const json::exception&) {
    }
    if (stored && stored->result == AcceptanceReport::kPassed) return *stored;
    const std::int64_t limit =
        std::clamp(maximumFixtureBytes, kSmallestAcceptanceFixtureBytes, kLargestAcceptanceFixtureLimit);
    const std::optional<std::string> fixture =
        store_->findFileDisplayPathBySize(kSmallestAcceptanceFixtureBytes, limit);
    if (!fixture) throw QueuePreparationError::readinessFixtureMissing(limit);
    recordApplicationEventBestEffort(*store_, kReadinessStarted, kAutomaticFixtureReason);
    const AcceptanceReport report = runLiveAcceptanceAtStoredPath(*fixture, limit, std::nullopt, cancel);
    recordApplicationEventBestEffort(*store_, kReadinessFinished, "result=" + report.result);
    return report;
}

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
    const platform::VolumeResourceValues values = parts_.volumes->resourceValues(access.folder());
    if (!values.volumeUUID) throw TransferEngineError::diskUnavailable();
    // Only the same volume's probe is followed; another volume is refused by the probe.
    const PhysicalAcceptanceStatus current = *values.volumeUUID == status.expectedVolumeUUID && values.volumePath
                                                 ? followedToMount(status, *values.volumePath)
                                                 : status;
    PhysicalAcceptanceStatus passed;
    try {
        passed = acceptanceProbe()->verify(current, *values.volumeUUID);
    } catch (const PhysicalAcceptanceError& refusal) {
        // The probe's own refusal is final (a mismatched probe has already been written to):
        // the check ends failed, and a new preparation starts it again.
        PhysicalAcceptanceStatus failed = status;
        failed.phase = PhysicalAcceptancePhase::failed;
        failed.message = refusal.what();
        failed.updatedAt = parts_.clock->now();
        store_->savePhysicalAcceptanceStatus(failed);
        throw;
    }
    store_->savePhysicalAcceptanceStatus(passed);
    return passed;
}

}  // namespace vandrel
