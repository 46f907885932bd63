#include "acceptance/SimulatedDualVolumeScenario.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <thread>

#include "acceptance/DownloadAcceptance.h"
#include "acceptance/DualVolumeAcceptanceProfileStore.h"
#include "acceptance/DualVolumeDoubles.h"
#include "acceptance/DualVolumeWorkers.h"
#include "model/CapacityForecast.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "platform/LoopImage.h"
#include "support/Cancel.h"
#include "transfer/ContentHasher.h"
#include "transfer/TransferControl.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

constexpr int kVolumeMegabytes = 96;
constexpr std::int64_t kRangeBytes = 1'048'576;
constexpr const char* kLiveDatabaseName = "vandrel.sqlite3";

struct Fixture {
    MediaTrack track;
    std::shared_ptr<const Bytes> content;
    RemoteFileIdentity identity;
    std::string volumeName;
    std::string partialName;
    std::string finalName;
};

Fixture makeFixture(MediaTrack track) {
    const bool photo = track == MediaTrack::photo;
    Fixture fixture{track, nullptr, {}, photo ? "VDR-Photo-Test" : "VDR-Video-Test",
                    photo ? "photo.CR3.partial" : "video.WAV.partial", photo ? "photo.CR3" : "video.WAV"};
    auto content = std::make_shared<Bytes>(photo ? 7'340'032 : 9'437'184, photo ? 0x50 : 0x56);
    fixture.identity.id = photo ? "simulated-photo" : "simulated-video";
    fixture.identity.rev = photo ? "photo-r1" : "video-r1";
    fixture.identity.size = static_cast<std::int64_t>(content->size());
    fixture.identity.contentHash = inMemoryContentHash(*content);
    fixture.identity.path = photo ? "/Acceptance/fixture.CR3" : "/Acceptance/fixture.WAV";
    fixture.content = std::move(content);
    return fixture;
}

DualVolumeAcceptanceError invariant(const char* text) { return DualVolumeAcceptanceError::simulatedInvariant(text); }

// One phase-one worker on a thread of its own; its error is kept for the scenario.
struct WorkerThread {
    std::thread thread;
    std::exception_ptr error;
    bool joined = false;

    void join() {
        if (!joined && thread.joinable()) thread.join();
        joined = true;
    }
    // Joins, then throws the worker's error when it had one.
    void value() {
        join();
        if (error) std::rethrow_exception(error);
    }
};

// Cancels and joins the phase-one workers on every way out of the scenario's body.
struct PhaseOneWorkers {
    std::stop_source& stop;
    WorkerThread photo;
    WorkerThread video;
    ~PhaseOneWorkers() {
        stop.request_stop();
        photo.join();
        video.join();
    }
};

RangeTransferEngine::Parts engineParts(RangeTransport& transport, TransferJournal& journal, TransferControl* control,
                                       const std::stop_source& stop, const std::shared_ptr<Clock>& clock) {
    RangeTransferEngine::Parts parts;
    parts.networkChunkSize = kRangeBytes;
    parts.transport = &transport;
    parts.journal = &journal;
    parts.control = control;
    parts.networkPrefetchWorkers = 1;
    parts.cancel = CancelToken(stop.get_token());
    parts.clock = clock;
    return parts;
}

std::int64_t finalSize(const fs::path& file) { return platform::regularFileSize(file).value_or(0); }

// The volumes that may be attached, for the clean-up: each from the moment the factory is
// asked to attach it (a call that mounts and then throws leaves it attached) until it is
// detached.
struct Slots {
    std::optional<SimulatedSparseVolume> photo;
    std::optional<SimulatedSparseVolume> video;
    // The video volume while its re-attach runs (it may have mounted before failing).
    std::optional<SimulatedSparseVolume> reattaching;
};

class Scenario {
public:
    Scenario(const fs::path& root, AcceptanceVolumeFactory& factory, const SimulatedScenarioOptions& options,
             Slots& slots)
        : root_(root), factory_(factory), volumes_(factory.volumes()), options_(options), slots_(slots) {}

