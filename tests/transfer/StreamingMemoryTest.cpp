// The streaming memory: budget and leases, bounded pipe, block accumulator, adaptive
// capacity under memory pressure. Concurrency cases run real threads.
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StreamingTestSupport.h"
#include "TransferTestSupport.h"
#include "support/MemoryPressure.h"
#include "support/StreamingMemory.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;


// The local string dies on return, so the block has to hold its own copy of the bytes.
ByteBlock blockOf(std::size_t size, char fill = 'x') {
    std::string bytes(size, fill);
    return ByteBlock::copyOf(bytes);
}

// ---- Budget and leases --------------------------------------------------------------------

TEST(StreamingRAMBudgetTest, RoundsSmallRequestsUpToEightMebibytes) {
    struct Case {
        std::int64_t asked, leased;
    };
    // The 8 MiB floor also covers zero and negative requests. Above it the amount is taken
    // exactly, not rounded to a multiple: 8 MiB + 1 stays 8 MiB + 1. The last case takes the whole
    // default budget of 1 GiB.
    for (Case c : {Case{0, 8 * MiB}, Case{-5, 8 * MiB}, Case{1, 8 * MiB}, Case{8 * MiB, 8 * MiB},
                   Case{8 * MiB + 1, 8 * MiB + 1}, Case{GiB, GiB}}) {
        auto budget = StreamingRAMBudget::create();
        auto lease = budget->reserve(c.asked);
        EXPECT_EQ(lease->bytes(), c.leased) << c.asked;
        EXPECT_EQ(budget->usage().reservedBytes, c.leased) << c.asked;
    }
}

TEST(StreamingRAMBudgetTest, ExhaustedBudgetRefusesWithExactText) {
    auto budget = StreamingRAMBudget::create();
    auto all = budget->reserve(GiB);
    try {
        budget->reserve(1);
        FAIL() << "reserve succeeded on a full budget";
    } catch (const StreamingRAMBudgetError& error) {
        EXPECT_EQ(error.kind(), StreamingRAMBudgetError::Kind::exhausted);
        // The error carries the amount after the floor is applied: 1 byte was asked for, 8388608
        // are reported.
        EXPECT_EQ(error.requested(), 8 * MiB);
        EXPECT_EQ(error.reserved(), GiB);
        EXPECT_EQ(error.maximum(), GiB);
        EXPECT_STREQ(error.what(),
                     "Лимит RAM для сетевого pipeline исчерпан: запрошено 8388608, занято 1073741824, лимит "
                     "1073741824 байт.");
    }
    EXPECT_EQ(budget->usage().reservedBytes, GiB);  // nothing reserved by the refusal

    auto empty = StreamingRAMBudget::create();
    // A request above the maximum is refused even by an empty budget; it is not cut down to fit.
    EXPECT_THROW(empty->reserve(GiB + 1), StreamingRAMBudgetError);
    EXPECT_EQ(empty->usage().reservedBytes, 0);
}

