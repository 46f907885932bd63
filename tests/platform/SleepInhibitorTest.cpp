// The logind inhibitor against a stand-in logind on a private system bus, which answers
// Inhibit with the write end of a pipe. The read end tells the test when every copy of the
// lock descriptor is closed.
#include "platform/SleepInhibitor.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <utility>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/FakeLogind.h"
#include "support/FakeSystemBus.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PrivateSystemBus::available())
            GTEST_SKIP() << test::PrivateSystemBus::kDaemon << " is missing (package dbus)";
        bus_ = std::make_unique<test::PrivateSystemBus>(dir_.path());
        address_ = bus_->address();
    }

    void startLogind() { logind_ = std::make_unique<test::FakeLogind>(address_); }

    test::TempDir dir_;
    std::unique_ptr<test::PrivateSystemBus> bus_;
    std::string address_;
    std::unique_ptr<test::FakeLogind> logind_;
};

TEST_F(SleepInhibitorTest, CountedHoldsShareOneLockReleasedByTheLast) {
    startLogind();
    platform::SleepInhibitor inhibitor;
    {
        auto first = inhibitor.hold("Загрузка архива");
        auto second = inhibitor.hold("second reason");
        ASSERT_EQ(logind_->calls().size(), 1u);
        const auto call = logind_->calls()[0];
        EXPECT_EQ(call.what, "idle:sleep");
        EXPECT_EQ(call.who, "Vandrel");
        EXPECT_EQ(call.why, "Загрузка архива");
        EXPECT_EQ(call.mode, "block");
        EXPECT_TRUE(inhibitor.isInhibiting());
        EXPECT_EQ(inhibitor.activeHolds(), 2);

        first.end();
        first.end();  // ending twice counts once
        EXPECT_EQ(inhibitor.activeHolds(), 1);
        EXPECT_FALSE(test::writerClosed(call.readEnd, 100ms));
    }
    EXPECT_EQ(inhibitor.activeHolds(), 0);
    EXPECT_FALSE(inhibitor.isInhibiting());
    EXPECT_TRUE(test::writerClosed(logind_->calls()[0].readEnd));

    // The next first hold takes a new lock.
    { auto again = inhibitor.hold("again"); }
    ASSERT_EQ(logind_->calls().size(), 2u);
    EXPECT_EQ(logind_->calls()[1].why, "again");
    EXPECT_TRUE(test::writerClosed(logind_->calls()[1].readEnd));
}

// Every way out of the work lets the machine sleep again.
TEST_F(SleepInhibitorTest, TheLockIsReleasedOnEveryExit) {
    startLogind();
    platform::SleepInhibitor inhibitor;
    const std::vector<std::pair<const char*, std::function<void()>>> exits{
        {"scope ends", [&] { auto hold = inhibitor.hold("scope"); }},
        {"exception", [&] {
             try {
                 auto hold = inhibitor.hold("exception");
                 throw std::runtime_error("work failed");
             } catch (const std::runtime_error&) {
             }
         }},
        {"moved and replaced", [&] {
             auto hold = inhibitor.hold("moved");
             platform::SleepInhibitor::Hold moved = std::move(hold);
             moved = platform::SleepInhibitor::Hold();
             EXPECT_EQ(inhibitor.activeHolds(), 0);
         }},
        {"handed to another thread", [&] {
             auto hold = inhibitor.hold("thread");
             std::thread([h = std::move(hold)]() mutable { h.end(); }).join();
         }},
    };
    for (std::size_t i = 0; i < exits.size(); ++i) {
        SCOPED_TRACE(exits[i].first);
        exits[i].second();
        ASSERT_EQ(logind_->calls().size(), i + 1);
        EXPECT_EQ(inhibitor.activeHolds(), 0);
        EXPECT_TRUE(test::writerClosed(logind_->calls()[i].readEnd));
    }

    // An inhibitor that goes away while its lock is held closes it too.
    auto owner = std::make_unique<platform::SleepInhibitor>();
    {
        auto hold = owner->hold("owner");
        hold = platform::SleepInhibitor::Hold();
    }
    auto leftover = owner->hold("left");
    ASSERT_EQ(logind_->calls().size(), exits.size() + 2);
    leftover.end();
    owner.reset();
    EXPECT_TRUE(test::writerClosed(logind_->calls().back().readEnd));
}

// Without logind (a bus without it, or no bus at all) holds count and nothing fails.
TEST_F(SleepInhibitorTest, WithoutLogindHoldsAreCountedAndNothingFails) {
    for (const std::string& address : {address_, "unix:path=" + (dir_.path() / "no_such_bus").string()}) {
        SCOPED_TRACE(address);
        bus_->environment().set("DBUS_SYSTEM_BUS_ADDRESS", address);
        platform::SleepInhibitor inhibitor;
        auto hold = inhibitor.hold("no logind");
        EXPECT_EQ(inhibitor.activeHolds(), 1);
        EXPECT_FALSE(inhibitor.isInhibiting());
    }
    // logind appearing later is used by the next first hold.
    bus_->environment().set("DBUS_SYSTEM_BUS_ADDRESS", address_);
    platform::SleepInhibitor inhibitor;
    { auto early = inhibitor.hold("before"); }
    startLogind();
    auto late = inhibitor.hold("after");
    EXPECT_TRUE(inhibitor.isInhibiting());
    ASSERT_EQ(logind_->calls().size(), 1u);
    EXPECT_EQ(logind_->calls()[0].why, "after");
}

}  // namespace
}  // namespace vandrel
