/*
 * Tests the real SystemClock and the hand-driven ManualClock through the same calls: now,
 * monotonicNow, continuousNow and the two sleeps. Real time can't be predicted, so the SystemClock
 * tests check bounds and order, while the ManualClock tests compare exact values. Where a sleep
 * has to be stopped or released from outside, it runs on a std::async thread; the test acts on the
 * stop source or the clock, waits on the future with a limit, then calls get(), which rethrows
 * CancelledError. For a blocking ManualClock sleep the order matters: the sleeper must be
 * registered before time is advanced.
 */
#include "support/Clock.h"

#include <atomic>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/Cancel.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

// ---- SystemClock ------------------------------------------------------------------------

TEST(SystemClock, ReadsTheRealClocks) {
    SystemClock clock;
    // The reading under test is bracketed by two direct readings converted by the same
    // toSystemTime, so any loss of precision affects all three alike. LE rather than LT allows
    // them to fall on the same tick.
    const SystemTime before = toSystemTime(std::chrono::system_clock::now());
    const SystemTime now = clock.now();
    const SystemTime after = toSystemTime(std::chrono::system_clock::now());
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);

    const Duration m1 = clock.monotonicNow();
    const Duration c1 = clock.continuousNow();
    const Duration m2 = clock.monotonicNow();
    EXPECT_LE(m1, m2);
    EXPECT_GT(m1, Duration::zero());
    // Boot time counts everything monotonic time counts, plus suspend.
    EXPECT_GE(clock.continuousNow(), c1);
    // c1 was read after m1, so it should not be smaller; the millisecond absorbs a slight
    // disagreement between the two underlying clocks.
    EXPECT_GE(c1 + 1ms, m1);
}

// The two sleeps of the real clock: the monotonic one and the one that counts suspend.
using SleepFunction = void (SystemClock::*)(Duration, std::stop_token);
// Member pointers let each test below run the same checks on both sleeps; the name goes to
// SCOPED_TRACE so that a failure tells which one broke.
const std::vector<std::pair<const char*, SleepFunction>> kSystemSleeps{
    {"sleepFor", &SystemClock::sleepFor},
    {"sleepContinuousFor", &SystemClock::sleepContinuousFor},
};

TEST(SystemClock, SleepsForTheDuration) {
    SystemClock clock;
    for (const auto& [name, sleep] : kSystemSleeps) {
        SCOPED_TRACE(name);
        const Duration monotonicStart = clock.monotonicNow();
        const Duration continuousStart = clock.continuousNow();
        (clock.*sleep)(30ms, {});
        // Only a lower bound is checked, because a busy machine may wake the thread late. The
        // start was read before the sleep, so the span covers all of it.
        EXPECT_GE(clock.monotonicNow() - monotonicStart, 30ms);
        EXPECT_GE(clock.continuousNow() - continuousStart, 30ms);
    }
}

TEST(SystemClock, ZeroAndNegativeSleepsReturnAtOnceUnlessStopped) {
    SystemClock clock;
    for (const auto& [name, sleep] : kSystemSleeps) {
        SCOPED_TRACE(name);
        const Duration start = clock.monotonicNow();
        (clock.*sleep)(0ms, {});
        (clock.*sleep)(-5s, {});
        // A sleep that took -5s as its magnitude would overrun this bound.
        EXPECT_LT(clock.monotonicNow() - start, 1s);

        std::stop_source stopped;
        stopped.request_stop();
        // The token is stopped beforehand, so the sleep has to look at it even when there is
        // nothing to wait for. The 1h case would hang the test if the stop were noticed only after
        // the wait.
        EXPECT_THROW((clock.*sleep)(0ms, stopped.get_token()), CancelledError);
        EXPECT_THROW((clock.*sleep)(-1ms, stopped.get_token()), CancelledError);
        EXPECT_THROW((clock.*sleep)(1h, stopped.get_token()), CancelledError);
    }
}

