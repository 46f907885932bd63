/*
 * Holds the pause state of a transfer behind one mutex, so that the thread asking for a pause need
 * not be the one doing the transfer. requestPause only raises a flag; the transfer turns it into a
 * pause by calling stopIfPauseRequested, which throws. resume restores the default state and so
 * also drops a request that was not yet honoured.
 */
#include "transfer/TransferControl.h"

#include <utility>

namespace vandrel {

TransferControl::TransferControl(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

void TransferControl::requestPause() {
    std::lock_guard lock(mutex_);
    state_.pauseRequested = true;
}

void TransferControl::resume() {
    std::lock_guard lock(mutex_);
    state_ = TransferControlState{};
}

void TransferControl::stopIfPauseRequested() {
    // The time is read first so that no other object is called under the lock.
    const SystemTime now = clock_->now();
    {
        std::lock_guard lock(mutex_);
        if (!state_.pauseRequested) return;
        // The request is cleared in the same locked step that sets paused, so holdsWork never
        // reads false in between.
        state_.pauseRequested = false;
        state_.paused = true;
        state_.pausedAt = now;
    }
    throw TransferControlError::pausedSafely();
}

TransferControlState TransferControl::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool TransferControl::pauseRequested() const {
    std::lock_guard lock(mutex_);
    return state_.pauseRequested;
}

bool TransferControl::paused() const {
    std::lock_guard lock(mutex_);
    return state_.paused;
}

std::optional<SystemTime> TransferControl::pausedAt() const {
    std::lock_guard lock(mutex_);
    return state_.pausedAt;
}

bool TransferControl::holdsWork() const {
    std::lock_guard lock(mutex_);
    return state_.pauseRequested || state_.paused;
}

}  // namespace vandrel
