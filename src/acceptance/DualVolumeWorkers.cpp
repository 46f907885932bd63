/*
 * Runs the simulated tracks' work behind the shared worker gate. Both workers first wait for a
 * slot for their track and volume UUID; one then drives the transfer engine, the other only
 * lingers in the concurrency probe. The engine gets the volume check as a callback, so a volume
 * swapped mid-transfer surfaces as wrongVolume.
 */
#include "acceptance/DualVolumeWorkers.h"

#include "acceptance/DualVolumeRecords.h"
#include "platform/FileOps.h"

namespace vandrel {

void checkSimulatedVolume(platform::VolumeInfo& volumes, const SimulatedSparseVolume& volume, MediaTrack track) {
    std::optional<std::string> uuid;
    try {
        uuid = volumes.resourceValues(volume.mountURL).volumeUUID;
    } catch (const std::exception&) {
        uuid.reset();
    }
    // A UUID that could not be read leaves the optional empty, which never equals a string, so it
    // fails like a foreign volume.
    if (platform::itemExists(volume.mountURL) && uuid == volume.volumeUUID) return;
    throw DualVolumeAcceptanceError::wrongVolume(track);
}

void runSimulatedTransferWorker(TrackWorkerGate& gate, platform::VolumeInfo& volumes, RangeTransferEngine& engine,
                                const SimulatedTransferWork& work, const CancelToken& cancel) {
    TrackWorkerGate::Slot slot = gate.acquire(work.track, work.volume.volumeUUID, cancel);
    engine.transfer(work.identity, work.partialURL, work.finalURL, std::nullopt, false,
                    [&volumes, volume = work.volume, track = work.track](std::int64_t) {
                        checkSimulatedVolume(volumes, volume, track);
                    });
}

void runSerializationProbeWorker(TrackWorkerGate& gate, SimulatedConcurrencyProbe& probe,
                                 const SimulatedSparseVolume& volume, MediaTrack track, Clock& clock,
                                 const CancelToken& cancel) {
    TrackWorkerGate::Slot slot = gate.acquire(track, volume.volumeUUID, cancel);
    // Declared after the slot, so it is destroyed first.
    const ProbeVisit visit(probe);
    clock.sleepContinuousFor(kProbeHold, cancel.stopToken());
}

}  // namespace vandrel
