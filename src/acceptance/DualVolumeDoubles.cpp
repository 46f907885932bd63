/*
 * Lets a test scenario watch and steer transfer workers running on other threads. The journal
 * hands its calls to the profile store and reports queued offsets to the signal, on which the
 * scenario can wait; the transport serves slices of in-memory bytes and counts itself in the probe
 * meanwhile. Signal, probe and transport each guard their state with their own mutex and wake
 * waiters through a condition variable. To stop a transfer midway, call holdFrom, then
 * awaitHeldFetch, and later release. A stop request that cuts a wait short surfaces as
 * CancelledError.
 */
#include "acceptance/DualVolumeDoubles.h"

#include <algorithm>

#include "support/Cancel.h"

namespace vandrel {

// ---- Signal --------------------------------------------------------------------------

void SimulatedAcceptanceSignal::recordCheckpoint(MediaTrack track, std::int64_t offset) {
    {
        std::lock_guard lock(mutex_);
        const auto stored = offsets_.find(track);
        // The stored offset only rises. With 8 stored, 8 or 5 returns here and wakes nobody, while
        // 9 replaces it; with nothing stored, 0 is refused and 1 is taken.
        if (stored != offsets_.end() ? stored->second >= offset : offset < 1) return;
        offsets_[track] = offset;
    }
    changed_.notify_all();
}

void SimulatedAcceptanceSignal::recordWorkerEnded(MediaTrack track) {
    {
        std::lock_guard lock(mutex_);
        ended_[track] = true;
    }
    changed_.notify_all();
}

std::optional<std::int64_t> SimulatedAcceptanceSignal::waitForCheckpoint(MediaTrack track, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // wait returns the predicate's value, so a track with an offset or an ended worker is answered
    // even if stop was already requested. ended_[track] inserts false on the first look, so it too
    // needs the lock.
    const bool woken = changed_.wait(lock, stop, [&] { return offsets_.contains(track) || ended_[track]; });
    if (!woken) throw CancelledError();
    // The offset is looked up before the end counts, so a worker that recorded a checkpoint and
    // then ended still yields its offset.
    const auto stored = offsets_.find(track);
    if (stored != offsets_.end()) return stored->second;
    return std::nullopt;
}

// ---- Probe ---------------------------------------------------------------------------

void SimulatedConcurrencyProbe::enter() {
    {
        std::lock_guard lock(mutex_);
        ++active_;
        // The maximum never falls, and awaitCompany tests it instead of active_, so a worker that
        // has already left still counts as company.
        maximum_ = std::max(maximum_, active_);
    }
    changed_.notify_all();
}

void SimulatedConcurrencyProbe::awaitCompany(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The result is dropped because running out of time is no error here. With a company of 1, a
    // worker that has entered passes at once.
    changed_.wait_for(lock, stop, companyBound_, [&] { return maximum_ >= company_; });
    // Asked of the token itself, so a requested stop throws even when the company was reached.
    if (stop.stop_requested()) throw CancelledError();
}

void SimulatedConcurrencyProbe::leave() {
    std::lock_guard lock(mutex_);
    // Nobody is notified, since waiters look only at maximum_, which this leaves alone.
    active_ = std::max(0, active_ - 1);
}

int SimulatedConcurrencyProbe::active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

int SimulatedConcurrencyProbe::maximum() const {
    std::lock_guard lock(mutex_);
    return maximum_;
}

// ---- Journal -------------------------------------------------------------------------

std::int64_t DualVolumeAcceptanceJournal::durableOffset(const std::string& fileID, const std::string& partialPath) {
    return store_.durableOffset(fileID, partialPath);
}

std::optional<RemoteFileIdentity> DualVolumeAcceptanceJournal::checkpointIdentity(const std::string& fileID,
                                                                                  const std::string& partialPath) {
    return store_.checkpointIdentity(fileID, partialPath);
}

void DualVolumeAcceptanceJournal::resetCheckpoint(const std::string& fileID, const std::string& partialPath) {
    store_.resetCheckpoint(fileID, partialPath);
}

void DualVolumeAcceptanceJournal::recordChunk(const RemoteFileIdentity& file, const std::string& partialPath,
                                              std::int64_t chunkIndex, std::int64_t offset, std::int64_t length,
                                              TransferState state, std::int64_t retries,
                                              const std::optional<std::string>& lastError) {
    store_.recordChunk(file, partialPath, chunkIndex, offset, length, state, retries, lastError);
    // Runs only after the store call returned, so a woken waiter finds the chunk already handed to
    // the store.
    if (state == TransferState::queued && offset > 0 && signal_) signal_->recordCheckpoint(track_, offset);
}

void DualVolumeAcceptanceJournal::recordTransferEvent(const std::string& fileID, const std::string& event,
                                                      std::int64_t bytes, const std::optional<std::string>& reason) {
    store_.recordTransferEvent(fileID, event, bytes, reason);
}

// ---- Transport -----------------------------------------------------------------------

SimulatedRangeTransport::SimulatedRangeTransport(std::shared_ptr<const Bytes> data, RemoteFileIdentity identity,
                                                 SimulatedConcurrencyProbe& probe, std::shared_ptr<Clock> clock)
    : data_(std::move(data)), identity_(std::move(identity)), probe_(probe), clock_(std::move(clock)) {}

RangePayload SimulatedRangeTransport::fetchRange(const RemoteFileIdentity& file, std::int64_t offset,
                                                 std::int64_t length, const CancelToken& cancel) {
    // An empty Progress tests false, so this form reports nothing.
    return fetchRange(file, offset, length, Progress(), cancel);
}

RangePayload SimulatedRangeTransport::fetchRange(const RemoteFileIdentity& file, std::int64_t offset,
                                                 std::int64_t length, const Progress& progress,
                                                 const CancelToken& cancel) {
    {
        std::lock_guard lock(mutex_);
        ++fetches_;
    }
    // Must come before the visit: a held fetch would otherwise count as active in the probe.
    awaitRelease(offset, cancel.stopToken());
    const ProbeVisit visit(probe_);
    probe_.awaitCompany(cancel.stopToken());
    clock_->sleepContinuousFor(kRangeDelay, cancel.stopToken());
    const auto size = static_cast<std::int64_t>(data_->size());
    // Comparing length with size - offset avoids overflow in offset + length. For size 100 and
    // offset 60, length 40 passes and 41 fails; offset 100 with length 0 gives an empty payload.
    const bool valid = offset >= 0 && length >= 0 && offset <= size && length <= size - offset && file == identity_;
    if (!valid) throw TransferEngineError::identityChanged();
    if (progress) progress(length);
    RangePayload payload;
    payload.data.assign(data_->begin() + offset, data_->begin() + offset + length);
    payload.etag = "\"" + identity_.rev + "\"";
    payload.identity = identity_;
    return payload;
}

int SimulatedRangeTransport::fetchCount() const {
    std::lock_guard lock(mutex_);
    return fetches_;
}

void SimulatedRangeTransport::holdFrom(std::int64_t offset) {
    std::lock_guard lock(mutex_);
    heldFrom_ = offset;
}

void SimulatedRangeTransport::release() {
    {
        std::lock_guard lock(mutex_);
        heldFrom_.reset();
    }
    released_.notify_all();
}

void SimulatedRangeTransport::awaitHeldFetch(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The second condition keeps the caller from hanging after release(); it also means that
    // without an earlier holdFrom this returns at once.
    if (!released_.wait(lock, stop, [&] { return heldFetches_ > 0 || !heldFrom_; })) throw CancelledError();
}

void SimulatedRangeTransport::awaitRelease(std::int64_t offset, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!heldFrom_ || offset < *heldFrom_) return;
    ++heldFetches_;
    // Held fetches and awaitHeldFetch share this condition variable, so notify_all is needed to
    // reach the right waiter.
    released_.notify_all();
    const bool released = released_.wait(lock, stop, [&] { return !heldFrom_ || offset < *heldFrom_; });
    // Lowered before the throw, so a cancelled fetch does not go on looking held.
    --heldFetches_;
    if (!released) throw CancelledError();
}

}  // namespace vandrel