TEST(SystemClock, CancelledSleepReturnsPromptly) {
    SystemClock clock;
    for (const auto& [name, sleep] : kSystemSleeps) {
        SCOPED_TRACE(name);
        std::stop_source source;
        const Duration start = clock.monotonicNow();
        // The init-capture copies the member pointer out of the structured binding. The clock and
        // source are captured by reference, which holds because sleeper is declared last and a
        // std::async future waits for its task on destruction.
        auto sleeper = std::async(std::launch::async, [&, sleep = sleep] { (clock.*sleep)(60s, source.get_token()); });
        // Lets the thread enter its sleep first. If it is slower than that, the outcome is the
        // same, since an already stopped token throws too.
        std::this_thread::sleep_for(50ms);
        source.request_stop();
        ASSERT_EQ(sleeper.wait_for(5s), std::future_status::ready);
        EXPECT_THROW(sleeper.get(), CancelledError);
        EXPECT_LT(clock.monotonicNow() - start, 5s);
    }
}

TEST(SystemClock, HugeSleepIsStillCancellable) {
    SystemClock clock;
    for (const auto& [name, sleep] : kSystemSleeps) {
        SCOPED_TRACE(name);
        std::stop_source source;
        // Adding Duration::max() to a positive clock reading overflows a signed count, so a
        // deadline computed that way could lie in the past and the sleep would end without
        // throwing.
        auto sleeper =
            std::async(std::launch::async, [&, sleep = sleep] { (clock.*sleep)(Duration::max(), source.get_token()); });
        std::this_thread::sleep_for(20ms);
        source.request_stop();
        ASSERT_EQ(sleeper.wait_for(5s), std::future_status::ready);
        EXPECT_THROW(sleeper.get(), CancelledError);
    }
}

TEST(SystemClock, SystemIsOneSharedInstance) {
    EXPECT_EQ(Clock::system(), Clock::system());
    EXPECT_NE(dynamic_cast<SystemClock*>(Clock::system().get()), nullptr);
}

// ---- ManualClock -------------------------------------------------------------------------

