/*
 * Exercises the scheduler that gives each volume to one writer or verifier at a time, along with
 * its scoped grant and the text form of the operations. The ordering test works from a table: the
 * test thread takes the volume first, the harness parks one thread per request behind it, and
 * every release hands the volume to one parked thread, whose logged name is compared with the
 * expected one. Nothing is released by the parked threads themselves, so the test sets the pace.
 * The last test drops that control and lets eight threads compete, counting holders to detect
 * overlap.
 */
#include "transfer/VolumeIOScheduler.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "transfer/TransferTestSupport.h"

namespace vandrel {
namespace {

using Op = VolumeIOOperation;
// Compares false with every threshold, so a table row can pin down which group such a fill falls
// into.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An empty fill means the request gives no fill level; the table expects such a writer to be
// treated as relaxed.
struct Request {
    const char* name;
    Op operation;
    std::optional<double> fill;
};

// Queues each request on its own thread, strictly in the given order, behind a holder
// that the test controls; every granted thread logs its name and keeps the grant until
// the test releases it.
class QueueHarness {
public:
    // The volume must already be held when the first request is queued. On a free volume the
    // thread would be granted at once and enqueue would wait in vain for the waiter count to rise.
    // The scheduler is kept by reference and must outlive the harness.
    QueueHarness(VolumeIOScheduler& scheduler, std::string volume) : scheduler_(scheduler), volume_(std::move(volume)) {}
    ~QueueHarness() {
        // Let every remaining thread through before they are joined.
        for (std::size_t round = 0; round <= threads_.size() && granted() < threads_.size(); ++round) {
            // Read before the release, because the next thread may log its grant before release
            // returns.
            const std::size_t seen = granted();
            scheduler_.release(volume_);
            test::waitUntil([&] { return granted() > seen; });
        }
        // Joins the threads while the mutex and the log they use still exist.
        threads_.clear();
        // The thread granted last never gives the volume back, so this release does it and leaves
        // the volume free for the caller's final check.
        scheduler_.release(volume_);
    }

    void enqueue(const Request& request) {
        // Taken before the thread starts; afterwards the new waiter might already be included.
        const std::size_t before = scheduler_.waiterCount(volume_);
        // The request is captured by value, since the thread may run after the caller's reference
        // is gone.
        threads_.emplace_back([this, request] {
            scheduler_.acquire(volume_, request.operation, request.fill);
            std::lock_guard lock(mutex_);
            log_.push_back(request.name);
        });
        // Waiting for the count to rise before returning is what fixes the arrival order; threads
        // started back to back could reach the scheduler in any order.
        ASSERT_TRUE(test::waitUntil([&] { return scheduler_.waiterCount(volume_) == before + 1; }));
    }

    // Releases the volume and returns who got it next.
    std::string releaseAndTakeNext() {
        const std::size_t seen = granted();
        scheduler_.release(volume_);
        // A wait that gives up becomes a name that matches no expected grant, so the case fails
        // with a readable difference.
        if (!test::waitUntil([&] { return granted() > seen; })) return "<nobody>";
        std::lock_guard lock(mutex_);
        // The newest entry is the thread just granted: it keeps the volume until the next release,
        // so no other can log in between.
        return log_.back();
    }