TEST(StreamingRAMBudgetTest, LeaseGivesItsBytesBackExactlyOnceAndPeakStays) {
    auto budget = StreamingRAMBudget::create();
    {
        auto a = budget->reserve(100 * MiB);
        auto b = budget->reserve(200 * MiB);
        EXPECT_EQ(budget->usage().reservedBytes, 300 * MiB);
        a->release();
        // If the second release counted, usage would fall to 300 - 100 - 100 = 100 MiB instead of
        // 200.
        a->release();  // no effect
        EXPECT_TRUE(a->isReleased());
        EXPECT_EQ(budget->usage().reservedBytes, 200 * MiB);
        b->release();
    }  // both destroyed after release: nothing more goes back
    EXPECT_EQ(budget->usage().reservedBytes, 0);
    EXPECT_EQ(budget->usage().peakReservedBytes, 300 * MiB);
    {
        // The destructor gives back the bytes of a lease nobody released, so an early exit or an
        // exception cannot leak budget.
        auto c = budget->reserve(10 * MiB);
    }  // destroyed unreleased
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

TEST(StreamingRAMBudgetTest, ConcurrentLeasesAndReleasesBalance) {
    auto budget = StreamingRAMBudget::create();
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                try {
                    // Each thread holds at most one lease at a time, from 16 to 128 MiB, so no
                    // more than 576 MiB are out together.
                    auto lease = budget->reserve((t + 1) * 16 * MiB);
                    // In even rounds the lease is released here, again by the helper thread and
                    // once more by its destructor; only the first may count, or the final balance
                    // would not be 0. The helper is joined at once because it refers to the local
                    // lease.
                    if (i % 2 == 0) lease->release();
                    // Release from another thread as well as from the owner.
                    std::thread([&lease] { lease->release(); }).join();
                } catch (const StreamingRAMBudgetError&) {
                    ++refused;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(budget->usage().reservedBytes, 0);
    EXPECT_LE(budget->usage().peakReservedBytes, GiB);
}

TEST(StreamingRAMBudgetTest, WaitingReservationProceedsWhenRoomAppears) {
    auto budget = StreamingRAMBudget::create();
    auto held = budget->reserve(900 * MiB);
    auto waiter = std::async(std::launch::async, [&] { return budget->reserveWaiting(256 * MiB, {}); });
    // 900 + 256 MiB exceed 1 GiB, so the request has to queue. The count is polled because the
    // async task starts at an unknown moment, and releasing earlier could let it through without
    // waiting.
    ASSERT_TRUE(waitUntil([&] { return budget->waitingCount() == 1; }));
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    held->release();
    auto lease = waiter.get();
    EXPECT_EQ(lease->bytes(), 256 * MiB);
    EXPECT_EQ(budget->usage().reservedBytes, 256 * MiB);
    EXPECT_EQ(budget->waitingCount(), 0u);
}

TEST(StreamingRAMBudgetTest, WaitingReservationsAreServedInOrderOfArrival) {
    auto budget = StreamingRAMBudget::create();
    auto most = budget->reserve(896 * MiB);
    auto rest = budget->reserve(128 * MiB);
    // Sized up front so that each thread writes its own slot and the vector never reallocates. The
    // slots are read only after both joins.
    std::vector<std::unique_ptr<StreamingRAMLease>> leases(2);
    // First a large request, then a small one.
    std::thread large([&] { leases[0] = budget->reserveWaiting(768 * MiB, {}); });
    // The small request starts only once the large one is counted; this fixes the order of arrival
    // that the test depends on.
    ASSERT_TRUE(waitUntil([&] { return budget->waitingCount() == 1; }));
    std::thread small([&] { leases[1] = budget->reserveWaiting(128 * MiB, {}); });
    ASSERT_TRUE(waitUntil([&] { return budget->waitingCount() == 2; }));
    // Room for the small one only: it does not overtake the large one.
    rest->release();
    // Now 128 MiB are free, exactly what the small request needs, while the head of the queue
    // needs 768. The pause gives a wrong overtaking time to show up.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(budget->waitingCount(), 2u);
    EXPECT_EQ(budget->usage().reservedBytes, 896 * MiB);
    // With the whole 1 GiB free, both fit one after the other: 768 + 128 = 896 MiB.
    most->release();
    large.join();
    small.join();
    EXPECT_EQ(budget->usage().reservedBytes, 896 * MiB);
    EXPECT_EQ(leases[0]->bytes(), 768 * MiB);
    EXPECT_EQ(leases[1]->bytes(), 128 * MiB);
}

TEST(StreamingRAMBudgetTest, WaitingReservationEndsOnCancellationAndNeverForAnImpossibleAmount) {
    auto budget = StreamingRAMBudget::create();
    auto held = budget->reserve(GiB);
    std::stop_source stop;
    auto waiter = std::async(std::launch::async, [&] { budget->reserveWaiting(8 * MiB, CancelToken(stop.get_token())); });
    ASSERT_TRUE(waitUntil([&] { return budget->waitingCount() == 1; }));
    stop.request_stop();
    // The cancelled waiter must leave the queue and take no bytes, which the next two checks
    // confirm.
    EXPECT_THROW(waiter.get(), CancelledError);
    EXPECT_EQ(budget->waitingCount(), 0u);
    EXPECT_EQ(budget->usage().reservedBytes, GiB);

    // The budget is emptied first, so the refusal below can only come from the amount itself.
    // Queueing instead would hang the test, since nothing cancels that call.
    held->release();
    EXPECT_THROW(budget->reserveWaiting(GiB + 1, {}), StreamingRAMBudgetError);  // can never fit: no wait
}

TEST(StreamingRAMBudgetTest, CancelledHeadWaiterLetsTheOneBehindItIn) {
    // The head asks for more than there is; the one behind it would fit but must wait its
    // turn. When the head gives up, the one behind it is served without any other change of
    // the budget. (Several rounds: the cancellation's own wake-up may come too early.)
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto budget = StreamingRAMBudget::create(GiB);
        // This leaves 256 MiB free: too little for the head's 512, enough for the 128 behind it.
        // Since held is kept for the whole round, no release can wake the second waiter by chance.
        auto held = budget->reserve(768 * MiB);
        std::stop_source headStop, behindStop;
        auto head = std::async(std::launch::async,
                               [&] { return budget->reserveWaiting(512 * MiB, CancelToken(headStop.get_token())); });
        while (budget->waitingCount() < 1) std::this_thread::sleep_for(1ms);
        auto behind = std::async(std::launch::async,
                                 [&] { return budget->reserveWaiting(128 * MiB, CancelToken(behindStop.get_token())); });
        while (budget->waitingCount() < 2) std::this_thread::sleep_for(1ms);

        headStop.request_stop();
        EXPECT_THROW(head.get(), CancelledError);
        const bool served = behind.wait_for(5s) == std::future_status::ready;
        // The waiter is stopped before the assertion can leave the test, because the destructor of
        // a std::async future blocks until its task ends and would otherwise hang.
        if (!served) behindStop.request_stop();
        ASSERT_TRUE(served) << "the waiter behind a cancelled head was not woken";
        EXPECT_EQ(behind.get()->bytes(), 128 * MiB);
        EXPECT_EQ(budget->waitingCount(), 0u);
    }
}

TEST(StreamingRAMBudgetTest, OpeningTurnIsExclusiveAndCancellable) {
    auto budget = StreamingRAMBudget::create();
    auto turn = budget->takeOpeningTurn({});
    std::atomic<bool> second{false};
    std::thread other([&] {
        auto mine = budget->takeOpeningTurn({});
        second = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(second.load());
    std::stop_source stop;
    // The stop request may come before or after this call begins to wait. Both must end in
    // CancelledError, as turn is still held and cannot be granted.
    auto cancelled = std::async(std::launch::async, [&] { budget->takeOpeningTurn(CancelToken(stop.get_token())); });
    stop.request_stop();
    EXPECT_THROW(cancelled.get(), CancelledError);
    // Must come before the join: the other thread cannot finish until the turn is given back.
    turn.release();
    other.join();
    EXPECT_TRUE(second.load());
}

// ---- Pipe ---------------------------------------------------------------------------------

TEST(BoundedDataPipeTest, CapacityIsAtLeastEightMebibytes) {
    EXPECT_EQ(BoundedDataPipe(1).maximumBytes(), 8 * MiB);
    EXPECT_EQ(BoundedDataPipe(0).maximumBytes(), 8 * MiB);
    EXPECT_EQ(BoundedDataPipe(128 * MiB).maximumBytes(), 128 * MiB);
}

TEST(BoundedDataPipeTest, FullPipeBlocksTheProducerUntilTheConsumerTakesABlock) {
    BoundedDataPipe pipe(8 * MiB);
    // Fills the pipe to the last byte, so even the 1-byte block that follows has to wait.
    pipe.send(blockOf(8 * MiB));
    EXPECT_EQ(pipe.queuedBytes(), 8 * MiB);
    std::atomic<bool> sent{false};
    std::thread producer([&] {
        pipe.send(blockOf(1, 'y'));
        sent = true;
    });
    ASSERT_TRUE(waitUntil([&] { return pipe.hasBlockedProducer(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(sent.load());
    auto first = pipe.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), static_cast<std::size_t>(8 * MiB));
    producer.join();
    EXPECT_TRUE(sent.load());
    auto second = pipe.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->view(), "y");
    // The peak would be 8 MiB + 1 if the blocked block had been queued before the first was taken.
    EXPECT_EQ(pipe.peakBytes(), 8 * MiB);
}

TEST(BoundedDataPipeTest, WaitingConsumerReceivesTheBlockDirectly) {
    BoundedDataPipe pipe(8 * MiB);
    auto consumer = std::async(std::launch::async, [&] { return pipe.next(); });
    // Without this wait the block could be queued before the consumer arrives, and the peak would
    // then be 3 rather than 0.
    ASSERT_TRUE(waitUntil([&] { return pipe.hasWaitingConsumer(); }));
    pipe.send(blockOf(3, 'z'));
    auto block = consumer.get();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->view(), "zzz");
    EXPECT_EQ(pipe.queuedBytes(), 0);
    EXPECT_EQ(pipe.peakBytes(), 0);
}

TEST(BoundedDataPipeTest, BlockLargerThanTheCapacityReachesAWaitingConsumer) {
    BoundedDataPipe pipe(8 * MiB);
    auto consumer = std::async(std::launch::async, [&] { return pipe.next(); });
    // Which thread comes first is left open, and both orders must work. A send that waited for 9
    // MiB of room in an 8 MiB pipe would never return.
    std::thread producer([&] { pipe.send(blockOf(9 * MiB)); });
    auto block = consumer.get();
    producer.join();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), static_cast<std::size_t>(9 * MiB));
}

TEST(BoundedDataPipeTest, FinishEndsTheDataAfterQueuedBlocksAndRefusesNewOnes) {
    BoundedDataPipe pipe(8 * MiB);
    pipe.send(blockOf(1, 'a'));
    pipe.finish();
    EXPECT_NO_THROW(pipe.send(ByteBlock()));        // empty: ignored whatever the state
    // Data sent after finish is refused with an error rather than dropped silently, while the
    // block queued earlier can still be read.
    EXPECT_THROW(pipe.send(blockOf(1)), CancelledError);
    EXPECT_EQ(pipe.next()->view(), "a");
    EXPECT_FALSE(pipe.next().has_value());
    EXPECT_FALSE(pipe.next().has_value());  // every later call

    BoundedDataPipe waiting(8 * MiB);
    auto consumer = std::async(std::launch::async, [&] { return waiting.next(); });
    ASSERT_TRUE(waitUntil([&] { return waiting.hasWaitingConsumer(); }));
    // finish also has to wake a consumer that is already waiting; it gets the empty result, not an
    // error.
    waiting.finish();
    EXPECT_FALSE(consumer.get().has_value());
}

TEST(BoundedDataPipeTest, FailDeliversQueuedBlocksBeforeTheErrorAndWakesProducers) {
    BoundedDataPipe pipe(8 * MiB);
    pipe.send(blockOf(4 * MiB, 'a'));
    pipe.send(blockOf(4 * MiB, 'b'));
    std::promise<void> producerDone;
    std::thread producer([&] {
        // The producer handles the error itself, because an exception that leaves a std::thread
        // function ends the process.
        try {
            pipe.send(blockOf(1));
        } catch (const std::runtime_error& error) {
            // Woken by the first fail or, if it ran later, seeing the second.
            EXPECT_TRUE(std::string(error.what()) == "first" || std::string(error.what()) == "second");
            producerDone.set_value();
            return;
        }
        ADD_FAILURE() << "blocked send returned normally after fail";
        producerDone.set_value();
    });
    ASSERT_TRUE(waitUntil([&] { return pipe.hasBlockedProducer(); }));
    pipe.fail(std::make_exception_ptr(std::runtime_error("first")));
    pipe.fail(std::make_exception_ptr(std::runtime_error("second")));  // replaces the first
    producerDone.get_future().get();
    producer.join();

    // fail does not discard what is queued: both 4 MiB blocks come out in order before the error
    // is raised.
    EXPECT_EQ(pipe.next()->view().front(), 'a');
    EXPECT_EQ(pipe.next()->view().front(), 'b');
    // Asked twice because the error stays in place: reading it once does not clear it.
    for (int i = 0; i < 2; ++i) {
        try {
            pipe.next();
            ADD_FAILURE() << "no error after the queued blocks";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "second");
        }
    }
    EXPECT_THROW(pipe.send(blockOf(1)), std::runtime_error);
}

