#pragma once
// logind's Manager on a private system bus: Inhibit answers with the write end of a new
// pipe (the read end tells a test when every copy of the lock descriptor is closed), and
// the test can broadcast PrepareForSleep.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "support/FakeSystemBus.h"

namespace vandrel::test {

inline constexpr const char* kFakeLogindManagerInterface = R"(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" name="what" direction="in"/>
      <arg type="s" name="who" direction="in"/>
      <arg type="s" name="why" direction="in"/>
      <arg type="s" name="mode" direction="in"/>
      <arg type="h" name="pipe_fd" direction="out"/>
    </method>
    <signal name="PrepareForSleep">
      <arg type="b" name="start"/>
    </signal>
  </interface>
</node>)";

// True once every copy of the pipe's write end is closed (or after `limit` it is not).
inline bool writerClosed(int readEnd, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    pollfd wait{readEnd, POLLIN, 0};
    return ::poll(&wait, 1, static_cast<int>(limit.count())) == 1 && (wait.revents & POLLHUP) != 0;
}

class FakeLogind {
public:
    struct Call {
        std::string what, who, why, mode;
        int readEnd;  // of the pipe whose write end went to the caller
        bool operator==(const Call&) const = default;
    };

    explicit FakeLogind(const std::string& address)
        : service_(address, "org.freedesktop.login1", {{"/org/freedesktop/login1", kFakeLogindManagerInterface}},
                   [this](const FakeDBusService::Call& call) { inhibit(call); }) {}
    ~FakeLogind() {
        for (const auto& call : calls()) ::close(call.readEnd);
    }
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // PrepareForSleep(true) before sleeping, (false) after waking.
    void prepareForSleep(bool start) {
        service_.emitSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                            g_variant_new("(b)", start ? TRUE : FALSE));
    }

private:
    void inhibit(const FakeDBusService::Call& call) {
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
    FakeDBusService service_;  // last: gone before the calls it records
};

}  // namespace vandrel::test
