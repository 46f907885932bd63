// The scripted gateway's disk work: recorded, failed on cue, else the script's or the
// engine's answer.
#include "ScriptedCoreGateway.h"

namespace vandrel::test {

// Replaces the answer of later revalidateLocalArchive calls. A call already past its copy keeps
// the script it took, and an empty function hands the work back to the engine.
void ScriptedCoreGateway::scriptRevalidation(RevalidationScript script) {
    std::lock_guard lock(mutex_);
    revalidation_ = std::move(script);
}

// Progress and cancellation become the script's own affair: runQuickCheck passes both on and adds
// no reports or cancel checks itself.
void ScriptedCoreGateway::scriptQuickCheck(QuickCheckScript script) {
    std::lock_guard lock(mutex_);
    quickCheck_ = std::move(script);
}

void ScriptedCoreGateway::scriptFullDiskScan(FullScanScript script) {
    std::lock_guard lock(mutex_);
    fullScan_ = std::move(script);
}

// The three scripts are replaced together under one lock, including those given empty, which
// return their call to the engine. A test that wants to change just one must pass the other two
// again.
void ScriptedCoreGateway::scriptVolumeRename(RenameScript rename, MountScript mounts, BookmarkScript bookmark) {
    std::lock_guard lock(mutex_);
    rename_ = std::move(rename);
    mounts_ = std::move(mounts);
    bookmark_ = std::move(bookmark);
}

// Read by setTrackPaused: while true, a pause or a resume is passed to enter and goes no further.
void ScriptedCoreGateway::scriptPauseIgnored(bool ignored) {
    std::lock_guard lock(mutex_);
    pauseIgnored_ = ignored;
}

// Returns a copy taken under the lock: the previous volume UUID and the hash flag of the latest
// runFullDiskScan that got past enter. The next scan overwrites them.
std::pair<std::optional<std::string>, bool> ScriptedCoreGateway::lastFullScanArguments() const {
    std::lock_guard lock(mutex_);
    return lastFullScan_;
}

LocalArchiveRevalidationSummary ScriptedCoreGateway::revalidateLocalArchive(MediaTrack track) {
    enter("revalidateLocalArchive", std::string(rawValue(track)));
    RevalidationScript script;
    {
        std::lock_guard lock(mutex_);
        script = revalidation_;
    }
    // The script runs after the lock is released. Under it, a script that sets another script
    // would wait for its own thread, and one that blocks would hold up the other users of mutex_.
    return script ? script(track) : CoreGateway::revalidateLocalArchive(track);
}

LocalArchiveQuickCheckSummary ScriptedCoreGateway::runQuickCheck(MediaTrack track,
                                                                 const QuickCheckProgressReceiver& progress,
                                                                 const CancelToken& cancel) {
    enter("runQuickCheck", std::string(rawValue(track)));
    QuickCheckScript script;
    {
        std::lock_guard lock(mutex_);
        script = quickCheck_;
    }
    // A script is not told the track; a test that needs it has to look at what enter received.
    return script ? script(progress, cancel) : CoreGateway::runQuickCheck(track, progress, cancel);
}

LocalArchiveReconciliationSummary ScriptedCoreGateway::runFullDiskScan(
    MediaTrack track, const std::optional<std::string>& previousVolumeUUID, bool hashContents,
    const ScanProgressReporter& progress, const CancelToken& cancel) {
    enter("runFullDiskScan", std::string(rawValue(track)));
    FullScanScript script;
    {
        std::lock_guard lock(mutex_);
        script = fullScan_;
        // Stored in the same locked block that copies the script and before either answer is
        // produced, so the arguments can be read while the scan still runs and remain if it
        // throws.
        lastFullScan_ = {previousVolumeUUID, hashContents};
    }
    return script ? script(previousVolumeUUID, hashContents, progress, cancel)
                  : CoreGateway::runFullDiskScan(track, previousVolumeUUID, hashContents, progress, cancel);
}

ArchiveVolumeReplacementResult ScriptedCoreGateway::replaceArchiveVolume(MediaTrack track,
                                                                         const std::string& oldVolumeUUID,
                                                                         const DestinationProfile& newProfile,
                                                                         bool managerConfirmed, bool restartAccepted) {
    // The suffix tells the two restart choices apart: the track's raw value followed by "=all"
    // when restartAccepted is true, by "=checked" when it is false. managerConfirmed and the UUID
    // are not part of the text.
    enter("replaceArchiveVolume", std::string(rawValue(track)) + (restartAccepted ? "=all" : "=checked"));
    return CoreGateway::replaceArchiveVolume(track, oldVolumeUUID, newProfile, managerConfirmed, restartAccepted);
}

DestinationRetargetResult ScriptedCoreGateway::retargetTrackQueue(MediaTrack track, const DestinationProfile& profile,
                                                                  bool managerConfirmed) {
    // Neither the profile nor the confirmation is in the argument for enter; both go to the engine
    // unchanged.
    enter("retargetTrackQueue", std::string(rawValue(track)));
    return CoreGateway::retargetTrackQueue(track, profile, managerConfirmed);
}

void ScriptedCoreGateway::renameVolume(const std::filesystem::path& mountPoint, const std::string& name) {
    enter("renameVolume", name);
    RenameScript script;
    {
        std::lock_guard lock(mutex_);
        script = rename_;
    }
    // With a script set, the engine is not asked to rename anything. A failure is scripted by
    // throwing, as there is no result to return.
    if (script) script(mountPoint, name);
    else CoreGateway::renameVolume(mountPoint, name);
}

std::optional<std::string> ScriptedCoreGateway::mountPointOfVolume(const std::string& volumeUUID) {
    enter("mountPointOfVolume", volumeUUID);
    MountScript script;
    {
        std::lock_guard lock(mutex_);
        script = mounts_;
    }
    // A script's nullopt is returned as it stands; it does not fall through to the engine.
    return script ? script(volumeUUID) : CoreGateway::mountPointOfVolume(volumeUUID);
}

DestinationIdentity ScriptedCoreGateway::volumeBookmark(const std::filesystem::path& folder,
                                                        std::int64_t safetyReserveBytes) {
    enter("volumeBookmark", folder.string());
    BookmarkScript script;
    {
        std::lock_guard lock(mutex_);
        script = bookmark_;
    }
    return script ? script(folder, safetyReserveBytes) : CoreGateway::volumeBookmark(folder, safetyReserveBytes);
}

std::optional<platform::MountedVolume> ScriptedCoreGateway::mountedVolume(const std::string& volumeUUID) {
    // This lookup has no script. Setting one for mountPointOfVolume leaves mountedVolume with the
    // engine, so the two can answer differently for the same UUID.
    enter("mountedVolume", volumeUUID);
    return CoreGateway::mountedVolume(volumeUUID);
}

bool ScriptedCoreGateway::followArchiveVolumePath(const std::string& volumeUUID, const std::string& mountPath) {
    enter("followArchiveVolumePath", volumeUUID);
    return CoreGateway::followArchiveVolumePath(volumeUUID, mountPath);
}

DestinationIdentity ScriptedCoreGateway::createTrackFolder(const std::filesystem::path& root, MediaTrack track) {
    enter("createTrackFolder", std::string(rawValue(track)));
    return CoreGateway::createTrackFolder(root, track);
}

}  // namespace vandrel::test