TEST(BoundedDataPipeTest, WaitingConsumerIsWokenByFailAndByCancellation) {
    BoundedDataPipe pipe(8 * MiB);
    auto consumer = std::async(std::launch::async, [&] { return pipe.next(); });
    ASSERT_TRUE(waitUntil([&] { return pipe.hasWaitingConsumer(); }));
    pipe.fail(std::make_exception_ptr(std::runtime_error("gone")));
    EXPECT_THROW(consumer.get(), std::runtime_error);

    BoundedDataPipe idle(8 * MiB);
    std::stop_source stop;
    auto cancelled = std::async(std::launch::async, [&] { return idle.next(CancelToken(stop.get_token())); });
    ASSERT_TRUE(waitUntil([&] { return idle.hasWaitingConsumer(); }));
    stop.request_stop();
    EXPECT_THROW(cancelled.get(), CancelledError);
    // A cancelled consumer must be removed from the pipe, or a later send could hand its block to
    // a reader that has gone.
    EXPECT_FALSE(idle.hasWaitingConsumer());
}

TEST(BoundedDataPipeTest, RaisedCapacityWakesABlockedProducer) {
    BoundedDataPipe pipe(8 * MiB);
    pipe.send(blockOf(8 * MiB));
    std::thread producer([&] { pipe.send(blockOf(4 * MiB)); });
    ASSERT_TRUE(waitUntil([&] { return pipe.hasBlockedProducer(); }));
    // No consumer runs here, so the raise itself must wake the producer: 8 + 4 = 12 MiB fit into
    // 16.
    pipe.setMaximumBytes(16 * MiB);
    producer.join();
    EXPECT_EQ(pipe.queuedBytes(), 12 * MiB);
}

