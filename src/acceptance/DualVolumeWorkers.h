#pragma once
// The small tasks that put the dual-volume acceptance's tracks through the real worker
// gate and transfer engine: the destination check of a simulated volume, the transfer
// worker of one track, and the probe worker that shows whether the gate lets two tracks
// onto one volume at once.
//
// Workers hold a TrackWorkerGate::Slot, so the gate is given back on every way out,
// before the worker returns or throws.
#include <filesystem>

#include "acceptance/DualVolumeDoubles.h"
#include "acceptance/SimulatedSparseVolume.h"
#include "destinations/TrackWorkerGate.h"
#include "transfer/RangeTransferEngine.h"

namespace vandrel {

// Passes when a volume with `volume`'s UUID is mounted at its mountURL; otherwise (a
// detached image, another volume there, a UUID that cannot be read) throws
// DualVolumeAcceptanceError::wrongVolume for `track`.
void checkSimulatedVolume(platform::VolumeInfo& volumes, const SimulatedSparseVolume& volume, MediaTrack track);

struct SimulatedTransferWork {
    MediaTrack track = MediaTrack::photo;
    SimulatedSparseVolume volume;
    RemoteFileIdentity identity;
    std::filesystem::path partialURL;
    std::filesystem::path finalURL;
};

// Takes the gate for the track and the volume's UUID (its CancelledError passes), lets the
// engine download the file without deferred verification and with checkSimulatedVolume
// as the destination check, and gives the gate back. The engine's errors pass unchanged.
void runSimulatedTransferWorker(TrackWorkerGate& gate, platform::VolumeInfo& volumes, RangeTransferEngine& engine,
                                const SimulatedTransferWork& work, const CancelToken& cancel = {});

// Takes the gate for `track` and the volume's UUID, stays inside the probe for
// kProbeHold on the clock's continuous time, leaves, gives the gate back. A cancelled
// wait or hold throws CancelledError; the probe is left and the gate given back first.
inline constexpr std::chrono::milliseconds kProbeHold{40};
void runSerializationProbeWorker(TrackWorkerGate& gate, SimulatedConcurrencyProbe& probe,
                                 const SimulatedSparseVolume& volume, MediaTrack track, Clock& clock,
                                 const CancelToken& cancel = {});

}  // namespace vandrel