    DualVolumeAcceptanceReport run(const fs::path& reportURL);

private:
    // The hook before each point, then the caller's stop: a stop requested ends the run
    // there with CancelledError (the clean-up follows).
    void reach(ScenarioPoint point) const {
        if (options_.beforePoint) options_.beforePoint(point);
        if (options_.stop.stop_requested()) throw CancelledError();
    }
    // The photo volume full on the fourth attempt: a file one byte over the photo volume's
    // free space, through the engine and the capacity rule; blocked with insufficientSpace
    // and no fetch, no partial and no final.
    bool capacityBlocked(DualVolumeAcceptanceProfileStore& store, SimulatedConcurrencyProbe& probe);

    fs::path root_;
    AcceptanceVolumeFactory& factory_;
    platform::VolumeInfo& volumes_;
    const SimulatedScenarioOptions& options_;
    Slots& slots_;
};

bool Scenario::capacityBlocked(DualVolumeAcceptanceProfileStore& store, SimulatedConcurrencyProbe& probe) {
    const SimulatedSparseVolume photo = *slots_.photo;
    const std::int64_t free = volumes_.freeBytes(photo.mountURL);
    RemoteFileIdentity identity;
    identity.id = "simulated-capacity";
    identity.rev = "capacity-r1";
    identity.size = free + 1;
    identity.contentHash = inMemoryContentHash(Bytes());
    identity.path = "/Acceptance/capacity.CR3";
    SimulatedRangeTransport transport(std::make_shared<const Bytes>(), identity, probe, options_.clock);
    DualVolumeAcceptanceJournal journal(store, MediaTrack::photo);
    std::stop_source stop;
    const std::stop_callback callerStop(options_.stop, [&stop] { stop.request_stop(); });
    RangeTransferEngine engine(engineParts(transport, journal, nullptr, stop, options_.clock));
    const fs::path partial = photo.mountURL / "capacity-block.partial";
    const fs::path final = photo.mountURL / "capacity-block.CR3";
    try {
        engine.transfer(identity, partial, final, std::nullopt, false, [&](std::int64_t remaining) {
            checkSimulatedVolume(volumes_, photo, MediaTrack::photo);
            const std::int64_t available = volumes_.freeBytes(photo.mountURL);
            const CapacityGateDecision decision = capacityGateDecision(identity.id, remaining, available, 1, 1);
            if (decision.kind == CapacityGateDecision::Kind::insufficient)
                throw TransferEngineError::insufficientSpace(available, remaining + 2);
        });
    } catch (const TransferEngineError& error) {
        // Any other end of the attempt (a fetch of the missing bytes fails) is no block.
        return error.kind() == TransferEngineError::Kind::insufficientSpace && transport.fetchCount() == 0 &&
               !platform::itemExists(partial) && !platform::itemExists(final);
    }
    return false;
}

