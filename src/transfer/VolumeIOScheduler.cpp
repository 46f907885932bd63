/*
 * Gives a volume to one holder at a time and queues the other callers. acquire either takes a free
 * volume or parks a Waiter from its own stack in that volume's queue and sleeps; release frees the
 * volume and lets grantNextLocked pick the next waiter under the same lock, so no newcomer can
 * slip in between. The last granted operation is kept after the release because the next choice
 * depends on it. VolumeIOGrant ties one acquire to one release.
 */
#include "transfer/VolumeIOScheduler.h"

#include <algorithm>
#include <utility>
#include <cmath>

namespace vandrel {

std::string_view rawValue(VolumeIOOperation operation) {
    switch (operation) {
        case VolumeIOOperation::writer: return "writer";
        case VolumeIOOperation::verifier: return "verifier";
    }
    return "writer";
}

std::optional<VolumeIOOperation> volumeIOOperationFromRaw(std::string_view raw) {
    if (raw == "writer") return VolumeIOOperation::writer;
    if (raw == "verifier") return VolumeIOOperation::verifier;
    return std::nullopt;
}

std::string VolumeIOScheduler::keyFor(const std::string& volumeUUID) {
    // Volumes without an identifier share one key and therefore exclude one another.
    return volumeUUID.empty() ? std::string(kUnknownVolumeKey) : volumeUUID;
}

void VolumeIOScheduler::acquire(const std::string& volumeUUID, VolumeIOOperation operation,
                                std::optional<double> bufferFill) {
    const std::string key = keyFor(volumeUUID);
    std::unique_lock lock(mutex_);
    auto& queue = waiters_[key];
    if (!activeVolumes_.contains(key) && queue.empty()) {
        activeVolumes_.insert(key);
        lastGrantedOperation_[key] = operation;
        return;
    }
    Waiter waiter;
    waiter.operation = operation;
    // std::clamp would pass NaN through, and NaN is neither urgent nor relaxed; as 0 it makes the
    // writer relaxed.
    if (bufferFill) waiter.bufferFill = std::isnan(*bufferFill) ? 0.0 : std::clamp(*bufferFill, 0.0, 1.0);
    queue.push_back(&waiter);
    // The granting side marks the waiter and notifies while it holds the lock, so the
    // waiter (and its condition variable on this stack) outlives the notification.
    waiter.wake.wait(lock, [&] { return waiter.granted; });
}

void VolumeIOScheduler::release(const std::string& volumeUUID) {
    const std::string key = keyFor(volumeUUID);
    std::lock_guard lock(mutex_);
    activeVolumes_.erase(key);
    grantNextLocked(key);
}

void VolumeIOScheduler::grantNextLocked(const std::string& key) {
    if (activeVolumes_.contains(key)) return;
    const auto found = waiters_.find(key);
    if (found == waiters_.end() || found->second.empty()) return;
    auto& queue = found->second;

    const auto isWriter = [](const Waiter* w) { return w->operation == VolumeIOOperation::writer; };
    const auto isVerifier = [](const Waiter* w) { return w->operation == VolumeIOOperation::verifier; };
    const auto firstVerifier = std::find_if(queue.begin(), queue.end(), isVerifier);

    // The first urgent writer by arrival wins, not the fullest: 0.8 queued before 0.95 goes first.
    // A writer without a fill is never urgent.
    auto chosen = std::find_if(queue.begin(), queue.end(), [&](const Waiter* w) {
        return isWriter(w) && w->bufferFill && *w->bufferFill >= kUrgentBufferFill;
    });
    if (chosen == queue.end()) {
        // One relaxed writer is enough to favour a verifier, even right after another verifier.
        // With a writer at 0.5 and a verifier waiting, the fill decides nothing and the last grant
        // does: after a writer the verifier goes, after a verifier the writer.
        const bool relaxedWriterWaits = std::any_of(queue.begin(), queue.end(), [&](const Waiter* w) {
            return isWriter(w) && (!w->bufferFill || *w->bufferFill <= kRelaxedBufferFill);
        });
        const auto last = lastGrantedOperation_.find(key);
        const bool lastWasWriter = last != lastGrantedOperation_.end() && last->second == VolumeIOOperation::writer;
        if (firstVerifier != queue.end() && (relaxedWriterWaits || lastWasWriter)) {
            chosen = firstVerifier;
        } else {
            chosen = std::find_if(queue.begin(), queue.end(), isWriter);
            // No writer waits in this case, so the front of the queue is the earliest verifier.
            if (chosen == queue.end()) chosen = queue.begin();
        }
    }

    Waiter* waiter = *chosen;
    queue.erase(chosen);
    // The volume is marked as held on the waiter's behalf before it wakes, so a caller arriving
    // meanwhile has to queue.
    activeVolumes_.insert(key);
    lastGrantedOperation_[key] = waiter->operation;
    waiter->granted = true;
    waiter->wake.notify_one();
}

bool VolumeIOScheduler::isHeld(const std::string& volumeUUID) const {
    std::lock_guard lock(mutex_);
    return activeVolumes_.contains(keyFor(volumeUUID));
}

std::size_t VolumeIOScheduler::waiterCount(const std::string& volumeUUID) const {
    std::lock_guard lock(mutex_);
    const auto found = waiters_.find(keyFor(volumeUUID));
    return found == waiters_.end() ? 0 : found->second.size();
}

std::optional<VolumeIOOperation> VolumeIOScheduler::lastGrantedOperation(const std::string& volumeUUID) const {
    std::lock_guard lock(mutex_);
    const auto found = lastGrantedOperation_.find(keyFor(volumeUUID));
    if (found == lastGrantedOperation_.end()) return std::nullopt;
    return found->second;
}

// ---- VolumeIOGrant -----------------------------------------------------------------------

VolumeIOGrant::VolumeIOGrant(VolumeIOScheduler& scheduler, std::string volumeUUID, VolumeIOOperation operation,
                             std::optional<double> bufferFill)
    : scheduler_(&scheduler), volumeUUID_(std::move(volumeUUID)) {
    scheduler_->acquire(volumeUUID_, operation, bufferFill);
}

VolumeIOGrant::~VolumeIOGrant() { release(); }

void VolumeIOGrant::release() {
    if (!scheduler_) return;
    VolumeIOScheduler* scheduler = scheduler_;
    // Cleared first so that a second call, or the destructor after an early release, does not give
    // back a volume that someone else may hold by now.
    scheduler_ = nullptr;
    scheduler->release(volumeUUID_);
}

}  // namespace vandrel
