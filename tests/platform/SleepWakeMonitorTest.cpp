// Sleep and wake through a stand-in logind on a private system bus: the delay lock held
// while awake, released when the will-sleep handling ends or at its time limit, retaken
// after wake; no logind, no lock and nothing fails.
#include "platform/SleepWakeMonitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/FakeLogind.h"
#include "support/FakeSystemBus.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `condition` holds.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class SleepWakeMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PrivateSystemBus::available())
            GTEST_SKIP() << test::PrivateSystemBus::kDaemon << " is missing (package dbus)";
        bus_ = std::make_unique<test::PrivateSystemBus>(dir_.path());
    }

    test::TempDir dir_;
    std::unique_ptr<test::PrivateSystemBus> bus_;
};

TEST_F(SleepWakeMonitorTest, TheDelayLockIsReleasedWhenTheWorkEndsAndRetakenAfterWake) {
    test::FakeLogind logind(bus_->address());
    std::mutex mutex;
    std::function<void()> pendingDone;
    std::atomic<int> wakes = 0;
    platform::SleepWakeMonitor monitor(
        [&](std::function<void()> done) {
            std::lock_guard lock(mutex);
            pendingDone = std::move(done);
        },
        [&] { ++wakes; }, 60s);
    ASSERT_TRUE(monitor.watching());
    ASSERT_EQ(logind.calls().size(), 1u);
    const auto first = logind.calls()[0];
    EXPECT_EQ(first.what, "sleep");
    EXPECT_EQ(first.who, "Vandrel");
    EXPECT_EQ(first.mode, "delay");
    EXPECT_TRUE(monitor.holdsDelayLock());

    logind.prepareForSleep(true);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return static_cast<bool>(pendingDone);
    }));
    EXPECT_FALSE(test::writerClosed(first.readEnd, 100ms));  // held while the work runs
    {
        std::lock_guard lock(mutex);
        pendingDone();
        pendingDone();  // a second call does nothing
    }
    EXPECT_TRUE(test::writerClosed(first.readEnd));
    EXPECT_FALSE(monitor.holdsDelayLock());

    logind.prepareForSleep(false);
    ASSERT_TRUE(eventually([&] { return wakes == 1; }));
    ASSERT_EQ(logind.calls().size(), 2u);
    EXPECT_TRUE(monitor.holdsDelayLock());
    const int second = logind.calls()[1].readEnd;
    // A `done` of the earlier sleep does not release the new lock.
    {
        std::lock_guard lock(mutex);
        pendingDone();
    }
    EXPECT_FALSE(test::writerClosed(second, 100ms));
}

TEST_F(SleepWakeMonitorTest, AWillSleepThatNeverEndsReleasesAtTheLimit) {
    test::FakeLogind logind(bus_->address());
    std::atomic<int> sleeps = 0;
    std::function<void()> kept;
    platform::SleepWakeMonitor monitor(
        [&](std::function<void()> done) {
            kept = std::move(done);  // never called
            ++sleeps;
        },
        {}, 200ms);
    ASSERT_EQ(logind.calls().size(), 1u);
    logind.prepareForSleep(true);
    ASSERT_TRUE(eventually([&] { return sleeps == 1; }));
    EXPECT_TRUE(test::writerClosed(logind.calls()[0].readEnd, 5s));
}

TEST_F(SleepWakeMonitorTest, WithoutLogindThereIsNoLockAndNothingFails) {
    platform::SleepWakeMonitor monitor([](std::function<void()> done) { done(); }, [] {});
    EXPECT_FALSE(monitor.holdsDelayLock());
}

}  // namespace
}  // namespace vandrel