    // Takes the lock because the test thread polls this while the waiting threads append.
    std::size_t granted() {
        std::lock_guard lock(mutex_);
        return log_.size();
    }

private:
    VolumeIOScheduler& scheduler_;
    std::string volume_;
    std::mutex mutex_;
    // Names in order of grant; its size also serves as the number of grants so far.
    std::vector<std::string> log_;
    std::vector<std::jthread> threads_;
};

TEST(VolumeIOScheduler, ChoosesTheNextHolderByTheRules) {
    struct Case {
        const char* label;
        Op holder;
        std::vector<Request> waiters;     // in order of arrival
        std::vector<std::string> grants;  // order in which they get the volume
    };
    // The middle rows depend on who was served last. With a writer holding and w1 (0.5), v1, w2
    // (0.6), v2 waiting, the writer is followed by v1, that verifier by w1, then v2 and w2. The
    // boundary 0.4 itself still yields to a verifier, while 0.5 already alternates.
    const Case cases[] = {
        {"urgent writer goes before an earlier verifier", Op::writer,
         {{"v", Op::verifier, std::nullopt}, {"w90", Op::writer, 0.9}}, {"w90", "v"}},
        {"verifier goes before a relaxed writer after a writer", Op::writer,
         {{"w", Op::writer, std::nullopt}, {"v", Op::verifier, std::nullopt}}, {"v", "w"}},
        {"verifier goes before a relaxed writer after a verifier", Op::verifier,
         {{"w", Op::writer, std::nullopt}, {"v", Op::verifier, std::nullopt}}, {"v", "w"}},
        {"relaxed means at most 0.4", Op::verifier,
         {{"w40", Op::writer, 0.4}, {"v", Op::verifier, std::nullopt}}, {"v", "w40"}},
        {"middle fill alternates: after a writer the verifier", Op::writer,
         {{"w50", Op::writer, 0.5}, {"v", Op::verifier, std::nullopt}}, {"v", "w50"}},
        {"middle fill alternates: after a verifier the writer", Op::verifier,
         {{"w50", Op::writer, 0.5}, {"v", Op::verifier, std::nullopt}}, {"w50", "v"}},
        {"alternation over a longer queue", Op::writer,
         {{"w1", Op::writer, 0.5}, {"v1", Op::verifier, std::nullopt}, {"w2", Op::writer, 0.6},
          {"v2", Op::verifier, std::nullopt}},
         {"v1", "w1", "v2", "w2"}},
        {"only verifiers: arrival order", Op::writer,
         {{"v1", Op::verifier, std::nullopt}, {"v2", Op::verifier, std::nullopt}}, {"v1", "v2"}},
        {"only writers: arrival order", Op::verifier,
         {{"w1", Op::writer, 0.5}, {"w2", Op::writer, std::nullopt}}, {"w1", "w2"}},
        {"urgent writers among themselves: arrival order", Op::writer,
         {{"w80", Op::writer, 0.8}, {"w99", Op::writer, 0.99}, {"w75", Op::writer, 0.75}},
         {"w80", "w99", "w75"}},
        {"fill above 1 counts as urgent", Op::verifier,
         {{"v", Op::verifier, std::nullopt}, {"w", Op::writer, 1.7}}, {"w", "v"}},
        {"negative fill counts as relaxed", Op::verifier,
         {{"w", Op::writer, -0.2}, {"v", Op::verifier, std::nullopt}}, {"v", "w"}},
        {"NaN fill counts as relaxed", Op::verifier,
         {{"w", Op::writer, kNaN}, {"v", Op::verifier, std::nullopt}}, {"v", "w"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new scheduler for each case, because the remembered last operation would otherwise
        // influence the next one.
        VolumeIOScheduler scheduler;
        // Returns at once on the free volume and also sets the last granted operation, from which
        // the alternating rows start.
        scheduler.acquire("VOL", c.holder);
        {
            // The inner block ends the harness, and with it the last grant, before the volume is
            // expected to be free.
            QueueHarness harness(scheduler, "VOL");
            for (const Request& request : c.waiters) harness.enqueue(request);
            for (const std::string& expected : c.grants) {
                const std::string next = harness.releaseAndTakeNext();
                EXPECT_EQ(next, expected);
                // With waiters present a release passes the volume on, so it still counts as held.
                EXPECT_TRUE(scheduler.isHeld("VOL"));
            }
            EXPECT_EQ(scheduler.waiterCount("VOL"), 0u);
        }
        EXPECT_FALSE(scheduler.isHeld("VOL"));
    }
}

TEST(VolumeIOScheduler, FreeVolumeIsGrantedAtOnceAndRemembersTheOperation) {
    VolumeIOScheduler scheduler;
    EXPECT_FALSE(scheduler.lastGrantedOperation("A"));
    scheduler.acquire("A", Op::verifier);
    EXPECT_TRUE(scheduler.isHeld("A"));
    EXPECT_EQ(scheduler.lastGrantedOperation("A"), Op::verifier);
    // Another volume never waits for this one.
    scheduler.acquire("B", Op::writer, 0.1);
    EXPECT_TRUE(scheduler.isHeld("B"));
    scheduler.release("A");
    scheduler.release("B");
    EXPECT_FALSE(scheduler.isHeld("A"));
    EXPECT_EQ(scheduler.lastGrantedOperation("A"), Op::verifier);  // kept after use
}

TEST(VolumeIOScheduler, EmptyVolumeUUIDIsTheUnknownVolume) {
    VolumeIOScheduler scheduler;
    scheduler.acquire("", Op::writer);
    EXPECT_TRUE(scheduler.isHeld("unknown-volume"));
    std::atomic<bool> granted = false;
    std::jthread waiter([&] {
        scheduler.acquire("unknown-volume", Op::verifier);
        granted = true;
    });
    // The waiter queued under the long name and is counted under the empty one, which shows that
    // both share one queue.
    ASSERT_TRUE(test::waitUntil([&] { return scheduler.waiterCount("") == 1; }));
    EXPECT_FALSE(granted);
    scheduler.release("unknown-volume");
    ASSERT_TRUE(test::waitUntil([&] { return granted.load(); }));
    EXPECT_EQ(scheduler.lastGrantedOperation(""), Op::verifier);
    // Gives back the waiter's grant from the test thread; a release is tied to the volume, not to
    // the thread that acquired it.
    scheduler.release("");
    EXPECT_FALSE(scheduler.isHeld(""));
}

TEST(VolumeIOScheduler, ReleasingAFreeVolumeChangesNothing) {
    VolumeIOScheduler scheduler;
    scheduler.release("X");
    EXPECT_FALSE(scheduler.isHeld("X"));
    EXPECT_FALSE(scheduler.lastGrantedOperation("X"));
    scheduler.acquire("X", Op::writer);
    scheduler.release("X");
    // The surplus release must neither fail nor erase the remembered writer.
    scheduler.release("X");
    EXPECT_FALSE(scheduler.isHeld("X"));
    EXPECT_EQ(scheduler.lastGrantedOperation("X"), Op::writer);
}

TEST(VolumeIOScheduler, GrantReleasesOnEveryPath) {
    VolumeIOScheduler scheduler;
    try {
        VolumeIOGrant grant(scheduler, "V", Op::writer, 0.5);
        EXPECT_TRUE(scheduler.isHeld("V"));
        // Leaves the block with the grant still alive, so only its destructor can free the volume.
        throw std::runtime_error("disk gone");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(scheduler.isHeld("V"));
    {
        VolumeIOGrant grant(scheduler, "V", Op::verifier);
        grant.release();
        EXPECT_FALSE(scheduler.isHeld("V"));
        // Taken directly, without a grant object, so that a second release from the destructor
        // would free it and show up in the check below.
        scheduler.acquire("V", Op::writer);  // somebody else holds it now
    }  // the released grant does not release again
    EXPECT_TRUE(scheduler.isHeld("V"));
}

TEST(VolumeIOScheduler, RawValues) {
    EXPECT_EQ(rawValue(Op::writer), "writer");
    EXPECT_EQ(rawValue(Op::verifier), "verifier");
    EXPECT_EQ(volumeIOOperationFromRaw("writer"), Op::writer);
    EXPECT_EQ(volumeIOOperationFromRaw("verifier"), Op::verifier);
    // The match is case-sensitive, and unknown text yields an empty result.
    EXPECT_FALSE(volumeIOOperationFromRaw("Writer"));
    EXPECT_FALSE(volumeIOOperationFromRaw(""));
}

// Many threads on two volumes: never two holders of one volume at once, every grant ends.
TEST(VolumeIOScheduler, OneHolderPerVolumeUnderContention) {
    VolumeIOScheduler scheduler;
    const std::string volumes[] = {"A", "B"};
    // Threads currently inside each volume, counted independently of the scheduler's own state.
    std::atomic<int> holders[2] = {0, 0};
    std::atomic<int> overlaps = 0;
    std::atomic<int> grants = 0;
    {
        // Leaving this block joins all threads, so the totals below are final.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                // Seeded by thread index: each thread repeats its requests from run to run, though
                // the interleaving may differ.
                std::mt19937 random(static_cast<unsigned>(t));
                for (int i = 0; i < 300; ++i) {
                    const int v = static_cast<int>(random() % 2);
                    const Op op = random() % 2 ? Op::writer : Op::verifier;
                    std::optional<double> fill;
                    // About half of the writers give a fill, from 0.00 to 0.99, so relaxed, middle
                    // and urgent requests mix.
                    if (op == Op::writer && random() % 2) fill = static_cast<double>(random() % 100) / 100.0;
                    // Destroyed at the end of the iteration, after the counter has gone down
                    // again; the other order would report overlaps that never happened.
                    VolumeIOGrant grant(scheduler, volumes[v], op, fill);
                    // The value before the increment must be 0; anything else means another holder
                    // is inside.
                    if (holders[v].fetch_add(1) != 0) ++overlaps;
                    ++grants;
                    // Gives up the processor while holding the volume, on 19 of the 300 rounds, to
                    // provoke overlaps.
                    if (i % 16 == 0) std::this_thread::yield();
                    holders[v].fetch_sub(1);
                }
            });
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(grants, 8 * 300);
    EXPECT_FALSE(scheduler.isHeld("A"));
    EXPECT_FALSE(scheduler.isHeld("B"));
    EXPECT_EQ(scheduler.waiterCount("A") + scheduler.waiterCount("B"), 0u);
}

}  // namespace
}  // namespace vandrel
