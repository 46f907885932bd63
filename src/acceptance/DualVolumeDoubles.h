#pragma once
// The four doubles through which the dual-volume acceptance watches the real transfer
// engine, worker gate and pause control: a checkpoint signal, a concurrency probe, the
// per-track journal on the isolated profile store, and a range transport serving an
// in-memory fixture slowly enough that two tracks overlap.
//
// Each is thread-safe (a mutex; the waits use a condition variable). Only the probe's wait
// for company has a time limit; the signal's wait has none, but it never waits for ever on
// a worker that is gone: it also ends when the track's worker reports its end.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "acceptance/DualVolumeAcceptanceProfileStore.h"
#include "model/MediaTrack.h"
#include "model/TransferContracts.h"
#include "support/Clock.h"

namespace vandrel {

// The highest durable checkpoint of each track, and waiting for the first one.
class SimulatedAcceptanceSignal {
public:
    // Stores `offset` when it is at least 1 and above the track's stored offset, and wakes
    // the track's waiters with it; anything else changes nothing.
    void recordCheckpoint(MediaTrack track, std::int64_t offset);
    // The track's worker ended (with or without a file): its waiters wake, and so does
    // every later wait of the track.
    void recordWorkerEnded(MediaTrack track);
    // The track's stored offset (at least 1) as soon as there is one; nullopt when the
    // track's worker ended before recording one. Throws CancelledError when `stop` fires
    // while waiting.
    std::optional<std::int64_t> waitForCheckpoint(MediaTrack track, std::stop_token stop = {});

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<MediaTrack, std::int64_t> offsets_;
    std::map<MediaTrack, bool> ended_;
};

// How many workers are inside the measured section at once, and the most seen.
//
// A probe made with a company above 1 is also a meeting point: `awaitCompany` holds a
// worker inside until that many have been inside at once (once reached, never again), so
// whether two workers that can run together are seen together does not hang on how the
// machine schedules them; it gives up after `companyBound`, when the others cannot come in
// (they are held back elsewhere), and the maximum then tells so.
class SimulatedConcurrencyProbe {
public:
    explicit SimulatedConcurrencyProbe(int company = 1,
                                       std::chrono::milliseconds companyBound = std::chrono::minutes(2))
        : company_(company), companyBound_(companyBound) {}

    void enter();
    // One fewer inside, never below 0. Returns at once (the count never lags a return).
    void leave();
    // Returns once the maximum has reached the company, or after the bound; throws
    // CancelledError when `stop` fires first.
    void awaitCompany(std::stop_token stop = {});
    int active() const;
    int maximum() const;

private:
    const int company_;
    const std::chrono::milliseconds companyBound_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    int active_ = 0;
    int maximum_ = 0;
};

// Inside the probe for the object's lifetime.
class ProbeVisit {
public:
    explicit ProbeVisit(SimulatedConcurrencyProbe& probe) : probe_(probe) { probe_.enter(); }
    ~ProbeVisit() { probe_.leave(); }
    ProbeVisit(const ProbeVisit&) = delete;
    ProbeVisit& operator=(const ProbeVisit&) = delete;

private:
    SimulatedConcurrencyProbe& probe_;
};

// The TransferJournal of one track on the isolated profile store. A chunk recorded as
// queued above offset 0 tells the signal (when there is one) after the store took it; the
// store's errors pass unchanged and then the signal is not told.
class DualVolumeAcceptanceJournal final : public TransferJournal {
public:
    DualVolumeAcceptanceJournal(DualVolumeAcceptanceProfileStore& store, MediaTrack track,
                                SimulatedAcceptanceSignal* signal = nullptr)
        : store_(store), track_(track), signal_(signal) {}

    std::int64_t durableOffset(const std::string& fileID, const std::string& partialPath) override;
    std::optional<RemoteFileIdentity> checkpointIdentity(const std::string& fileID,
                                                         const std::string& partialPath) override;
    void resetCheckpoint(const std::string& fileID, const std::string& partialPath) override;
    void recordChunk(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                     std::int64_t offset, std::int64_t length, TransferState state, std::int64_t retries,
                     const std::optional<std::string>& lastError) override;
    void recordTransferEvent(const std::string& fileID, const std::string& event, std::int64_t bytes,
                             const std::optional<std::string>& reason) override;

private:
    DualVolumeAcceptanceProfileStore& store_;
    MediaTrack track_;
    SimulatedAcceptanceSignal* signal_;
};

// Serves byte ranges of one in-memory fixture. Every fetch counts in the probe while it
// runs, waits there for the probe's company, sleeps kRangeDelay on the clock's continuous
// time (both cancellable: CancelledError), and delivers the whole range with the etag
// "\"" + rev + "\"". A request for another file (any of the six identity fields), a negative
// offset or length, or a range beyond the fixture fails with
// TransferEngineError::identityChanged. The probe is left on every way out.
class SimulatedRangeTransport final : public ProgressReportingRangeTransport {
public:
    static constexpr std::chrono::milliseconds kRangeDelay{45};

    SimulatedRangeTransport(std::shared_ptr<const Bytes> data, RemoteFileIdentity identity,
                            SimulatedConcurrencyProbe& probe, std::shared_ptr<Clock> clock = Clock::system());

    RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                            const CancelToken& cancel) override;
    RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                            const Progress& progress, const CancelToken& cancel) override;

    // Fetches begun so far (valid or not).
    int fetchCount() const;

    // From now on a fetch of a range at `offset` or beyond waits, before it enters the
    // probe, until release() (or its cancellation: CancelledError). The scenario pauses a
    // track in the middle of its file this way however slowly it is scheduled itself.
    void holdFrom(std::int64_t offset);
    void release();
    // Returns once a fetch waits at the hold or there is no hold (any more); throws
    // CancelledError when `stop` fires first.
    void awaitHeldFetch(std::stop_token stop = {});

private:
    void awaitRelease(std::int64_t offset, std::stop_token stop);

    std::shared_ptr<const Bytes> data_;
    RemoteFileIdentity identity_;
    SimulatedConcurrencyProbe& probe_;
    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable_any released_;
    std::optional<std::int64_t> heldFrom_;
    int heldFetches_ = 0;
    int fetches_ = 0;
};

}  // namespace vandrel
