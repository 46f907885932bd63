// The engine's disk scans of one track's archive disk: the light revalidation, the quick
// check and the full scan. Each checks that it may run, resolves the track's destination
// (its access held for the whole operation and ended on every way out), and hands the
// work to a fresh catalog service. The pause check is what keeps the queue's transfers off
// the disk while a quick check or a full scan runs; nothing here holds the worker gate.
#include <memory>
#include <optional>
#include <string>

#include "destinations/DestinationCoordinator.h"
#include "engine/VandrelCore.h"
#include "model/ArchivePaths.h"
#include "platform/FileAttributes.h"
#include "platform/FileOps.h"
#include "platform/SleepInhibitor.h"
#include "reconcile/LocalArchiveCatalogService.h"

namespace vandrel {

namespace {

void requirePaused(SQLiteStore& store, MediaTrack track) {
    if (!store.loadTrackSettings(track).paused) throw LocalArchiveCatalogError::queueMustBePaused();
}

DestinationIdentity configuredIdentity(SQLiteStore& store, MediaTrack track) {
    const std::optional<DestinationProfile> profile = store.loadDestinationProfile(track);
    if (!profile || !profile->enabled || !profile->identity)
        throw MultiDestinationError::destinationNotConfigured(track);
    return *profile->identity;
}

// A track folder directly on a volume is scanned with its whole volume.
std::filesystem::path scanRootOf(const DestinationIdentity& identity, const DestinationAccess& access) {
    if (isArchiveTrackRoot(identity.destinationPath))
        return platform::standardizedPath(identity.destinationPath).parent_path();
    return access.folder();
}

// A fresh service for one operation; nothing stops its hashes.
LocalArchiveCatalogService catalogService(SQLiteStore& store, platform::VolumeInfo& volumes,
                                          std::shared_ptr<Clock> clock, const platform::FolderReads& reads = {}) {
    return LocalArchiveCatalogService(
        store, platform::FileAttributeReader::system(), volumes,
        [&volumes] { return platform::mountedVolumeUUIDs(volumes); }, {}, std::move(clock), reads);
}

}  // namespace

LocalArchiveRevalidationSummary VandrelCore::revalidateLocalArchive(MediaTrack track) {
    const DestinationIdentity identity = configuredIdentity(*store_, track);
    DestinationCoordinator coordinator(volumes());
    const DestinationAccess access = coordinator.resolveDestination(identity);
    LocalArchiveCatalogService catalog = catalogService(*store_, volumes(), parts_.clock);
    return catalog.revalidateArchivedFiles(track, kRevalidationPageSize, access.folder(), identity.volumeUUID, false,
                                           kRevalidationWithholdThreshold);
}

LocalArchiveQuickCheckSummary VandrelCore::runQuickCheck(MediaTrack track, const QuickCheckProgressReceiver& progress,
                                                         const CancelToken& cancel) {
    requirePaused(*store_, track);
    const DestinationIdentity identity = configuredIdentity(*store_, track);
    DestinationCoordinator coordinator(volumes());
    const DestinationAccess access = coordinator.resolveDestination(identity);
    {
        LocalArchiveCatalogService revalidation = catalogService(*store_, volumes(), parts_.clock);
        revalidation.revalidateArchivedFiles(track, kRevalidationPageSize, access.folder(), identity.volumeUUID,
                                             false, kRevalidationWithholdThreshold, cancel);
    }
    LocalArchiveCatalogService quickCheck = catalogService(*store_, volumes(), parts_.clock);
    return quickCheck.quickCheckPendingFiles(identity, scanRootOf(identity, access), progress, cancel);
}

LocalArchiveQuickCheckSummary VandrelCore::runQuickCheckForCommandLine(MediaTrack track) {
    return runQuickCheck(track, QuickCheckProgressReceiver());
}

LocalArchiveReconciliationSummary VandrelCore::runFullDiskScan(MediaTrack track,
                                                               const std::optional<std::string>& previousVolumeUUID,
                                                               bool hashContents, const ScanProgressReporter& progress,
                                                               const CancelToken& cancel) {
    requirePaused(*store_, track);
    const DestinationIdentity identity = configuredIdentity(*store_, track);
    // Resolving takes a folder that cannot be read for one that is not there: a disk that
    // fails already is told before.
    LocalArchiveCatalogService::requireOpenableFolder(identity.destinationPath, parts_.folderReads);
    DestinationCoordinator coordinator(volumes());
    const DestinationAccess access = coordinator.resolveDestination(identity);
    // Released before the access ends, on every way out.
    std::optional<platform::SleepInhibitor::Hold> keepAwake;
    if (preventSleep())
        keepAwake.emplace(platform::SleepInhibitor::shared().hold(std::string(kFullDiskScanKeepAwakeReason)));
    LocalArchiveCatalogService catalog = catalogService(*store_, volumes(), parts_.clock, parts_.folderReads);
    return catalog.scanArchiveVolume(scanRootOf(identity, access), identity, previousVolumeUUID, hashContents,
                                     progress, cancel);
}

}  // namespace vandrel