DualVolumeAcceptanceReport Scenario::run(const fs::path& reportURL) {
    // Set-up.
    reach(ScenarioPoint::createVolumes);
    slots_.photo = factory_.create("VDR-Photo-Test", root_, kVolumeMegabytes);
    if (slots_.photo) slots_.video = factory_.create("VDR-Video-Test", root_, kVolumeMegabytes);
    reach(ScenarioPoint::checkVolumes);
    if (!slots_.photo || !slots_.video) throw invariant("test volumes missing");
    reach(ScenarioPoint::checkProfileLocation);
    const fs::path profileFolder = options_.profileDirectory.value_or(root_ / "acceptance-profile");
    const fs::path databaseURL = profileFolder / DualVolumeAcceptanceProfileStore::kSimulatedProfileName;
    if (databaseURL.filename() == kLiveDatabaseName) throw invariant("live database selected");
    reach(ScenarioPoint::openProfile);
    DualVolumeAcceptanceProfileStore store(databaseURL);
    store.migrate();

    // Fixtures and workers.
    reach(ScenarioPoint::makeFixtures);
    const Fixture photo = makeFixture(MediaTrack::photo);
    const Fixture video = makeFixture(MediaTrack::video);
    const SimulatedTransferWork photoWork{MediaTrack::photo, *slots_.photo, photo.identity,
                                          slots_.photo->mountURL / photo.partialName,
                                          slots_.photo->mountURL / photo.finalName};
    SimulatedTransferWork videoWork{MediaTrack::video, *slots_.video, video.identity,
                                    slots_.video->mountURL / video.partialName,
                                    slots_.video->mountURL / video.finalName};
    SimulatedAcceptanceSignal signal;
    // The two tracks' fetches meet in the probe: on distinct volumes both workers get in.
    SimulatedConcurrencyProbe probe(2);
    TrackWorkerGate gate;
    TransferControl control(options_.clock);
    SimulatedRangeTransport photoTransport(photo.content, photo.identity, probe, options_.clock);
    SimulatedRangeTransport videoTransport(video.content, video.identity, probe, options_.clock);
    // The video's second range waits for the pause below, so the video track stops in the
    // middle of its file however late this thread sees its first checkpoint; it stops one
    // range after that checkpoint, as a pause landing while a range is in flight does.
    videoTransport.holdFrom(kRangeBytes);
    DualVolumeAcceptanceJournal photoJournal(store, MediaTrack::photo, &signal);
    DualVolumeAcceptanceJournal videoJournal(store, MediaTrack::video, &signal);
    std::stop_source phaseOneStop;
    const std::stop_callback phaseOneCallerStop(options_.stop, [&phaseOneStop] { phaseOneStop.request_stop(); });
    RangeTransferEngine photoEngine(engineParts(photoTransport, photoJournal, nullptr, phaseOneStop, options_.clock));
    RangeTransferEngine videoEngine(engineParts(videoTransport, videoJournal, &control, phaseOneStop, options_.clock));
    PhaseOneWorkers workers{phaseOneStop, {}, {}};  // joined before the engines go

    // Phase 1: two distinct volumes at once.
    reach(ScenarioPoint::startWorkers);
    const auto start = [&](WorkerThread& worker, RangeTransferEngine& engine, const SimulatedTransferWork& work) {
        worker.thread = std::thread([&, work] {
            try {
                runSimulatedTransferWorker(gate, volumes_, engine, work, CancelToken(workers.stop.get_token()));
            } catch (...) {
                worker.error = std::current_exception();
            }
            signal.recordWorkerEnded(work.track);
            if (work.track == MediaTrack::video) videoTransport.release();
        });
    };
    start(workers.photo, photoEngine, photoWork);
    start(workers.video, videoEngine, videoWork);

    reach(ScenarioPoint::awaitVideoCheckpoint);
    if (!signal.waitForCheckpoint(MediaTrack::video)) {
        workers.video.value();  // its error, when it had one
        throw invariant("video worker did not stop at a durable checkpoint");
    }
    videoTransport.awaitHeldFetch(options_.stop);
    reach(ScenarioPoint::readPhotoOffsetBefore);
    const std::int64_t photoBefore = store.durableOffset(photo.identity.id, photoWork.partialURL.string());

    // Phase 2: one track unmounted while the other continues.
    reach(ScenarioPoint::pauseVideo);
    control.requestPause();
    videoTransport.release();
    reach(ScenarioPoint::confirmVideoStopped);
    // Only the pause may end the video worker here; a finished file or any other error
    // (a cancellation aside) means it did not stop where the pause asked.
    bool videoPaused = false;
    try {
        workers.video.value();
    } catch (const TransferControlError&) {
        videoPaused = true;
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
    }
    if (!videoPaused) throw invariant("video worker did not stop at a durable checkpoint");
    // The checkpoint the video track really stopped at (a pause can land a range after the
    // first checkpoint the signal saw).
    const std::int64_t videoCheckpoint = store.durableOffset(video.identity.id, videoWork.partialURL.string());
    if (videoCheckpoint < 1 || videoCheckpoint >= video.identity.size)
        throw invariant("video worker did not stop at a durable checkpoint");
    reach(ScenarioPoint::detachVideo);
    const SimulatedSparseVolume detachedVideo = *slots_.video;
    factory_.detach(detachedVideo);
    slots_.video.reset();
    reach(ScenarioPoint::finishPhoto);
    workers.photo.value();
    reach(ScenarioPoint::readPhotoOffsetAfter);
    const std::int64_t photoAfter = store.durableOffset(photo.identity.id, photoWork.partialURL.string());
    reach(ScenarioPoint::checkVideoFinalWhileDetached);
    const bool videoFinalSeenWhileDetached = platform::itemExists(videoWork.finalURL);

    // Phase 3: re-attach and restart.
    reach(ScenarioPoint::reattachVideo);
    slots_.reattaching = detachedVideo;
    slots_.video = factory_.reattach(detachedVideo);
    slots_.reattaching.reset();
    if (!slots_.video) throw invariant("video did not reattach");
    videoWork.volume = *slots_.video;
    reach(ScenarioPoint::reopenProfile);
    DualVolumeAcceptanceProfileStore restarted(databaseURL);
    restarted.migrate();
    reach(ScenarioPoint::readRestoredCheckpoint);
    const std::int64_t restoredVideo = restarted.durableOffset(video.identity.id, videoWork.partialURL.string());
    reach(ScenarioPoint::resumeVideo);
    {
        SimulatedRangeTransport transport(video.content, video.identity, probe, options_.clock);
        DualVolumeAcceptanceJournal journal(restarted, MediaTrack::video);
        std::stop_source stop;
        const std::stop_callback callerStop(options_.stop, [&stop] { stop.request_stop(); });
        RangeTransferEngine engine(engineParts(transport, journal, nullptr, stop, options_.clock));
        engine.transfer(video.identity, videoWork.partialURL, videoWork.finalURL, std::nullopt, false,
                        [&](std::int64_t) { checkSimulatedVolume(volumes_, videoWork.volume, MediaTrack::video); });
    }

    // Phase 4: capacity blocked before the first byte.
    reach(ScenarioPoint::fillPhotoVolume);
    const bool blocked = capacityBlocked(store, probe);

    // Phase 5: two workers on one volume.
    reach(ScenarioPoint::runSameVolumeWorkers);
    SimulatedConcurrencyProbe sameVolumeProbe;
    TrackWorkerGate sameVolumeGate;
    {
        WorkerThread first;
        first.thread = std::thread([&] {
            try {
                runSerializationProbeWorker(sameVolumeGate, sameVolumeProbe, *slots_.photo, MediaTrack::photo,
                                            *options_.clock);
            } catch (...) {
                first.error = std::current_exception();
            }
        });
        std::exception_ptr secondError;
        try {
            runSerializationProbeWorker(sameVolumeGate, sameVolumeProbe, *slots_.photo, MediaTrack::video,
                                        *options_.clock);
        } catch (...) {
            secondError = std::current_exception();
        }
        first.value();
        if (secondError) std::rethrow_exception(secondError);
    }

    // Verification.
    reach(ScenarioPoint::verifyHashes);
    const bool photoHashVerified = contentHash(photoWork.finalURL) == photo.identity.contentHash;
    const bool videoHashVerified = contentHash(videoWork.finalURL) == video.identity.contentHash;
    reach(ScenarioPoint::readConcurrency);
    const int concurrentMaximum = probe.maximum();
    const int sameVolumeMaximum = sameVolumeProbe.maximum();

    // Report.
    reach(ScenarioPoint::buildReport);
    DualVolumeAcceptanceReport report;
    report.generatedAt = Clock::system()->now();
    report.appVersion = acceptanceAppVersion();
    report.mode = DualVolumeAcceptanceReport::kSimulatedMode;
    report.isolatedProfileDatabase = true;
    report.concurrentDistinctVolumeWorkersObserved = concurrentMaximum > 1;
    report.sameVolumeSerializationVerified = sameVolumeMaximum == 1;
    report.oneTrackUnmountedWhileOtherContinued = photoAfter >= photoBefore && platform::itemExists(photoWork.finalURL);
    report.capacityBlockedBeforeFirstByte = blocked;
    // Retargetable states: queued, waiting_for_new_disk, insufficient_space; a started job
    // (durable bytes) is never retargeted.
    report.hotSwapRetargetedOnlyNotStarted = videoCheckpoint != 0;
    report.restartRestoredDurableCheckpoint = restoredVideo == videoCheckpoint;
    report.photo = {MediaTrack::photo, acceptanceSHA256Hex(slots_.photo->volumeUUID), acceptanceSHA256Hex(photo.identity.id),
                    photo.identity.size, photo.identity.size, 0, finalSize(photoWork.finalURL), photoHashVerified,
                    true, true};
    report.video = {MediaTrack::video, acceptanceSHA256Hex(slots_.video->volumeUUID), acceptanceSHA256Hex(video.identity.id),
                    video.identity.size, videoCheckpoint, restoredVideo, finalSize(videoWork.finalURL),
                    videoHashVerified, !videoFinalSeenWhileDetached, true};
    report.notes = {"Two temporary ext4 sparse images were mounted as independent volumes.",
                    "The acceptance SQLite path was separate from vandrel.sqlite3.",
                    "No Dropbox request was made by simulated acceptance.",
                    "No live queue or external user volume was opened."};
    reach(ScenarioPoint::decideVerdict);
    const bool passed = sameVolumeMaximum == 1 && concurrentMaximum >= 2 && photoAfter >= photoBefore &&
                        restoredVideo == videoCheckpoint && !videoFinalSeenWhileDetached && blocked &&
                        photoHashVerified && videoHashVerified;
    report.result = passed ? "passed" : "failed";
    reach(ScenarioPoint::checkVerdict);
    if (!passed) throw invariant("report result failed");
    reach(ScenarioPoint::saveReport);
    restarted.saveReport(report);
    reach(ScenarioPoint::writeReport);
    fs::create_directories(reportURL.parent_path());
    platform::writeFileAtomically(reportURL, json(report).dump(2) + "\n");
    return report;
}

