/*
 * Downloads a photo and a video fixture side by side and condenses the two download reports into
 * one stored report. Control runs from the confirmation flag through the metadata reads and the
 * destination check to the profile store, and only then to the two track threads. Both parallel
 * stages, metadata and download, go through the same two-track runner, which joins its threads
 * before it returns or throws. The tracks share the gate, the probe, the coordinator and the
 * store; these live in the run function's frame and so outlast both threads.
 */
#include "acceptance/LiveDualVolumeAcceptance.h"

#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "acceptance/DualVolumeAcceptanceProfileStore.h"
#include "destinations/DestinationCoordinator.h"

namespace vandrel {

namespace {

namespace fs = std::filesystem;

// Runs `work` for photo (on the calling thread) and for video (on its own) at once, and
// takes the results photo first: a photo failure cancels `stop`, which `work` hands on to
// everything it waits for, so the video ends early, and is thrown once both ended; a video
// failure is thrown only when the photo's work succeeded (it does not cut the photo's short,
// so the photo's own error is the one thrown when both fail). Results by track.
template <class Result>
std::map<MediaTrack, Result> runBothTracks(CombinedCancel& stop,
                                           const std::function<Result(MediaTrack, const CancelToken&)>& work) {
    std::mutex mutex;
    std::map<MediaTrack, std::exception_ptr> failures;
    std::map<MediaTrack, Result> results;
    const auto runOne = [&](MediaTrack track) {
        try {
            Result result = work(track, stop.token());
            // The lock covers the insertion only. Holding it around the work would run the tracks
            // one after the other, and the probe could never see two workers.
            std::lock_guard lock(mutex);
            results.emplace(track, std::move(result));
        } catch (...) {
            std::lock_guard lock(mutex);
            // The exception is kept rather than thrown, since one leaving the video's thread
            // function would terminate the process.
            failures[track] = std::current_exception();
            if (track == MediaTrack::photo) stop.cancel();
        }
    };
    {
        // The inner block exists for this thread's destructor, which joins at the closing brace.
        // After that the maps have a single user and are read below without the lock.
        std::jthread video(runOne, MediaTrack::video);
        runOne(MediaTrack::photo);
    }
    // The order of this list decides which error wins. If the photo fails and the video then ends
    // with a cancellation error, the photo's real cause is thrown and the cancellation is dropped.
    for (const MediaTrack track : {MediaTrack::photo, MediaTrack::video})
        if (const auto failure = failures.find(track); failure != failures.end()) std::rethrow_exception(failure->second);
    return results;
}

// Maps one track's download report onto the evidence record. The volume UUID goes in only as its
// hash, and the fixture id is already hashed in the source report.
DualVolumeTrackAcceptanceEvidence liveTrackEvidence(MediaTrack track, const DestinationIdentity& destination,
                                                    const AcceptanceReport& report) {
    DualVolumeTrackAcceptanceEvidence evidence;
    evidence.mediaTrack = track;
    evidence.volumeUUIDSHA256 = acceptanceSHA256Hex(destination.volumeUUID);
    evidence.fixtureIDHash = report.fixtureIDHash;
    evidence.fixtureBytes = report.fixtureBytes;
    // The download report offers one offset, the one the resume started from, so the checkpoint
    // and the resume field always hold the same number here.
    evidence.durableCheckpointBytes = report.resumedFromOffset;
    evidence.resumedFromOffset = report.resumedFromOffset;
    // The size counts as final only once it was verified; otherwise 0 is reported, so a fixture of
    // 10,000,000 bytes with a failed size check shows 0 and not its expected size.
    evidence.finalBytes = report.sizeVerified ? report.fixtureBytes : 0;
    evidence.contentHashVerified = report.dropboxContentHashVerified;
    evidence.finalDidNotAppearBeforeVerification = report.noFinalBeforeVerification;
    evidence.volumeUUIDMatched = report.volumeUUIDMatched;
    return evidence;
}

}  // namespace

const std::vector<std::string>& liveDualVolumeReportNotes() {
    static const std::vector<std::string> notes{
        "Two exact manager-selected Dropbox paths were read through files/download Range requests.",
        "No inventory row or live Queue snapshot was read or modified.",
        "Fixture writes began only after the explicit confirmation dialog.",
        "Each fixture uses a stable hashed run directory and the isolated WAL journal so an application restart can "
        "resume its durable partial.",
        "Sparse-volume detach/full/hot-swap evidence is exported by the separate simulated report.",
    };
    return notes;
}

std::string liveTrackRunName(MediaTrack track, const DualVolumeFixtureMetadata& fixture) {
    // Hashing keeps the cloud id out of the folder name. Changing this formula gives known
    // fixtures new folders, and partial files in the old ones are no longer resumed.
    return "dual-" + std::string(rawValue(track)) + "-" + acceptanceSHA256Hex(fixture.id + ":" + fixture.rev).substr(0, 16);
}

PendingTransfer liveTrackTransfer(MediaTrack track, const DualVolumeFixtureMetadata& fixture,
                                  const DestinationIdentity& destination) {
    const std::string raw(rawValue(track));
    PendingTransfer transfer;
    transfer.jobID = "dual-acceptance:" + raw;
    transfer.projectID = "dual-acceptance";
    transfer.projectName = "Dual-volume acceptance";
    transfer.sourceLabel = "explicit-read-only-fixture";
    transfer.file.id = fixture.id;
    transfer.file.rev = fixture.rev;
    transfer.file.size = fixture.size;
    transfer.file.contentHash = fixture.contentHash;
    transfer.file.path = fixture.path;
    // Only the last path component is kept: for "/A/b.jpg" the last slash is at index 2 and
    // substr(3) gives "b.jpg". A path without a slash is used whole.
    const std::size_t slash = fixture.path.rfind('/');
    transfer.relativePath =
        raw + "-fixture/" + (slash == std::string::npos ? fixture.path : fixture.path.substr(slash + 1));
    transfer.destination = destination;
    transfer.mediaTrack = track;
    transfer.destinationProfileID = "acceptance:" + raw;
    return transfer;
}

DualVolumeFixtures fetchDualVolumeFixtureMetadata(const std::string& photoPath, const std::string& videoPath,
                                                  std::int64_t maximumFixtureBytes, const std::string& accessToken,
                                                  const DropboxClientOptions& client) {
    const DualVolumeFixtureRequest request = validateDualVolumeFixtureRequest(photoPath, videoPath, maximumFixtureBytes);
    // Wraps the caller's token so that a failed photo read can stop the video's without cancelling
    // anything of the caller's.
    CombinedCancel stop({client.cancel});
    DropboxClientOptions options = client;
    options.cancel = stop.token();
    DropboxClient reader([accessToken] { return accessToken; }, nullptr, options);
    // The token argument goes unused because the reader was built with the same stop token in its
    // options. Both threads call this one reader.
    const std::function<DropboxEntry(MediaTrack, const CancelToken&)> read = [&](MediaTrack track, const CancelToken&) {
        return reader.entryMetadata(track == MediaTrack::photo ? request.photoPath : request.videoPath, std::nullopt);
    };
    const std::map<MediaTrack, DropboxEntry> entries = runBothTracks(stop, read);
    DualVolumeFixtures fixtures;
    // Entries are judged only after both reads succeeded, one track after the other, so the first
    // unsuitable fixture in track order decides the error.
    for (const MediaTrack track : kAllMediaTracks)
        fixtures.emplace(track, makeDualVolumeFixtureMetadata(entries.at(track), track, maximumFixtureBytes));
    return fixtures;
}

AcceptanceDestinationPreflight makeAcceptanceDestinationPreflight(MediaTrack track, const DestinationIdentity& identity,
                                                                  const fs::path& folder, platform::VolumeInfo& volumes) {
    const platform::VolumeResourceValues values = volumes.resourceValues(folder);
    // A volume that reports no UUID is refused like one with a different UUID; the same holds for
    // the mount path below.
    if (!values.volumeUUID || *values.volumeUUID != identity.volumeUUID)
        throw DualVolumeAcceptanceError::wrongVolume(track);
    if (!values.volumePath || *values.volumePath != identity.expectedMountPoint)
        throw DualVolumeAcceptanceError::wrongVolume(track);
    AcceptanceDestinationPreflight preflight;
    preflight.mediaTrack = track;
    preflight.destinationPath = identity.destinationPath;
    preflight.expectedMountPoint = identity.expectedMountPoint;
    preflight.volumeUUIDSHA256 = acceptanceSHA256Hex(identity.volumeUUID);
    preflight.filesystem = identity.filesystem;
    // An unknown read-only state does not block by itself; the folder's own writability test must
    // still succeed.
    preflight.writable = !values.readOnly.value_or(false) && volumes.isWritable(folder);
    preflight.freeBytes = DestinationCoordinator(volumes).freeBytes(folder, values.availableCapacityForImportantUsage);
    preflight.fixtureWritePerformed = false;
    return preflight;
}

AcceptanceReport runLiveTrackAcceptance(MediaTrack track, const DualVolumeDestinations& destinations,
                                        const DualVolumeFixtures& fixtures, TrackWorkerGate& gate,
                                        SimulatedConcurrencyProbe& probe, const std::string& accessToken,
                                        DestinationCoordinator& coordinator, DualVolumeAcceptanceProfileStore& store,
                                        const DownloadAcceptanceParts& parts) {
    const auto destination = destinations.find(track);
    const auto fixture = fixtures.find(track);
    // Checked before the gate is requested, so an incomplete call neither waits for nor occupies a
    // worker slot.
    if (destination == destinations.end() || fixture == fixtures.end())
        throw DualVolumeAcceptanceError::destinationMissing(track);
    // Both are given back on every way out, before the report or the error leaves.
    const TrackWorkerGate::Slot slot = gate.acquire(track, destination->second.volumeUUID, parts.cancel);
    // Must stay below the slot: destruction runs in reverse, so the probe is left before the gate
    // opens. The other way round, the next worker on the same volume could enter while this one is
    // still counted, and the probe would record 2 for a serialized pair.
    const ProbeVisit visit(probe);
    DualVolumeAcceptanceJournal journal(store, track);
    DownloadAcceptanceParts trackParts = parts;
    trackParts.setEarlierFinalAside = true;
    return runDownloadAcceptance(liveTrackTransfer(track, fixture->second, destination->second), accessToken,
                                 coordinator, &journal, liveTrackRunName(track, fixture->second), trackParts);
}

DualVolumeAcceptanceReport runLiveDualVolumeAcceptance(const std::string& photoPath, const std::string& videoPath,
                                                       std::int64_t maximumFixtureBytes, const std::string& accessToken,
                                                       const DualVolumeDestinations& destinations, bool confirmed,
                                                       const LiveDualVolumeParts& parts) {
    if (!confirmed) throw DualVolumeAcceptanceError::confirmationRequired();
    const DualVolumeFixtures fixtures =
        fetchDualVolumeFixtureMetadata(photoPath, videoPath, maximumFixtureBytes, accessToken, parts.client);
    for (const MediaTrack track : kAllMediaTracks)
        if (!destinations.contains(track)) throw DualVolumeAcceptanceError::destinationMissing(track);

    DualVolumeAcceptanceProfileStore store(parts.profileURL ? *parts.profileURL
                                                            : DualVolumeAcceptanceProfileStore::liveProfileURL());
    // Done before the track threads start, because their journals write to this store.
    store.migrate();

    TrackWorkerGate gate;
    SimulatedConcurrencyProbe probe;
    platform::VolumeInfo& volumes = parts.volumes ? *parts.volumes : platform::VolumeInfo::system();
    DestinationCoordinator coordinator(volumes);
    // Cancelled by the caller's token or by a photo failure; either way both tracks see it.
    CombinedCancel stop({parts.cancel});
    const std::function<AcceptanceReport(MediaTrack, const CancelToken&)> runTrack =
        [&](MediaTrack track, const CancelToken& cancel) {
            DownloadAcceptanceParts trackParts;
            trackParts.client = parts.client;
            // The token is set twice on purpose: the client's copy reaches requests in flight, the
            // one below reaches the gate wait and the rest of the download acceptance.
            trackParts.client.cancel = cancel;
            trackParts.cancel = cancel;
            trackParts.clock = parts.clock;
            trackParts.probe = parts.probe;
            return runLiveTrackAcceptance(track, destinations, fixtures, gate, probe, accessToken, coordinator, store,
                                          trackParts);
        };
    const std::map<MediaTrack, AcceptanceReport> reports = runBothTracks(stop, runTrack);

    // Both lookups succeed, since the runner returns only when neither track threw.
    const AcceptanceReport& photo = reports.at(MediaTrack::photo);
    const AcceptanceReport& video = reports.at(MediaTrack::video);
    const DestinationIdentity& photoDestination = destinations.at(MediaTrack::photo);
    const DestinationIdentity& videoDestination = destinations.at(MediaTrack::video);
    const bool distinctVolumes = photoDestination.volumeUUID != videoDestination.volumeUUID;
    const std::shared_ptr<Clock> clock = parts.clock ? parts.clock : Clock::system();

    DualVolumeAcceptanceReport report;
    report.generatedAt = clock->now();
    report.appVersion = acceptanceAppVersion();
    report.mode = DualVolumeAcceptanceReport::kLiveMode;
    // Depends on the two track results alone. A run whose workers never overlapped can still pass;
    // the flags below record that separately.
    report.result = std::string(photo.result == AcceptanceReport::kPassed && video.result == AcceptanceReport::kPassed
                                    ? AcceptanceReport::kPassed
                                    : AcceptanceReport::kFailed);
    // Flags not assigned here keep their default false, among them those for an opened live queue
    // database, included tokens and cloud mutation.
    report.isolatedProfileDatabase = true;
    report.concurrentDistinctVolumeWorkersObserved = probe.maximum() >= 2 && distinctVolumes;
    // With two volumes there is no shared volume to serialize, so this is true whatever the probe
    // saw. Example: one shared UUID and a maximum of 1 gives true here and false above; two UUIDs
    // and a maximum of 2 gives true for both.
    report.sameVolumeSerializationVerified = distinctVolumes || probe.maximum() == 1;
    report.photo = liveTrackEvidence(MediaTrack::photo, photoDestination, photo);
    report.video = liveTrackEvidence(MediaTrack::video, videoDestination, video);
    report.notes = liveDualVolumeReportNotes();
    // Reached only when both tracks returned a report, including one whose result is not "passed";
    // a thrown track error leaves nothing stored.
    store.saveReport(report);
    return report;
}

}  // namespace vandrel
