// Track operations: a track's interrupted jobs put back into the queue when it goes on by
// itself, a track paused or resumed at its next durable checkpoint, and a track's continuous
// mode. The store makes the job changes; these keep the engine's controls and switches in
// step and record their application events.
#include <string>

#include "engine/ApplicationEvents.h"
#include "engine/VandrelCore.h"

namespace vandrel {

std::int64_t VandrelCore::requeueInterruptedJobs(MediaTrack track) {
    const std::int64_t count = store_->resumeAfterRestart(track);
    if (count < 1) return count;
    recordApplicationEventBestEffort(*store_, "interrupted_jobs_requeued",
                                     "track=" + std::string(rawValue(track)) + " jobs=" + std::to_string(count));
    return count;
}

void VandrelCore::setTrackPaused(bool paused, MediaTrack track) {
    const auto found = transferControls_.find(track);
    if (found == transferControls_.end() || !found->second) return;
    pauseSignal(track)->set(paused);  // this track's hashing only
    StoredPauseLatch& latch = *storedPauses_.at(track);
    if (paused) {
        latch.pauseByManager([&] { store_->requestPause(track); });
    } else {
        // The store first: a checkpoint reading the job's state in between would pause the
        // track again, with the database saying it runs.
        latch.resumeByManager([&] { store_->resumeQueue(track); });
    }
}

void VandrelCore::setContinuousQueue(bool enabled, MediaTrack track) {
    setContinuousQueueEnabled(track, enabled);
    store_->saveTrackSettings(track, enabled, std::nullopt, std::nullopt);
    if (track == MediaTrack::video) store_->saveContinuousQueueEnabled(enabled);
    const std::string reason = "manager_confirmed; mediaTrack=" + std::string(rawValue(track)) + "; cloudMutation=false";
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        SQLiteStore::recordApplicationEvent(tx, enabled ? "continuous_queue_enabled" : "continuous_queue_disabled",
                                            reason);
    });
}

}  // namespace vandrel
