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

#include "support/FakeSystemBus.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kManagerInterface = R"(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" name="what" direction="in"/>
      <arg type="s" name="who" direction="in"/>
      <arg type="s" name="why" direction="in"/>
      <arg type="s" name="mode" direction="in"/>
      <arg type="h" name="pipe_fd" direction="out"/>
    </method>
  </interface>
</node>)";

// True once every copy of the pipe's write end is closed (or after `limit` it is not).
bool writerClosed(int readEnd, std::chrono::milliseconds limit = 3s) {
    pollfd wait{readEnd, POLLIN, 0};
    return ::poll(&wait, 1, static_cast<int>(limit.count())) == 1 && (wait.revents & POLLHUP) != 0;
}

// logind's Manager.Inhibit on a bus: each call gets the write end of a new pipe.
class FakeLogind {
public:
    struct Call {
        std::string what, who, why, mode;
        int readEnd;  // of the pipe whose write end went to the caller
        bool operator==(const Call&) const = default;
    };

    explicit FakeLogind(const std::string& address)
        : service_(address, "org.freedesktop.login1", {{"/org/freedesktop/login1", kManagerInterface}},
                   [this](const test::FakeDBusService::Call& call) { inhibit(call); }) {}
    ~FakeLogind() {
        for (const auto& call : calls()) ::close(call.readEnd);
    }
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void inhibit(const test::FakeDBusService::Call& call) {
        const gchar* what = nullptr;
        const gchar* who = nullptr;
        const gchar* why = nullptr;
        const gchar* mode = nullptr;
        g_variant_get(call.parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
            g_dbus_method_invocation_return_dbus_error(call.invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
            return;
        }
        GUnixFDList* fds = g_unix_fd_list_new();
        const gint index = g_unix_fd_list_append(fds, ends[1], nullptr);  // a duplicate
        ::close(ends[1]);
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({what, who, why, mode, ends[0]});
        }
        g_dbus_method_invocation_return_value_with_unix_fd_list(call.invocation, g_variant_new("(h)", index), fds);
        g_object_unref(fds);
    }

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    test::FakeDBusService service_;  // last: gone before the calls it records
};

class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PrivateSystemBus::available())
            GTEST_SKIP() << test::PrivateSystemBus::kDaemon << " is missing (package dbus)";
        bus_ = std::make_unique<test::PrivateSystemBus>(dir_.path());
        address_ = bus_->address();
    }

    void startLogind() { logind_ = std::make_unique<FakeLogind>(address_); }

    test::TempDir dir_;
    std::unique_ptr<test::PrivateSystemBus> bus_;
    std::string address_;
    std::unique_ptr<FakeLogind> logind_;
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
        EXPECT_FALSE(writerClosed(call.readEnd, 100ms));
    }
    EXPECT_EQ(inhibitor.activeHolds(), 0);
    EXPECT_FALSE(inhibitor.isInhibiting());
    EXPECT_TRUE(writerClosed(logind_->calls()[0].readEnd));

    // The next first hold takes a new lock.
    { auto again = inhibitor.hold("again"); }
    ASSERT_EQ(logind_->calls().size(), 2u);
    EXPECT_EQ(logind_->calls()[1].why, "again");
    EXPECT_TRUE(writerClosed(logind_->calls()[1].readEnd));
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
        EXPECT_TRUE(writerClosed(logind_->calls()[i].readEnd));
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
    EXPECT_TRUE(writerClosed(logind_->calls().back().readEnd));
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
