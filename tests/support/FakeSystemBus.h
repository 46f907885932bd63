#pragma once
// Buses of the test's own: a private dbus-daemon named to the code under test through
// DBUS_SYSTEM_BUS_ADDRESS with stand-ins for system services on it (logind, UDisks2) whose
// methods a test answers from a main loop of their own, or a bare session bus.
#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace vandrel::test {

// A private dbus-daemon, named to the code under test through one environment variable
// (restored on destruction).
class PrivateBus {
public:
    static constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
    static bool available() { return ::access(kDaemon, X_OK) == 0; }

    const std::string& address() const { return address_; }
    ScopedEnv& environment() { return env_; }

protected:
    // Starts the daemon with `options`, listening on the socket `socket` (its address is
    // address()), and sets `variable` to that address. Throws when the daemon does not
    // come up within 10 s.
    PrivateBus(const std::filesystem::path& dir, const std::filesystem::path& socket, const char* variable,
               std::vector<std::string> options)
        : address_("unix:path=" + socket.string()) {
        const auto log = dir / "dbus-daemon.log";
        std::vector<std::string> command{kDaemon};
        command.insert(command.end(), options.begin(), options.end());
        daemon_ = std::make_unique<ChildProcess>(command, log);
        // The socket file appears when the daemon binds it, before it listens: wait until a
        // connection is taken (a refused one means "not yet").
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!accepts(socket)) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error("dbus-daemon did not start: " + readFile(log));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        env_.set(variable, address_);
    }

private:
    static bool accepts(const std::filesystem::path& socketPath) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socketPath.string();
        if (path.size() >= sizeof(address.sun_path)) {
            ::close(fd);
            return std::filesystem::exists(socketPath);
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return connected;
    }

    std::string address_;
    std::unique_ptr<ChildProcess> daemon_;
    ScopedEnv env_;
};

// A system bus of the test's own (DBUS_SYSTEM_BUS_ADDRESS), with the session bus's
// configuration, socket in `dir`.
class PrivateSystemBus : public PrivateBus {
public:
    explicit PrivateSystemBus(const std::filesystem::path& dir)
        : PrivateBus(dir, dir / "system_bus", "DBUS_SYSTEM_BUS_ADDRESS",
                     {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + (dir / "system_bus").string()}) {}
};

// A session bus of the test's own (DBUS_SESSION_BUS_ADDRESS) on which no service can be
// started: a desktop session without a Secret Service or any other service. Socket and
// configuration in `dir`.
class BareSessionBus : public PrivateBus {
public:
    explicit BareSessionBus(const std::filesystem::path& dir)
        : PrivateBus(dir, dir / "session_bus", "DBUS_SESSION_BUS_ADDRESS",
                     {"--config-file=" + writeConfiguration(dir).string(), "--nofork", "--nopidfile"}) {}

private:
    static std::filesystem::path writeConfiguration(const std::filesystem::path& dir) {
        const auto file = dir / "session_bus.conf";
        writeFile(file, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
                            (dir / "session_bus").string() +
                            "</listen>\n"
                            "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
        return file;
    }
};

// A service owning `busName` on the bus at `address`, with objects (path, introspection
// XML of one node) whose method calls go to `handler` on the service's own thread. The
// handler answers through the invocation (g_dbus_method_invocation_return_*).
class FakeDBusService {
public:
    struct Call {
        std::string objectPath, interface, method;
        GVariant* parameters;
        GDBusMethodInvocation* invocation;
    };
    using Handler = std::function<void(const Call&)>;

    FakeDBusService(const std::string& address, const std::string& busName,
                    const std::vector<std::pair<std::string, std::string>>& objects, Handler handler)
        : handler_(std::move(handler)), busName_(busName), context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (bus_ == nullptr) fail(error);
        static const GDBusInterfaceVTable vtable{&FakeDBusService::handle, nullptr, nullptr, {}};
        for (const auto& [path, xml] : objects) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
            if (node == nullptr) fail(error);
            for (GDBusInterfaceInfo** interface = node->interfaces; *interface != nullptr; ++interface) {
                if (g_dbus_connection_register_object(bus_, path.c_str(), *interface, &vtable, this, nullptr, &error) ==
                    0) {
                    g_dbus_node_info_unref(node);
                    fail(error);
                }
            }
            g_dbus_node_info_unref(node);
        }
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", busName.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply == nullptr) fail(error);
        guint32 outcome = 0;
        g_variant_get(reply, "(u)", &outcome);
        g_variant_unref(reply);
        if (outcome != 1 /* PRIMARY_OWNER */) throw std::runtime_error("fake D-Bus service: " + busName + " is taken");
        g_main_context_pop_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }
    ~FakeDBusService() {
        if (loop_ != nullptr) {
            // Quit from inside the loop: a quit before the thread entered it would be lost.
            g_main_context_invoke(
                context_,
                [](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
            thread_.join();
            g_main_loop_unref(loop_);
        }
        if (bus_ != nullptr) {
            // Give the name back and wait for the daemon's answer, so that the next service of
            // the same name (the next case of a table) can take it at once.
            GVariant* released = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                g_variant_new("(s)", busName_.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                nullptr);
            if (released != nullptr) g_variant_unref(released);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_context_unref(context_);
    }
    FakeDBusService(const FakeDBusService&) = delete;
    FakeDBusService& operator=(const FakeDBusService&) = delete;

    // Broadcasts a signal from the service's name (takes the floating `parameters`) and
    // waits until it has been written to the bus.
    void emitSignal(const std::string& objectPath, const std::string& interface, const std::string& name,
                    GVariant* parameters) {
        GError* error = nullptr;
        if (!g_dbus_connection_emit_signal(bus_, nullptr, objectPath.c_str(), interface.c_str(), name.c_str(),
                                           parameters, &error))
            fail(error);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

private:
    [[noreturn]] static void fail(GError* error) {
        const std::string message = error != nullptr ? error->message : "unknown";
        if (error != nullptr) g_error_free(error);
        throw std::runtime_error("fake D-Bus service: " + message);
    }

    static void handle(GDBusConnection*, const gchar*, const gchar* objectPath, const gchar* interface,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<FakeDBusService*>(self)->handler_({objectPath, interface, method, parameters, invocation});
    }

    Handler handler_;
    std::string busName_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
};

}  // namespace vandrel::test