TEST(ManualClock, StartsWhereToldAndMovesOnlyWhenAdvanced) {
    ManualClock defaulted;
    // A clock built without a start stands at a fixed moment, not the present, so results don't
    // depend on the day of the run.
    EXPECT_EQ(secondsSince1970(defaulted.now()), 1'800'000'000.0);

    const SystemTime start = fromSecondsSince2001(100.0);
    ManualClock clock(start);
    EXPECT_EQ(clock.now(), start);
    EXPECT_EQ(clock.monotonicNow(), Duration::zero());
    clock.advance(1500ms);
    EXPECT_EQ(clock.now(), start + 1500ms);
    EXPECT_EQ(clock.monotonicNow(), 1500ms);
    EXPECT_EQ(clock.continuousNow(), 1500ms);
    clock.advance(-1s);  // time never goes back
    EXPECT_EQ(clock.monotonicNow(), 1500ms);
}

TEST(ManualClock, SubMicrosecondStepsAddUpOnTheWallClock) {
    ManualClock clock(SystemTime{});
    // If each step were cut to whole microseconds by itself, four steps would add 0. The remainder
    // has to be carried, so that 4 × 250ns shows as 1us.
    for (int i = 0; i < 4; ++i) clock.advance(250ns);
    EXPECT_EQ(clock.now(), SystemTime{} + 1us);
}

TEST(ManualClock, SetNowMovesWallTimeOnly) {
    ManualClock clock;
    clock.advance(2s);
    clock.setNow(kReferenceDate);
    EXPECT_EQ(clock.now(), kReferenceDate);
    EXPECT_EQ(clock.monotonicNow(), 2s);
    // The next advance builds on the wall time just set, while monotonic time carries on from 2s
    // to 5s.
    clock.advance(3s);
    EXPECT_EQ(clock.now(), kReferenceDate + 3s);
    EXPECT_EQ(clock.monotonicNow(), 5s);
}

TEST(ManualClock, NonBlockingSleepAdvancesAtOnceAndCounts) {
    ManualClock clock(kReferenceDate);
    // Without blocking, the calling thread moves time itself. The zero and negative sleeps add
    // nothing but are counted, hence 10s and three sleeps.
    clock.sleepFor(10s);
    clock.sleepFor(0s);
    clock.sleepFor(-3s);
    EXPECT_EQ(clock.now(), kReferenceDate + 10s);
    EXPECT_EQ(clock.monotonicNow(), 10s);
    EXPECT_EQ(clock.sleepCount(), 3);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(clock.sleepFor(5s, stopped.get_token()), CancelledError);
    EXPECT_EQ(clock.monotonicNow(), 10s);  // a cancelled sleep does not move time
    EXPECT_EQ(clock.sleepCount(), 4);
}

// Turns blocking sleeps on, so a sleeper waits until the test thread advances the clock, stops it
// or switches blocking off.
class ManualClockBlocking : public ::testing::Test {
protected:
    void SetUp() override { clock.setBlockingSleeps(true); }

    // Starts a sleep on another thread and waits until it is registered.
    std::future<void> startSleep(Duration d, std::stop_token stop = {}) {
        // Read before the launch: taken afterwards, it could already include the new sleep and the
        // loop would never end. Sleeps must be started one at a time for this count to identify
        // them.
        const int before = clock.sleepCount();
        // d and stop are copied because this function returns while the task is still running.
        auto f = std::async(std::launch::async, [this, d, stop] { clock.sleepFor(d, stop); });
        while (clock.sleepCount() == before) std::this_thread::sleep_for(1ms);
        return f;
    }

    ManualClock clock;
};

TEST_F(ManualClockBlocking, SleepWakesWhenAdvancedFarEnough) {
    auto sleeper = startSleep(10s);
    EXPECT_EQ(sleeper.wait_for(50ms), std::future_status::timeout);
    // Leaves the sleeper 4s short of its 10s. The next advance lands exactly on the target, which
    // must be enough to wake it.
    clock.advance(6s);
    EXPECT_EQ(sleeper.wait_for(50ms), std::future_status::timeout);
    clock.advance(4s);
    ASSERT_EQ(sleeper.wait_for(5s), std::future_status::ready);
    sleeper.get();
    EXPECT_EQ(clock.monotonicNow(), 10s);  // the sleeper itself did not move time
}

// The continuous sleep is the same sleep here: it moves every clock and counts.
TEST(ManualClock, ContinuousSleepMovesEveryClock) {
    ManualClock clock(kReferenceDate);
    clock.sleepContinuousFor(2500ms);
    EXPECT_EQ(clock.continuousNow(), 2500ms);
    EXPECT_EQ(clock.monotonicNow(), 2500ms);
    EXPECT_EQ(clock.now(), kReferenceDate + 2500ms);
    EXPECT_EQ(clock.sleepCount(), 1);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(clock.sleepContinuousFor(1s, stopped.get_token()), CancelledError);
    EXPECT_EQ(clock.continuousNow(), 2500ms);

    clock.setBlockingSleeps(true);
    std::stop_source source;
    // Two sleeps are already counted, the finished one and the cancelled one, so a count of 3
    // means this one is registered. Advancing sooner could let it set its target from the later
    // time and never wake.
    auto sleeper = std::async(std::launch::async, [&] { clock.sleepContinuousFor(10s, source.get_token()); });
    while (clock.sleepCount() < 3) std::this_thread::sleep_for(1ms);
    clock.advance(10s);
    ASSERT_EQ(sleeper.wait_for(5s), std::future_status::ready);
    sleeper.get();
    EXPECT_EQ(clock.continuousNow(), 12500ms);
}

TEST_F(ManualClockBlocking, StopCancelsTheSleep) {
    std::stop_source source;
    auto sleeper = startSleep(10s, source.get_token());
    EXPECT_EQ(sleeper.wait_for(20ms), std::future_status::timeout);
    source.request_stop();
    ASSERT_EQ(sleeper.wait_for(5s), std::future_status::ready);
    EXPECT_THROW(sleeper.get(), CancelledError);
}

TEST_F(ManualClockBlocking, SwitchingBlockingOffReleasesSleepers) {
    auto sleeper = startSleep(10s);
    // The test supplies 3s; releasing the sleeper adds the missing 7s, so the clock ends at 10s,
    // not 13s.
    clock.advance(3s);
    clock.setBlockingSleeps(false);
    ASSERT_EQ(sleeper.wait_for(5s), std::future_status::ready);
    sleeper.get();
    EXPECT_EQ(clock.monotonicNow(), 10s);
}

}  // namespace
}  // namespace vandrel
