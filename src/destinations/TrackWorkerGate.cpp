/*
 * Lets at most two workers run at once, on different tracks and different volumes. A caller of
 * acquire either enters the active sets directly or queues a Waiter from its own stack and sleeps
 * until a release makes room. The releasing thread records the admitted pair itself, so no
 * newcomer can take the place before the waiter wakes. One mutex guards the sets and the queue,
 * and methods ending in Locked need it held.
 */
#include "destinations/TrackWorkerGate.h"

#include <algorithm>
#include <utility>

namespace vandrel {

TrackWorkerGate::Slot::Slot(Slot&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), track_(other.track_), volumeKey_(std::move(other.volumeKey_)) {}

TrackWorkerGate::Slot& TrackWorkerGate::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        // The slot held so far must go back first; once overwritten, its track and volume would
        // stay active for good.
        release();
        gate_ = std::exchange(other.gate_, nullptr);
        track_ = other.track_;
        volumeKey_ = std::move(other.volumeKey_);
    }
    return *this;
}

void TrackWorkerGate::Slot::release() noexcept {
    if (TrackWorkerGate* gate = std::exchange(gate_, nullptr)) gate->release(track_, volumeKey_);
}

bool TrackWorkerGate::canRunLocked(MediaTrack track, const std::string& volumeKey) const {
    return activeTracks_.size() < kMaximumWorkers && !activeTracks_.contains(track) &&
           !activeVolumes_.contains(volumeKey);
}

TrackWorkerGate::Slot TrackWorkerGate::acquire(MediaTrack track, const std::string& volumeKey,
                                               const CancelToken& cancel) {
    std::unique_lock lock(mutex_);
    if (canRunLocked(track, volumeKey)) {
        activeTracks_.insert(track);
        activeVolumes_.insert(volumeKey);
        return Slot(this, track, volumeKey);
    }
    Waiter waiter{track, volumeKey, {}, false};
    waiters_.push_back(&waiter);
    waiter.resumed.wait(lock, cancel.stopToken(), [&] { return waiter.admitted; });
    // The flag decides, not the token: a waiter both admitted and cancelled keeps its slot, since
    // its pair is already in the active sets.
    if (!waiter.admitted) {
        // Cancelled while waiting: leave the queue; nothing else changes.
        waiters_.remove(&waiter);
        throw CancelledError();
    }
    return Slot(this, track, volumeKey);
}

void TrackWorkerGate::release(MediaTrack track, const std::string& volumeKey) noexcept {
    std::lock_guard lock(mutex_);
    activeTracks_.erase(track);
    activeVolumes_.erase(volumeKey);
    admitWaitingWorkersLocked();
}

void TrackWorkerGate::admitWaitingWorkersLocked() {
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (activeTracks_.size() >= kMaximumWorkers) return;
        Waiter* waiter = *it;
        if (!canRunLocked(waiter->track, waiter->volumeKey)) {
            ++it;
            continue;
        }
        it = waiters_.erase(it);
        activeTracks_.insert(waiter->track);
        activeVolumes_.insert(waiter->volumeKey);
        waiter->admitted = true;
        // The mutex is still held here, so the waiter cannot return and destroy this condition
        // variable during the call.
        waiter->resumed.notify_one();
    }
}

TrackWorkerGate::State TrackWorkerGate::state() const {
    std::lock_guard lock(mutex_);
    return State{activeTracks_, activeVolumes_, waiters_.size()};
}

}  // namespace vandrel