TEST(BoundedDataPipeTest, ProducerAndConsumerMoveEveryByteInOrder) {
    BoundedDataPipe pipe(8 * MiB);
    constexpr int kBlocks = 300;
    std::thread producer([&] {
        for (int i = 0; i < kBlocks; ++i) {
            // Size and first byte both carry the index, so a lost or swapped block shows at once.
            // The byte wraps after 256 blocks, and the reader applies the same cast. Together the
            // blocks come to about 18.8 MiB, more than the pipe can hold at once.
            std::string bytes(64 * 1024 + i, static_cast<char>(i));
            pipe.send(ByteBlock::copyOf(bytes));
        }
        pipe.finish();
    });
    int seen = 0;
    while (auto block = pipe.next()) {
        ASSERT_EQ(block->size(), static_cast<std::size_t>(64 * 1024 + seen));
        ASSERT_EQ(block->view().front(), static_cast<char>(seen));
        ++seen;
        EXPECT_LE(pipe.queuedBytes(), 8 * MiB);
    }
    producer.join();
    EXPECT_EQ(seen, kBlocks);
    EXPECT_LE(pipe.peakBytes(), 8 * MiB);
}

// ---- Accumulator --------------------------------------------------------------------------

TEST(CompactStreamingBlockAccumulatorTest, RegroupsPiecesIntoWholeBlocksAndKeepsTheTail) {
    BoundedDataPipe pipe(64 * MiB);
    CompactStreamingBlockAccumulator accumulator(4 * MiB);
    std::string oneMiB(MiB, 'a');
    accumulator.append(oneMiB.data(), oneMiB.size(), pipe);
    accumulator.append(oneMiB.data(), oneMiB.size(), pipe);
    EXPECT_EQ(pipe.queuedBytes(), 0);
    std::string fiveMiB(5 * MiB, 'b');
    accumulator.append(fiveMiB.data(), fiveMiB.size(), pipe);
    // 2 MiB were waiting and 5 arrive: 7 MiB make one block of 4 and a tail of 3.
    EXPECT_EQ(pipe.queuedBytes(), 4 * MiB);
    EXPECT_EQ(accumulator.tailBytes(), static_cast<std::size_t>(3 * MiB));
    EXPECT_EQ(accumulator.peakTailBytes(), static_cast<std::size_t>(3 * MiB));
    auto block = pipe.next();
    EXPECT_EQ(block->size(), static_cast<std::size_t>(4 * MiB));
    // The block spans two appends: the 2 MiB held back come first, then the first 2 MiB of the new
    // piece.
    EXPECT_EQ(block->view().substr(0, 2 * MiB), std::string(2 * MiB, 'a'));
    EXPECT_EQ(block->view().substr(2 * MiB), std::string(2 * MiB, 'b'));
    ByteBlock tail = accumulator.takeTail();
    EXPECT_EQ(tail.size(), static_cast<std::size_t>(3 * MiB));
    // The tail must not keep the room of a full 4 MiB block behind its 3 MiB of data.
    EXPECT_EQ(tail.capacity(), tail.size());  // compact
    EXPECT_EQ(accumulator.tailBytes(), 0u);
}

