// The logind inhibitor against a stand-in logind on a private bus: a dbus-daemon of the
// test's own, named through DBUS_SYSTEM_BUS_ADDRESS, on which the test owns
// org.freedesktop.login1 and answers Inhibit with the write end of a pipe. The read end
// tells the test when every copy of the lock descriptor is closed.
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

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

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

// logind's Manager.Inhibit on a bus, answered from a main loop of its own.
class FakeLogind {
public:
    struct Call {
        std::string what, who, why, mode;
        int readEnd;  // of the pipe whose write end went to the caller
        bool operator==(const Call&) const = default;
    };

    explicit FakeLogind(const std::string& address) : context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (bus_ == nullptr) fail(error);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kManagerInterface, &error);
        if (node == nullptr) fail(error);
        static const GDBusInterfaceVTable vtable{&FakeLogind::handle, nullptr, nullptr, {}};
        const guint id = g_dbus_connection_register_object(bus_, "/org/freedesktop/login1", node->interfaces[0],
                                                           &vtable, this, nullptr, &error);
        g_dbus_node_info_unref(node);
        if (id == 0) fail(error);
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.login1", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply == nullptr) fail(error);
        g_variant_unref(reply);
        g_main_context_pop_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }
    ~FakeLogind() {
        if (loop_ != nullptr) {
            g_main_loop_quit(loop_);
            thread_.join();
            g_main_loop_unref(loop_);
        }
        if (bus_ != nullptr) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_context_unref(context_);
        for (const auto& call : calls()) ::close(call.readEnd);
    }
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    [[noreturn]] static void fail(GError* error) {
        const std::string message = error != nullptr ? error->message : "unknown";
        if (error != nullptr) g_error_free(error);
        throw std::runtime_error("fake logind: " + message);
    }

    static void handle(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       GDBusMethodInvocation* invocation, gpointer self) {
        const gchar* what = nullptr;
        const gchar* who = nullptr;
        const gchar* why = nullptr;
        const gchar* mode = nullptr;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
            return;
        }
        GUnixFDList* fds = g_unix_fd_list_new();
        const gint index = g_unix_fd_list_append(fds, ends[1], nullptr);  // a duplicate
        ::close(ends[1]);
        {
            auto* fake = static_cast<FakeLogind*>(self);
            std::lock_guard lock(fake->mutex_);
            fake->calls_.push_back({what, who, why, mode, ends[0]});
        }
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), fds);
        g_object_unref(fds);
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kDaemon, X_OK) != 0) GTEST_SKIP() << kDaemon << " is missing (package dbus)";
        address_ = "unix:path=" + (dir_.path() / "system_bus").string();
        daemon_ = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{kDaemon, "--session", "--nofork", "--nopidfile", "--address=" + address_},
            dir_.path() / "dbus-daemon.log");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(dir_.path() / "system_bus")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << test::readFile(dir_.path() / "dbus-daemon.log");
            std::this_thread::sleep_for(5ms);
        }
        env_.set("DBUS_SYSTEM_BUS_ADDRESS", address_);
    }

    void startLogind() { logind_ = std::make_unique<FakeLogind>(address_); }

    test::TempDir dir_;
    test::ScopedEnv env_;
    std::string address_;
    std::unique_ptr<test::ChildProcess> daemon_;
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
        env_.set("DBUS_SYSTEM_BUS_ADDRESS", address);
        platform::SleepInhibitor inhibitor;
        auto hold = inhibitor.hold("no logind");
        EXPECT_EQ(inhibitor.activeHolds(), 1);
        EXPECT_FALSE(inhibitor.isInhibiting());
    }
    // logind appearing later is used by the next first hold.
    env_.set("DBUS_SYSTEM_BUS_ADDRESS", address_);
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
