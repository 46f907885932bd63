/*
 * Checks cooperative pausing of a transfer and the pacing of callers through one shared bandwidth
 * schedule. In the pause tests a request is set, the transfer consumes it at its next checkpoint
 * by way of an exception, and resume clears the state. In the limiter tests a booked range pushes
 * the "next available" time forward by its cost, and a caller sleeps until its own slot begins. A
 * manual clock, moved by the limiter's own sleeps, makes those times exact; of the limiter tests
 * only the last paces itself on real time, so it checks lower bounds.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Clock.h"
#include "transfer/GlobalBandwidthLimiter.h"
#include "transfer/TransferControl.h"
#include "transfer/TransferTestSupport.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;
using test::kMiB;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- TransferControl -----------------------------------------------------------------------

TEST(TransferControl, StatesAndTransitions) {
    auto clock = std::make_shared<ManualClock>();
    TransferControl control(clock);
    using S = TransferControlState;
    // The three values are: pause requested, paused, and the time of the stop. Comparing the whole
    // state catches a transition that changes one of them by accident.
    EXPECT_EQ(control.state(), (S{false, false, std::nullopt}));

    // Without a request the pause point changes nothing.
    EXPECT_NO_THROW(control.stopIfPauseRequested());
    EXPECT_EQ(control.state(), (S{false, false, std::nullopt}));
    EXPECT_FALSE(control.holdsWork());

    control.requestPause();
    EXPECT_EQ(control.state(), (S{true, false, std::nullopt}));
    EXPECT_TRUE(control.holdsWork());

    // Time passes between the request and the checkpoint, so the expected timestamp can only be
    // that of the stop, not that of the request.
    clock->advance(5s);
    const SystemTime stoppedAt = clock->now();
    try {
        control.stopIfPauseRequested();
        ADD_FAILURE() << "no pause";
    } catch (const TransferControlError& error) {
        EXPECT_EQ(error, TransferControlError::pausedSafely());
        EXPECT_EQ(error.kind(), TransferControlError::Kind::pausedSafely);
    }
    EXPECT_EQ(control.state(), (S{false, true, stoppedAt}));
    EXPECT_TRUE(control.holdsWork());

    // The request was consumed: a second call returns.
    clock->advance(1s);
    EXPECT_NO_THROW(control.stopIfPauseRequested());
    // The clock has moved on by one second, yet the time of the first stop stays: passing a
    // checkpoint while paused does not stamp it again.
    EXPECT_EQ(control.pausedAt(), stoppedAt);

    control.requestPause();  // while paused
    EXPECT_EQ(control.state(), (S{true, true, stoppedAt}));

    // Resume is tried from three states. The first pass starts from paused with a new request, the
    // second from an already clean state, and the request made at the end of the second pass
    // leaves the call after the loop a pending request without a pause.
    for (bool requested : {false, true}) {
        control.resume();
        EXPECT_EQ(control.state(), (S{false, false, std::nullopt}));
        if (requested) control.requestPause();
    }
    control.resume();
    EXPECT_FALSE(control.pauseRequested());
    EXPECT_FALSE(control.paused());
}

// A request made while a "range" is in flight is seen at the next checkpoint, exactly once.
// The transfer resumes before it counts the pause: a request made after the count is never
// cleared by that resume. The loop ends on a failed wait too, so a failure never hangs.
TEST(TransferControl, RequestFromAnotherThreadIsSeenAtTheNextCheckpoint) {
    TransferControl control;
    std::atomic<int> pauses = 0;
    std::atomic<bool> done = false;
    std::jthread transfer([&] {
        while (!done) {
            try {
                control.stopIfPauseRequested();
            } catch (const TransferControlError&) {
                control.resume();
                ++pauses;
            }
        }
    });
    int seen = 0;
    for (int i = 1; i <= 50; ++i) {
        control.requestPause();
        // The next request waits until the previous one is counted. The request is a flag, not a
        // counter, so two requests before one checkpoint would merge into a single pause and the
        // total would fall short of 50.
        if (!test::waitUntil([&] { return pauses.load() == i; })) break;
        seen = i;
    }
    // Must come before the join: the loop watches only this flag and takes no stop token, so the
    // stop request of the jthread itself would not end it.
    done = true;
    transfer.join();
    EXPECT_EQ(seen, 50);
    EXPECT_EQ(pauses, 50);
}

// ---- GlobalBandwidthLimiter ---------------------------------------------------------------

// The limiter's time from a manual clock: a sleep moves the clock (or, with blocking
// sleeps, waits for it).
class ManualThrottleTiming : public ThrottleTiming {
public:
    explicit ManualThrottleTiming(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
    std::uint64_t nowNanoseconds() override { return static_cast<std::uint64_t>(clock_->monotonicNow().count()); }
    void sleep(std::uint64_t nanoseconds, const CancelToken& cancel) override {
        // Counted before sleeping, because a blocking sleep does not return until it is released,
        // and a test waits for this count to know that a caller has reached its wait.
        ++sleeps;
        clock_->sleepFor(Duration(static_cast<std::int64_t>(nanoseconds)), cancel.stopToken());
    }
    // Atomic since the cancellation test reads it while another thread is inside sleep().
    std::atomic<int> sleeps = 0;

private:
    std::shared_ptr<ManualClock> clock_;
};

// Clock and timing share one time source, so a test can advance the clock and the limiter sees it.
// The clock has to be declared first, because the timing is initialised from it.
struct LimiterFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualThrottleTiming> timing = std::make_shared<ManualThrottleTiming>(clock);
    double seconds() const { return std::chrono::duration<double>(clock->monotonicNow()).count(); }
};

// Runs each limit through the validity function, the constructor and setLimit, which must agree.
// The valid range excludes 0 and includes 10000; no limit at all is valid too. NaN needs its own
// case because every ordered comparison with it is false, so a plain range check could let it
// through.
TEST(GlobalBandwidthLimiter, LimitValidity) {
    struct Case {
        std::optional<double> limit;
        bool valid;
    };
    const Case cases[] = {
        {std::nullopt, true}, {10000.0, true}, {0.5, true}, {25.0, true}, {1e-9, true},
        {0.0, false}, {-1.0, false}, {10000.5, false}, {kInf, false}, {-kInf, false}, {kNaN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit ? std::to_string(*c.limit) : "none");
        EXPECT_EQ(isValidBandwidthLimit(c.limit), c.valid);
        LimiterFixture f;
        if (c.valid) {
            GlobalBandwidthLimiter limiter(c.limit, f.timing);
            EXPECT_EQ(limiter.megabitsPerSecond().has_value(), c.limit.has_value());
        } else {
            EXPECT_THROW(GlobalBandwidthLimiter(c.limit, f.timing), BandwidthLimitError);
        }

        // setLimit: an invalid value leaves limit and schedule as they were.
        GlobalBandwidthLimiter limiter(8.0, f.timing);
        // Books the slot from 0 to 1,048,576,000 ns, which gives setLimit a schedule that it can
        // either restart or leave alone.
        limiter.acquire(kMiB);
        const std::uint64_t schedule = limiter.nextAvailableNanoseconds();
        f.clock->advance(10ms);
        if (c.valid) {
            limiter.setLimit(c.limit);
            EXPECT_EQ(limiter.megabitsPerSecond().has_value(), c.limit.has_value());
            // An accepted limit drops the old booking and restarts the schedule at the current
            // time, 10 ms, even when the new value is "no limit".
            EXPECT_EQ(limiter.nextAvailableNanoseconds(), 10'000'000u);
        } else {
            try {
                limiter.setLimit(c.limit);
                ADD_FAILURE() << "accepted";
            } catch (const BandwidthLimitError& error) {
                EXPECT_EQ(error.kind(), BandwidthLimitError::Kind::invalidMbps);
            }
            EXPECT_EQ(limiter.megabitsPerSecond(), 8.0);
            EXPECT_EQ(limiter.nextAvailableNanoseconds(), schedule);
        }
    }
}

// Cost is bytes * 8 * 1000 / Mbps in nanoseconds, with a megabit of 1,000,000 bits. For 1 MiB at
// 10000 Mbps that is 838,860.8, which becomes 838,861; rounding down would let the pace creep
// above the limit.
TEST(GlobalBandwidthLimiter, CostOfARange) {
    EXPECT_EQ(GlobalBandwidthLimiter::costNanoseconds(kMiB, 8.0), 1'048'576'000u);
    EXPECT_EQ(GlobalBandwidthLimiter::costNanoseconds(kMiB, 10000.0), 838'861u);  // rounded up
    EXPECT_EQ(GlobalBandwidthLimiter::costNanoseconds(1, 1.0), 8'000u);
    // A cost beyond 64 bits saturates instead of wrapping.
    EXPECT_EQ(GlobalBandwidthLimiter::costNanoseconds(kMiB, 1e-12), std::numeric_limits<std::uint64_t>::max());
}

TEST(GlobalBandwidthLimiter, WithoutLimitOrBytesNothingIsBookedOrChecked) {
    LimiterFixture f;
    std::stop_source stop;
    // The token is stopped from the start, so a call that looked at it would throw. That the calls
    // return shows that a missing limit or a byte count of zero or less is handled before the
    // cancellation check.
    stop.request_stop();
    GlobalBandwidthLimiter unlimited(std::nullopt, f.timing);
    EXPECT_NO_THROW(unlimited.acquire(100 * kMiB, stop.get_token()));
    EXPECT_EQ(unlimited.nextAvailableNanoseconds(), 0u);

    GlobalBandwidthLimiter limited(8.0, f.timing);
    EXPECT_NO_THROW(limited.acquire(0, stop.get_token()));
    EXPECT_NO_THROW(limited.acquire(-5, stop.get_token()));
    EXPECT_EQ(limited.nextAvailableNanoseconds(), 0u);
    EXPECT_EQ(f.timing->sleeps, 0);
}

TEST(GlobalBandwidthLimiter, ThreeMebibytesAtEightMegabitsWaitZeroOneAndTwoRanges) {
    LimiterFixture f;
    GlobalBandwidthLimiter limiter(8.0, f.timing);
    std::vector<double> returnedAt;
    for (int i = 0; i < 3; ++i) {
        limiter.acquire(kMiB);
        returnedAt.push_back(f.seconds());
    }
    EXPECT_NEAR(returnedAt[0], 0.0, 1e-9);
    EXPECT_NEAR(returnedAt[1], 1.048576, 1e-9);
    EXPECT_NEAR(returnedAt[2], 2.097152, 1e-9);
    // The schedule holds the end of the third slot, while the third call returned at its start,
    // one range earlier.
    EXPECT_EQ(limiter.nextAvailableNanoseconds(), 3 * 1'048'576'000ULL);
}

TEST(GlobalBandwidthLimiter, IdlePeriodStartsAtOnceAndSetLimitRestartsTheSchedule) {
    LimiterFixture f;
    GlobalBandwidthLimiter limiter(8.0, f.timing);
    limiter.acquire(kMiB);
    f.clock->advance(5s);  // idle longer than the booking
    limiter.acquire(kMiB);
    // The second range began at 5 s, past the end of the first slot at 1.048576 s. Unused time is
    // not saved up: its slot runs from 5 s to 6.048576 s.
    EXPECT_EQ(f.timing->sleeps, 0);

    limiter.acquire(10 * kMiB);  // waits for the previous one, books 10 s ahead
    EXPECT_EQ(f.timing->sleeps, 1);
    limiter.setLimit(16.0);
    // The clock now stands at 6.048576 s while the old schedule reached to about 16.53 s. Without
    // the restart in setLimit the next call would have to sleep.
    const int sleeps = f.timing->sleeps;
    limiter.acquire(kMiB);  // measured from now, not from the old bookings
    EXPECT_EQ(f.timing->sleeps, sleeps);
    EXPECT_EQ(limiter.megabitsPerSecond(), 16.0);
}

TEST(GlobalBandwidthLimiter, PacingStaysWithinTwoPercentOfTheTarget) {
    for (double mbps : {25.0, 100.0, 1000.0}) {
        SCOPED_TRACE(mbps);
        LimiterFixture f;
        GlobalBandwidthLimiter limiter(mbps, f.timing);
        constexpr std::int64_t kTotal = 100 * kMiB;
        constexpr std::int64_t kRange = kMiB;  // ranges shrink to 1 MiB under a limit
        for (std::int64_t sent = 0; sent < kTotal; sent += kRange) limiter.acquire(kRange);
        // The last range finishes when its booked slot ends.
        const double elapsed = static_cast<double>(limiter.nextAvailableNanoseconds()) / 1e9;
        const double megabitsPerSecond = static_cast<double>(kTotal) * 8.0 / 1e6 / elapsed;
        EXPECT_NEAR(megabitsPerSecond / mbps, 1.0, 0.02);
        // And the moment the last range may start leaves room for exactly one more range.
        EXPECT_NEAR(f.seconds(), elapsed - static_cast<double>(kRange) * 8.0 / 1e6 / mbps, 1e-6);
    }
}

TEST(GlobalBandwidthLimiter, CancellationBeforeTheBookingBooksNothing) {
    LimiterFixture f;
    GlobalBandwidthLimiter limiter(8.0, f.timing);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(limiter.acquire(kMiB, stop.get_token()), CancelledError);
    EXPECT_EQ(limiter.nextAvailableNanoseconds(), 0u);
}

TEST(GlobalBandwidthLimiter, CancellationDuringTheWaitKeepsTheBooking) {
    LimiterFixture f;
    f.clock->setBlockingSleeps(true);
    GlobalBandwidthLimiter limiter(8.0, f.timing);
    limiter.acquire(kMiB);  // first: no wait
    std::stop_source stop;
    std::atomic<bool> cancelled = false;
    std::jthread waiter([&] {
        try {
            limiter.acquire(kMiB, stop.get_token());
        } catch (const CancelledError&) {
            cancelled = true;
        }
    });
    // The sleep comes after the booking, so once it is counted the stop request is sure to hit the
    // wait and not the earlier check.
    ASSERT_TRUE(test::waitUntil([&] { return f.timing->sleeps.load() == 1; }));
    stop.request_stop();
    waiter.join();
    EXPECT_TRUE(cancelled);
    // The cancelled range keeps its slot, so the schedule still ends after two ranges and later
    // callers are not moved forward.
    EXPECT_EQ(limiter.nextAvailableNanoseconds(), 2 * 1'048'576'000ULL);
}

// Concurrent callers on the real clock get consecutive, non-overlapping slots.
TEST(GlobalBandwidthLimiter, ConcurrentCallersShareOneSchedule) {
    constexpr double kMbps = 10000.0;
    constexpr std::int64_t kRange = 64 * 1024;  // about 52 µs each
    constexpr int kThreads = 4;
    constexpr int kRanges = 100;
    GlobalBandwidthLimiter limiter(kMbps);
    SystemThrottleTiming timing;
    const std::uint64_t start = timing.nowNanoseconds();
    {
        // Leaving this block destroys the vector, which joins the threads, so the elapsed time is
        // read after all 400 ranges have passed.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kRanges; ++i) limiter.acquire(kRange);
            });
    }
    const std::uint64_t elapsed = timing.nowNanoseconds() - start;
    // One range costs 52,429 ns, so 399 of them give a lower bound of about 20.9 ms. There is no
    // upper bound, as real sleeps may run long.
    const std::uint64_t cost = GlobalBandwidthLimiter::costNanoseconds(kRange, kMbps);
    // Every range but the last waited for the ones booked before it.
    EXPECT_GE(elapsed, (kThreads * kRanges - 1) * cost);
    EXPECT_GE(limiter.nextAvailableNanoseconds(), start + kThreads * kRanges * cost);
}

}  // namespace
}  // namespace vandrel