TEST(CompactStreamingBlockAccumulatorTest, ExactBlockIsSentWithoutCopying) {
    BoundedDataPipe pipe(64 * MiB);
    CompactStreamingBlockAccumulator accumulator(MiB);
    ByteBlock exact = blockOf(MiB);
    // The address is kept only for comparison after the move: the same pointer at the far end
    // proves that the bytes were not copied.
    const char* storage = exact.data();
    accumulator.append(std::move(exact), pipe);
    auto sent = pipe.next();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->data(), storage);
    EXPECT_EQ(accumulator.tailBytes(), 0u);
}

TEST(CompactStreamingBlockAccumulatorTest, AnyChunkingGivesTheSameBlocks) {
    // This is 48 blocks of 65536 bytes plus 12345, so every round has a short last block to check.
    std::string data(3 * MiB + 12345, '\0');
    fillPattern(data.data(), 0, data.size());
    // The fixed seed makes the piece sizes the same on every run, so a failure can be repeated.
    std::mt19937 random(42);
    for (int round = 0; round < 5; ++round) {
        // The pipe can hold all the data, which matters because one thread fills it completely
        // before reading.
        BoundedDataPipe pipe(64 * MiB);
        CompactStreamingBlockAccumulator accumulator(65536);
        std::size_t at = 0;
        while (at < data.size()) {
            // Pieces run from 1 to 200000 bytes, so some do not fill a block and others yield
            // several in one append.
            std::size_t piece = std::min<std::size_t>(data.size() - at, random() % 200000 + 1);
            accumulator.append(data.data() + at, piece, pipe);
            ASSERT_LT(accumulator.tailBytes(), 65536u);
            at += piece;
        }
        // append sends whole blocks only. The remainder must be taken out and sent before finish,
        // after which the pipe refuses data.
        pipe.send(accumulator.takeTail());
        pipe.finish();
        std::string joined;
        std::vector<std::size_t> sizes;
        while (auto block = pipe.next()) {
            sizes.push_back(block->size());
            joined += block->view();
        }
        EXPECT_EQ(joined, data);
        ASSERT_FALSE(sizes.empty());
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 65536u);
        EXPECT_EQ(sizes.back(), data.size() % 65536);
    }
}