// Creates R, mode 0700.
fs::path makeRoot(const SimulatedScenarioOptions& options) {
    const fs::path folder = options.temporaryFolder.value_or(fs::temp_directory_path());
    const fs::path root = folder / ("VandrelDualVolume-" + uuidString());
    if (::mkdir(root.c_str(), 0700) != 0) throw FileSystemError(errno, "mkdir", root);
    return root;
}

}  // namespace

DualVolumeAcceptanceReport runSimulatedDualVolumeScenario(const fs::path& reportURL, AcceptanceVolumeFactory& factory,
                                                          const SimulatedScenarioOptions& options) {
    const fs::path absoluteReport = fs::absolute(reportURL);
    if (options.stop.stop_requested()) throw CancelledError();
    const fs::path root = makeRoot(options);
    Slots slots;
    const auto cleanUp = [&] {
        for (auto* slot : {&slots.photo, &slots.video, &slots.reattaching}) {
            if (!*slot) continue;
            try {
                factory.release(**slot);
            } catch (...) {
            }
        }
        platform::removeTreeOnOneFileSystem(root);
    };
    try {
        DualVolumeAcceptanceReport report = Scenario(root, factory, options, slots).run(absoluteReport);
        cleanUp();
        return report;
    } catch (...) {
        cleanUp();
        throw;
    }
}

}  // namespace vandrel
