#pragma once
// TrackWorkerGate: which queue workers may write to the archive disks at the same time.
//
// A worker is named by its media track and the key of the volume it writes to (the
// destination identity's volume UUID; an opaque text compared exactly, "" included). The
// gate admits at most two workers, never two of one track and never two on one volume.
// A worker that cannot run waits inside the gate; each release admits the waiters that
// can run now, first come first served among them (a waiter blocked by its track or
// volume does not hold back a later one that is free).
//
// acquire() returns a Slot that releases on destruction (or by release()), on every way
// out of the work. The fast path takes a free slot without looking at cancellation; a
// wait that is cancelled throws CancelledError and leaves the gate as it was. A waiter
// admitted before its cancellation is seen holds the slot and must release it.
// Thread-safe; one gate per engine.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <string>

#include "model/MediaTrack.h"
#include "support/Cancel.h"

namespace vandrel {

class TrackWorkerGate {
public:
    static constexpr std::size_t kMaximumWorkers = 2;

    class Slot {
    public:
        Slot() = default;
        ~Slot() { release(); }
        Slot(Slot&& other) noexcept;
        Slot& operator=(Slot&& other) noexcept;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        bool holds() const noexcept { return gate_ != nullptr; }
        MediaTrack track() const noexcept { return track_; }
        const std::string& volumeKey() const noexcept { return volumeKey_; }
        // Gives the slot back and admits waiters; a second call does nothing.
        void release() noexcept;

    private:
        friend class TrackWorkerGate;
        Slot(TrackWorkerGate* gate, MediaTrack track, std::string volumeKey)
            : gate_(gate), track_(track), volumeKey_(std::move(volumeKey)) {}
        TrackWorkerGate* gate_ = nullptr;
        MediaTrack track_ = MediaTrack::video;
        std::string volumeKey_;
    };

    // What the gate holds at one moment (tests and diagnostics).
    struct State {
        std::set<MediaTrack> activeTracks;
        std::set<std::string> activeVolumes;
        std::size_t waiters = 0;
        bool operator==(const State&) const = default;
    };

    TrackWorkerGate() = default;
    TrackWorkerGate(const TrackWorkerGate&) = delete;
    TrackWorkerGate& operator=(const TrackWorkerGate&) = delete;

    // Blocks until the caller holds a slot for the track and the volume key. Throws
    // CancelledError when `cancel` fires while waiting.
    Slot acquire(MediaTrack track, const std::string& volumeKey, const CancelToken& cancel = {});

    State state() const;

private:
    struct Waiter {
        MediaTrack track;
        std::string volumeKey;
        std::condition_variable_any resumed;
        bool admitted = false;
    };

    bool canRunLocked(MediaTrack track, const std::string& volumeKey) const;
    void release(MediaTrack track, const std::string& volumeKey) noexcept;
    void admitWaitingWorkersLocked();

    mutable std::mutex mutex_;
    std::set<MediaTrack> activeTracks_;
    std::set<std::string> activeVolumes_;
    std::list<Waiter*> waiters_;  // oldest first; each lives on its waiting thread's stack
};

}  // namespace vandrel