TEST(CompactStreamingBlockAccumulatorTest, SendErrorEndsTheAppend) {
    BoundedDataPipe pipe(8 * MiB);
    pipe.fail(std::make_exception_ptr(std::runtime_error("pipe closed")));
    CompactStreamingBlockAccumulator accumulator(65536);
    // The input has to exceed one block: 200000 bytes make three full blocks, so append must send
    // and meets the error. A shorter piece would merely be kept as the tail.
    std::string bytes(200000, 'q');
    EXPECT_THROW(accumulator.append(bytes.data(), bytes.size(), pipe), std::runtime_error);
}

// ---- Memory pressure ----------------------------------------------------------------------

TEST(AdaptiveBufferControllerTest, PressureNeverRaisesAPipeAboveItsNormalCapacity) {
    struct Case {
        std::int64_t normal;
        MemoryPressureLevel level;
        std::int64_t expected;
    };
    using L = MemoryPressureLevel;
    // The cases fit a ceiling of 256 MiB at warning and 128 MiB at critical, applied only when the
    // normal capacity is higher, with the pipe's 8 MiB floor below. So 512 MiB falls to 256 or
    // 128, while 128 MiB stays as it is.
    for (Case c : {
             Case{128 * MiB, L::warning, 128 * MiB},  // never doubled beyond the lease
             Case{128 * MiB, L::critical, 128 * MiB},
             Case{256 * MiB, L::warning, 256 * MiB},
             Case{256 * MiB, L::critical, 128 * MiB},
             Case{512 * MiB, L::warning, 256 * MiB},
             Case{512 * MiB, L::critical, 128 * MiB},
             Case{512 * MiB, L::normal, 512 * MiB},
             Case{1, L::normal, 8 * MiB},
             Case{1, L::warning, 8 * MiB},
         }) {
        EXPECT_EQ(AdaptiveBufferController::capacityFor(c.level, c.normal), c.expected)
            << c.normal << " " << rawValue(c.level);
    }
}

