#include "transfer/VerificationChain.h"

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "transfer/TransferTestSupport.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

// A gate that operations wait on until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

TEST(VerificationChain, RunsOperationsOneAtATimeInEnqueueOrder) {
    VerificationChain chain;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<int> overlaps = 0;
    Gate firstGate;
    auto operation = [&](int id, Gate* gate) {
        return [&, id, gate] {
            if (running.fetch_add(1) != 0) ++overlaps;
            if (gate) gate->pass();  // the first one is the slowest
            {
                std::lock_guard lock(mutex);
                order.push_back(id);
            }
            running.fetch_sub(1);
            return false;
        };
    };
    chain.enqueue(operation(1, &firstGate));
    chain.enqueue(operation(2, nullptr));
    chain.enqueue(operation(3, nullptr));
    EXPECT_EQ(chain.pending(), 3);
    std::this_thread::sleep_for(10ms);  // the later ones would have run by now if they could
    firstGate.open();
    EXPECT_EQ(chain.awaitTail(), false);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(chain.pending(), 0);
    EXPECT_FALSE(chain.blocked());
}

TEST(VerificationChain, StopSkipsEverythingAfterIt) {
    VerificationChain chain;
    std::atomic<int> ran = 0;
    chain.enqueue([&] { ++ran; return true; });
    chain.enqueue([&] { ++ran; return false; });
    chain.enqueue([&] { ++ran; return false; });
    EXPECT_EQ(chain.awaitTail(), true);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(chain.blocked());
    EXPECT_EQ(chain.pending(), 0);

    // Enqueued after the chain is blocked: skipped too.
    chain.enqueue([&] { ++ran; return false; });
    EXPECT_EQ(chain.awaitTail(), true);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(chain.pending(), 0);
}

TEST(VerificationChain, TailResultAndAbsentTail) {
    VerificationChain chain;
    EXPECT_FALSE(chain.hasTail());
    EXPECT_EQ(chain.awaitTail(), std::nullopt);
    std::atomic<int> ran = 0;
    chain.enqueue([&] { ++ran; return false; });
    chain.enqueue([&] { ++ran; return false; });
    EXPECT_TRUE(chain.hasTail());
    EXPECT_EQ(chain.awaitTail(), false);
    EXPECT_EQ(ran, 2);  // the tail waited for every operation before it
    chain.enqueue([&] { ++ran; return true; });
    EXPECT_EQ(chain.awaitTail(), true);  // blocked by its own operation
}

// The tail awaited is the newest operation at the time of the call: a stop enqueued after
// the call does not change its result, even when it finishes before the waiter wakes.
TEST(VerificationChain, TailResultIgnoresOperationsEnqueuedLater) {
    for (int round = 0; round < 5; ++round) {
        VerificationChain chain;
        chain.enqueue([&] {
            std::this_thread::sleep_for(20ms);  // the test thread is waiting on its tail by now
            chain.enqueue([] { return true; });
            return false;
        });
        EXPECT_EQ(chain.awaitTail(), false);
        EXPECT_EQ(chain.awaitTail(), true);
    }
}

TEST(VerificationChain, OperationThatThrowsStopsTheChain) {
    VerificationChain chain;
    std::atomic<int> ran = 0;
    chain.enqueue([&]() -> bool { throw std::runtime_error("disk gone"); });
    chain.enqueue([&] { ++ran; return false; });
    EXPECT_EQ(chain.awaitTail(), true);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(chain.blocked());
}

TEST(VerificationChain, WaitForRoomBelowSixteen) {
    VerificationChain chain;
    Gate gate;
    std::atomic<int> released = 0;
    // The first operation holds the chain; 15 are pending behind nothing.
    chain.enqueue([&] { gate.pass(); return false; });
    for (int i = 0; i < 14; ++i) chain.enqueue([&] { ++released; return false; });
    ASSERT_EQ(chain.pending(), 15);
    chain.waitForRoom(16);  // 15 pending: returns without waiting

    chain.enqueue([&] { ++released; return false; });
    ASSERT_EQ(chain.pending(), 16);
    auto waiter = std::async(std::launch::async, [&] {
        chain.waitForRoom(16);
        return chain.pending();
    });
    EXPECT_EQ(waiter.wait_for(20ms), std::future_status::timeout);
    gate.open();  // one finishes: 15 or fewer pending
    EXPECT_LT(waiter.get(), 16);
    chain.awaitTail();
}

TEST(VerificationChain, WaitForRoomEndsAtOnceWhenTheChainBlocks) {
    VerificationChain chain;
    Gate gate;
    chain.enqueue([&] { gate.pass(); return true; });
    Gate never;  // skipped operations never pass it
    for (int i = 0; i < 17; ++i) chain.enqueue([&] { never.pass(); return false; });
    ASSERT_EQ(chain.pending(), 18);
    std::promise<void> returned;
    std::jthread waiter([&] {
        chain.waitForRoom(16);
        returned.set_value();
    });
    auto future = returned.get_future();
    EXPECT_EQ(future.wait_for(20ms), std::future_status::timeout);
    gate.open();
    future.get();
    EXPECT_TRUE(chain.blocked());
    EXPECT_EQ(chain.awaitTail(), true);
    EXPECT_EQ(chain.pending(), 0);
}

