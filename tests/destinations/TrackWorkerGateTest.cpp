// The gate's scenarios: parallel tracks on different volumes, waiting for a track or a
// volume, first come first served among the waiters that can run, cancellation; and a
// stress run (also under ThreadSanitizer) checking the invariants.
#include "destinations/TrackWorkerGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <thread>

namespace vandrel {
namespace {

using namespace std::chrono_literals;
using State = TrackWorkerGate::State;
constexpr auto photo = MediaTrack::photo;
constexpr auto video = MediaTrack::video;

// Waits until the gate has `count` waiters (the waiting threads have queued).
void awaitWaiters(const TrackWorkerGate& gate, std::size_t count) {
    // Polls up to 2000 times with 1 ms between, so a worker that never queues ends in a failed
    // check and not in a hang. Tests call this after each start, because otherwise thread
    // scheduling would decide who queued first.
    for (int i = 0; i < 2000 && gate.state().waiters != count; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(gate.state().waiters, count);
}

// A worker on its own thread that records the order in which workers were admitted.
struct Admissions {
    // Guards the writes in add(). The tests read order without it, but only while the workers in
    // question are still queued or after their futures have returned.
    std::mutex mutex;
    std::vector<std::string> order;
    void add(const std::string& name) {
        std::lock_guard lock(mutex);
        order.push_back(name);
    }
};

// Starts a worker that waits at the gate and hands its slot back through the future. The gate and
// the admissions are captured by reference, so both must outlive the thread.
std::future<TrackWorkerGate::Slot> startWorker(TrackWorkerGate& gate, MediaTrack track, std::string key,
                                               Admissions& admissions, std::string name, CancelToken cancel = {}) {
    // The async policy forces a thread of its own. A deferred call would run only inside get() and
    // never show up as a waiter.
    return std::async(std::launch::async, [&gate, track, key, &admissions, name, cancel] {
        auto slot = gate.acquire(track, key, cancel);
        // Recorded after acquire returns, on the worker's own thread. Two workers admitted
        // together may therefore appear in either order.
        admissions.add(name);
        return slot;
    });
}

TEST(TrackWorkerGate, TwoTracksOnTwoVolumesRunTogether) {
    TrackWorkerGate gate;
    auto a = gate.acquire(photo, "A");
    auto b = gate.acquire(video, "B");
    // The three parts of the state are the running tracks, the volume keys in use and the number
    // of waiters.
    EXPECT_EQ(gate.state(), (State{{photo, video}, {"A", "B"}, 0}));
    a.release();
    b.release();
    EXPECT_EQ(gate.state(), (State{{}, {}, 0}));
}

// Sharing either the track or the volume key is enough to make the second worker wait until the
// first lets go.
TEST(TrackWorkerGate, SameVolumeOrSameTrackWaitsForTheRelease) {
    struct Case {
        const char* name;
        MediaTrack second;
        std::string secondKey;
    };
    for (const auto& c : {Case{"video on the same volume", video, "A"}, Case{"photo on another volume", photo, "B"},
                          Case{"empty keys exclude each other", video, ""}}) {
        TrackWorkerGate gate;
        Admissions admissions;
        // In the third case both workers use the empty key. It blocks like any other key and does
        // not mean "no volume".
        auto first = gate.acquire(photo, c.secondKey == "" ? "" : "A");
        auto second = startWorker(gate, c.second, c.secondKey, admissions, "second");
        awaitWaiters(gate, 1);
        EXPECT_TRUE(admissions.order.empty()) << c.name;
        first.release();
        // Blocks until the worker is admitted. The slot is kept in a variable so that the state
        // below still shows it as held.
        auto slot = second.get();
        EXPECT_TRUE(slot.holds()) << c.name;
        EXPECT_EQ(gate.state(), (State{{c.second}, {c.secondKey}, 0})) << c.name;
    }
}

// The two waiters are blocked for different reasons, one by volume A and the other by the photo
// track. Releasing photo on A removes both obstacles at once.
TEST(TrackWorkerGate, ReleaseAdmitsEveryWaiterThatCanRunInOnePass) {
    TrackWorkerGate gate;
    Admissions admissions;
    auto photoOnA = gate.acquire(photo, "A");
    auto videoOnA = startWorker(gate, video, "A", admissions, "video on A");
    awaitWaiters(gate, 1);
    auto photo2OnC = startWorker(gate, photo, "C", admissions, "photo2 on C");
    awaitWaiters(gate, 2);
    photoOnA.release();
    // Checked right after the release, without waiting for the workers. Both are already entered
    // as running, so the releasing call itself does the admission.
    EXPECT_EQ(gate.state(), (State{{photo, video}, {"A", "C"}, 0}));
    auto first = videoOnA.get();
    auto second = photo2OnC.get();
    // Only the number is checked, since the two threads may record their names in either order.
    EXPECT_EQ(admissions.order.size(), 2u);
}

// Both waiters want the photo track, so the freed slot can go to only one of them, and the one
// that queued first must get it.
TEST(TrackWorkerGate, FirstComeFirstServedForOneFreedSlot) {
    TrackWorkerGate gate;
    Admissions admissions;
    auto photoOnA = gate.acquire(photo, "A");
    auto videoOnB = gate.acquire(video, "B");
    auto earlier = startWorker(gate, photo, "C", admissions, "earlier");
    awaitWaiters(gate, 1);
    auto later = startWorker(gate, photo, "D", admissions, "later");
    awaitWaiters(gate, 2);
    photoOnA.release();
    auto admitted = earlier.get();
    // The earlier worker now holds C, and the later one is still the single waiter.
    EXPECT_EQ(gate.state(), (State{{photo, video}, {"B", "C"}, 1}));
    admitted.release();
    // Returns only because the line above released the photo track. Before that, this call would
    // block.
    auto last = later.get();
    EXPECT_EQ(admissions.order, (std::vector<std::string>{"earlier", "later"}));
}

// The order of arrival decides only among waiters that can run. Strict queueing would leave a slot
// idle here, as the first waiter needs the photo track that is still taken.
TEST(TrackWorkerGate, ABlockedWaiterDoesNotHoldBackALaterFreeOne) {
    TrackWorkerGate gate;
    Admissions admissions;
    auto photoOnA = gate.acquire(photo, "A");
    auto videoOnB = gate.acquire(video, "B");
    auto photoOnC = startWorker(gate, photo, "C", admissions, "photo on C");  // blocked by its track
    awaitWaiters(gate, 1);
    auto videoOnD = startWorker(gate, video, "D", admissions, "video on D");  // blocked by the count
    awaitWaiters(gate, 2);
    videoOnB.release();  // photo still runs: only the video waiter can go
    auto admitted = videoOnD.get();
    EXPECT_EQ(admissions.order, (std::vector<std::string>{"video on D"}));
    EXPECT_EQ(gate.state(), (State{{photo, video}, {"A", "D"}, 1}));
    // The waiter that was passed over has kept its place and gets its turn as soon as its own
    // track is free.
    photoOnA.release();
    auto last = photoOnC.get();
    EXPECT_EQ(gate.state(), (State{{photo, video}, {"C", "D"}, 0}));
}

TEST(TrackWorkerGate, CancelledWaiterLeavesAndIsNeverResumed) {
    TrackWorkerGate gate;
    Admissions admissions;
    auto held = gate.acquire(photo, "A");
    std::stop_source stop;
    auto waiting = startWorker(gate, video, "A", admissions, "cancelled", stop.get_token());
    awaitWaiters(gate, 1);
    stop.request_stop();
    // The exception is thrown in the worker's thread, stored in the future and thrown again by
    // get().
    EXPECT_THROW(waiting.get(), CancelledError);
    // The waiter count is back at 0 while A is still held, so the cancelled worker has left the
    // queue and not just stopped waiting.
    EXPECT_EQ(gate.state(), (State{{photo}, {"A"}, 0}));
    // Nobody takes the freed slot: a leftover entry for the cancelled worker would show up as
    // running in the next check.
    held.release();
    EXPECT_EQ(gate.state(), (State{{}, {}, 0}));
    EXPECT_TRUE(admissions.order.empty());

    // The fast path ignores a cancellation that came before.
    std::stop_source already;
    already.request_stop();
    auto slot = gate.acquire(video, "B", already.get_token());
    EXPECT_TRUE(slot.holds());
}

// Eight threads take and release slots at random, some with a cancellation on the way. The test
// keeps its own counts of what is held, separate from the gate's state, and compares them with the
// limits.
TEST(TrackWorkerGate, StressKeepsTheInvariants) {
    TrackWorkerGate gate;
    std::mutex mutex;
    std::map<MediaTrack, int> tracksHeld;
    std::map<std::string, int> keysHeld;
    int held = 0;
    bool violated = false;
    std::atomic<int> admitted{0};
    std::atomic<int> cancelled{0};
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;

    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The seed depends only on the thread's number, so each thread draws the same numbers
            // in every run. How the threads interleave still varies.
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1);
            const std::array<std::string, 3> keys{"A", "B", "C"};
            for (int round = 0; round < kRounds; ++round) {
                const MediaTrack track = random() % 2 ? photo : video;
                const std::string key = keys[random() % keys.size()];
                std::stop_source stop;
                // Declared after stop, so it is destroyed and joined first. Its thread uses stop
                // by reference and must be finished before that goes away.
                std::jthread canceller;
                // About one round in four gets a cancellation, after 0 to 199 microseconds. It may
                // strike before, during or after the wait. The delay is drawn in the capture, on
                // the worker's thread, because the generator has no lock.
                if (random() % 4 == 0)
                    canceller = std::jthread([&stop, delay = random() % 200] {
                        std::this_thread::sleep_for(std::chrono::microseconds(delay));
                        stop.request_stop();
                    });
                try {
                    auto slot = gate.acquire(track, key, stop.get_token());
                    // Reached only if acquire did not throw, so each round raises either this
                    // counter or the cancelled one.
                    ++admitted;
                    {
                        std::lock_guard lock(mutex);
                        // The limits are two workers in total, one per track and one per volume
                        // key.
                        if (++held > 2 || ++tracksHeld[track] > 1 || ++keysHeld[key] > 1) violated = true;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 50));
                    {
                        // The counts go down while the slot is still held, as it is released only
                        // at the end of the try block. The other way round, the next worker could
                        // be counted too early and look like a violation.
                        std::lock_guard lock(mutex);
                        --held;
                        --tracksHeld[track];
                        --keysHeld[key];
                    }
                } catch (const CancelledError&) {
                    ++cancelled;
                }
            }
        });
    }
    // Destroying the threads joins them, so the flag can be read below without the mutex.
    threads.clear();
    EXPECT_FALSE(violated);
    EXPECT_EQ(admitted + cancelled, kThreads * kRounds);  // every waiter ended exactly once
    EXPECT_EQ(gate.state(), (State{{}, {}, 0}));
}

}  // namespace
}  // namespace vandrel