TEST(AdaptiveBufferControllerTest, InjectedEventsChangeThePipeAndStopWithTheController) {
    auto source = std::make_shared<ManualMemoryPressureSource>();
    auto pipe = std::make_shared<BoundedDataPipe>(512 * MiB);
    {
        AdaptiveBufferController controller(pipe, 512 * MiB, source);
        EXPECT_EQ(source->subscriberCount(), 1u);
        // The handler runs before send returns, so the new capacity can be checked without
        // waiting.
        source->send(MemoryPressureLevel::warning);
        EXPECT_EQ(pipe->maximumBytes(), 256 * MiB);
        source->send(MemoryPressureLevel::critical);
        EXPECT_EQ(pipe->maximumBytes(), 128 * MiB);
        source->send(MemoryPressureLevel::normal);
        EXPECT_EQ(pipe->maximumBytes(), 512 * MiB);
        // Leaves the pipe lowered when the controller is destroyed. Destruction ends the
        // subscription but does not restore the capacity, so the pipe is still at 128 MiB below.
        source->send(MemoryPressureLevel::critical);
    }
    EXPECT_EQ(source->subscriberCount(), 0u);
    source->send(MemoryPressureLevel::normal);
    EXPECT_EQ(pipe->maximumBytes(), 128 * MiB);  // no controller, no change
}

TEST(AdaptiveBufferControllerTest, LoweredCapacityHoldsProducersUntilTheConsumerDrains) {
    auto source = std::make_shared<ManualMemoryPressureSource>();
    auto pipe = std::make_shared<BoundedDataPipe>(256 * MiB);
    AdaptiveBufferController controller(pipe, 256 * MiB, source);
    for (int i = 0; i < 20; ++i) pipe->send(blockOf(8 * MiB));  // 160 MiB queued
    // Lowering the limit drops nothing: all 160 MiB stay queued, and only new sends have to wait.
    source->send(MemoryPressureLevel::critical);                 // 128 MiB: below what is queued
    std::thread producer([&] { pipe->send(blockOf(8 * MiB)); });
    ASSERT_TRUE(waitUntil([&] { return pipe->hasBlockedProducer(); }));
    for (int i = 0; i < 4; ++i) pipe->next();  // 128 MiB queued: still no room for 8 more
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(pipe->hasBlockedProducer());
    // 120 + 8 = 128 MiB reaches the limit exactly, which is allowed, so the producer gets through.
    pipe->next();  // 120 MiB
    producer.join();
    EXPECT_EQ(pipe->queuedBytes(), 128 * MiB);
}

TEST(MemoryPressureSourceTest, PressureStallSourceArmsOrStaysSilentAndStopsCleanly) {
    {
        auto missing = std::make_shared<PressureStallMemorySource>(
            PressureStallMemorySource::Options{"/nonexistent/pressure/memory"});
        // Subscribing must work even when the pressure file cannot be opened: the source stays
        // unarmed and keeps reporting the normal level.
        auto subscription = missing->subscribe([](MemoryPressureLevel) {});
        EXPECT_FALSE(missing->isArmed());
        EXPECT_EQ(missing->currentLevel(), MemoryPressureLevel::normal);
    }
    // On this machine's kernel the triggers may be armed; either way the watcher stops
    // when the source goes, and a calm system reports nothing.
    std::atomic<int> events{0};
    auto system = std::make_shared<PressureStallMemorySource>();
    {
        // The inner scope ends the subscription before the source is destroyed. The number of
        // events depends on the machine's load, so it is printed and not checked.
        auto subscription = system->subscribe([&](MemoryPressureLevel) { ++events; });
        std::this_thread::sleep_for(50ms);
    }
    system.reset();
    SUCCEED() << "events seen: " << events.load();
}

TEST(MemoryPressureSourceTest, HandlerMayEndItsOwnSubscription) {
    auto source = std::make_shared<ManualMemoryPressureSource>();
    // Declared before subscribing because the handler refers to it and resets it.
    MemoryPressureSubscription subscription;
    int calls = 0;
    subscription = source->subscribe([&](MemoryPressureLevel) {
        ++calls;
        // This runs while send is still delivering. The source must allow a subscriber to be
        // removed in the middle of that, and the second send must then reach nobody.
        subscription.reset();
    });
    source->send(MemoryPressureLevel::warning);
    source->send(MemoryPressureLevel::critical);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(source->subscriberCount(), 0u);
}

}  // namespace
}  // namespace vandrel::test