// Producers hold back at 16 pending while a slow verifier drains the chain.
TEST(VerificationChain, BackPressureKeepsPendingBounded) {
    VerificationChain chain;
    std::atomic<std::int64_t> maxPending = 0;
    std::atomic<int> ran = 0;
    constexpr int kProducers = 4;
    {
        std::vector<std::jthread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    chain.waitForRoom(16);
                    chain.enqueue([&] {
                        std::this_thread::sleep_for(50us);
                        ++ran;
                        return false;
                    });
                    std::int64_t seen = chain.pending();
                    std::int64_t previous = maxPending.load();
                    while (seen > previous && !maxPending.compare_exchange_weak(previous, seen)) {
                    }
                }
            });
    }
    EXPECT_EQ(chain.awaitTail(), false);
    EXPECT_EQ(ran, kProducers * 50);
    // Waiting and enqueueing are two steps, so each producer may add one beyond the limit.
    EXPECT_LE(maxPending.load(), 16 + kProducers - 1);
    EXPECT_EQ(chain.pending(), 0);
}

// Asks the chain something when destroyed, from another thread, and notes whether the
// answer came within a second (it cannot while the chain's lock is held across the call).
struct CallsBackWhenDestroyed {
    VerificationChain* chain;
    std::atomic<int>* answered;
    ~CallsBackWhenDestroyed() {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> asked = done->get_future();
        std::thread([chain = chain, done] {
            (void)chain->pending();
            done->set_value();
        }).detach();
        if (asked.wait_for(1s) == std::future_status::ready) ++*answered;
    }
};

TEST(VerificationChain, SkippedOperationIsDestroyedOutsideTheChainsLock) {
    std::atomic<int> answered{0};
    {
        VerificationChain chain;
        chain.enqueue([] { return true; });  // stops the chain
        auto probe = std::make_shared<CallsBackWhenDestroyed>(&chain, &answered);
        chain.enqueue([probe = std::move(probe)] { return false; });  // skipped; the chain holds the last reference
        EXPECT_EQ(chain.awaitTail(), std::optional<bool>(true));
    }
    EXPECT_EQ(answered.load(), 1) << "the skipped operation's capture could not call back";
}

TEST(VerificationChain, DestructionWaitsForEnqueuedOperations) {
    std::atomic<int> ran = 0;
    {
        VerificationChain chain;
        for (int i = 0; i < 3; ++i)
            chain.enqueue([&] {
                std::this_thread::sleep_for(2ms);
                ++ran;
                return false;
            });
    }
    EXPECT_EQ(ran, 3);
}

TEST(BurstFailure, KeepsTheFirstError) {
    BurstFailure burst;
    EXPECT_FALSE(burst.error());
    EXPECT_TRUE(burst.record(std::make_exception_ptr(std::runtime_error("A"))));
    EXPECT_FALSE(burst.record(std::make_exception_ptr(std::runtime_error("B"))));
    EXPECT_FALSE(burst.record(nullptr));
    try {
        std::rethrow_exception(burst.error());
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "A");
    }
}

TEST(BurstFailure, ConcurrentWritersKeepExactlyOne) {
    BurstFailure burst;
    std::atomic<int> stored = 0;
    {
        std::vector<std::jthread> writers;
        for (int i = 0; i < 8; ++i)
            writers.emplace_back([&, i] {
                if (burst.record(std::make_exception_ptr(std::runtime_error(std::to_string(i))))) ++stored;
            });
    }
    EXPECT_EQ(stored, 1);
    EXPECT_TRUE(burst.error());
}

TEST(DeferredVerificationOutcome, EqualWhenSameCaseAndPayload) {
    using O = DeferredVerificationOutcome;
    EXPECT_EQ(O::verified("/a/b.mov"), O::verified("/a/b.mov"));
    EXPECT_NE(O::verified("/a/b.mov"), O::verified("/a/c.mov"));
    EXPECT_EQ(O::retryRequired("x"), O::retryRequired("x"));
    EXPECT_NE(O::retryRequired("x"), O::blocked("x"));
    EXPECT_NE(O::blocked("x"), O::blocked("y"));
    EXPECT_EQ(O::blocked("disk").kind(), O::Kind::blocked);
    EXPECT_EQ(O::blocked("disk").reason(), "disk");
    EXPECT_EQ(O::verified("/f").finalURL(), std::filesystem::path("/f"));
}

}  // namespace
}  // namespace vandrel
