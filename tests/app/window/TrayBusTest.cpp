// The tray item of the real program as a desktop's tray sees it: on a private session bus
// with a stand-in org.kde.StatusNotifierWatcher, the program registers its item, whose
// menu (com.canonical.dbusmenu) lists the recovery message (disabled), a separator,
// "Открыть Vandrel" and "Выход", and closing the window only hides it; without a watcher
// no item is registered. Runs on a private
// X server; skipped with the reason when Xvfb, the X tools or dbus-daemon are missing.
#include <sys/wait.h>

#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/FakeSystemBus.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// The stand-in watcher: a host is registered; it remembers the items that register.
class FakeWatcher {
public:
    explicit FakeWatcher(const std::string& address)
        : service_(address, "org.kde.StatusNotifierWatcher", {{"/StatusNotifierWatcher", kWatcherXml}},
                   [this](const FakeDBusService::Call& call) { handle(call); }) {}

    std::vector<std::string> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    void handle(const FakeDBusService::Call& call) {
        const std::string method = call.method;
        if (method == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            g_variant_get(call.parameters, "(&s)", &service);
            {
                std::lock_guard lock(mutex_);
                items_.push_back(service);
            }
            g_dbus_method_invocation_return_value(call.invocation, nullptr);
        } else if (method == "RegisterStatusNotifierHost") {
            g_dbus_method_invocation_return_value(call.invocation, nullptr);
        } else if (method == "Get") {
            const gchar* interface = nullptr;
            const gchar* property = nullptr;
            g_variant_get(call.parameters, "(&s&s)", &interface, &property);
            const std::string name = property;
            GVariant* value = name == "IsStatusNotifierHostRegistered" ? g_variant_new_boolean(TRUE)
                              : name == "ProtocolVersion"             ? g_variant_new_int32(0)
                                                                      : g_variant_new_strv(nullptr, 0);
            g_dbus_method_invocation_return_value(call.invocation, g_variant_new("(v)", value));
        } else if (method == "GetAll") {
            GVariantBuilder all;
            g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&all, "{sv}", "IsStatusNotifierHostRegistered", g_variant_new_boolean(TRUE));
            g_variant_builder_add(&all, "{sv}", "ProtocolVersion", g_variant_new_int32(0));
            g_dbus_method_invocation_return_value(call.invocation, g_variant_new("(a{sv})", &all));
        } else {
            g_dbus_method_invocation_return_dbus_error(call.invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       method.c_str());
        }
    }

    mutable std::mutex mutex_;
    std::vector<std::string> items_;
    FakeDBusService service_;
};

// The labels of the item's menu, top level, in order ("-" for a separator, "(disabled)"
// appended to a disabled entry). The program answers from its GUI thread, which a loaded
// machine may keep busy past any fixed wait: a call that times out is made again while
// `running` (the program has not ended).
std::vector<std::string> menuLabels(const std::string& address, const std::string& service,
                                    const std::function<bool()>& running) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    const char* none[] = {nullptr};
    GVariant* reply = nullptr;
    for (;;) {
        reply = g_dbus_connection_call_sync(bus, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                            g_variant_new("(ii^as)", 0, -1, none), G_VARIANT_TYPE("(u(ia{sv}av))"),
                                            G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
        if (reply || !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) || !running()) break;
        g_clear_error(&error);
    }
    std::vector<std::string> labels;
    if (!reply) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    } else {
        GVariant* layout = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            GVariant* properties = g_variant_get_child_value(child, 1);
            const gchar* type = nullptr;
            const gchar* label = nullptr;
            gboolean enabled = TRUE;
            g_variant_lookup(properties, "type", "&s", &type);
            g_variant_lookup(properties, "label", "&s", &label);
            g_variant_lookup(properties, "enabled", "b", &enabled);
            if (type && std::string(type) == "separator") {
                labels.push_back("-");
            } else {
                labels.push_back(std::string(label ? label : "") + (enabled ? "" : " (disabled)"));
            }
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return labels;
}

class TrayBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_.reason().empty()) GTEST_SKIP() << xvfb_.reason();
        if (!PrivateSystemBus::available()) GTEST_SKIP() << PrivateSystemBus::kDaemon << " is missing (package dbus)";
        bus_ = std::make_unique<PrivateSystemBus>(dir_.path());
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
    }

    std::unique_ptr<ChildProcess> startProgram() {
        std::vector<std::string> environment;
        for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LANG"})
            if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
        environment.push_back("DISPLAY=" + xvfb_.display());
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_->address());
        environment.push_back("HOME=" + (dir_ / "home").string());
        environment.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
        environment.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
        environment.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
        environment.push_back("XDG_CACHE_HOME=" + (dir_ / "cache").string());
        // An engine-less start: the tray does not depend on the engine.
        return std::make_unique<ChildProcess>(std::vector<std::string>{VANDREL_EXECUTABLE, "--sources-preview"},
                                              ChildProcess::Options{dir_ / "program.log", std::nullopt, environment, SIGKILL});
    }
    // Waits until the program's window is on the display (its tray, if any, comes first).
    void awaitWindow(ChildProcess& program) {
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        for (;;) {
            for (const XWindow& window : xvfb_.windows())
                if (window.name == "Vandrel" && window.width == 1400) return;
            ASSERT_FALSE(program.wait(std::chrono::milliseconds(0))) << readFile(dir_ / "program.log");
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no window";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    TempDir dir_;
    XvfbDisplay xvfb_;
    std::unique_ptr<PrivateSystemBus> bus_;
};

TEST_F(TrayBusTest, ItemRegistersWithItsMenu) {
    FakeWatcher watcher(bus_->address());
    std::unique_ptr<ChildProcess> program = startProgram();
    awaitWindow(*program);
    const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
    while (watcher.items().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> items = watcher.items();
    ASSERT_EQ(items.size(), 1u) << "registered items; the program wrote: " << readFile(dir_ / "program.log");
    EXPECT_EQ(menuLabels(bus_->address(), items[0], [&] { return !program->wait(std::chrono::milliseconds(0)); }),
              (std::vector<std::string>{"Recovery ещё не запускался (disabled)", "-", "Открыть Vandrel", "Выход"}));

    // With a tray, closing the window hides it and the program goes on.
    std::string id;
    for (const XWindow& window : xvfb_.windows())
        if (window.name == "Vandrel" && window.width == 1400) id = window.id;
    ASSERT_TRUE(xvfb_.isMapped(id));
    // The request is sent again every 10 s while the window stays: once, among many runs
    // beside other window tests, a single close went unanswered (cause not found).
    const auto hidden = std::chrono::steady_clock::now() + kProgramPatience;
    auto nextClose = std::chrono::steady_clock::now();
    while (xvfb_.isMapped(id) && std::chrono::steady_clock::now() < hidden) {
        if (std::chrono::steady_clock::now() >= nextClose) {
            ChildProcess close({VANDREL_WINDOW_CLOSE, xvfb_.display(), id}, dir_ / "close.log");
            const auto closed = close.wait(std::chrono::seconds(60));
            ASSERT_TRUE(closed && WIFEXITED(*closed) && WEXITSTATUS(*closed) == 0) << readFile(dir_ / "close.log");
            nextClose = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(xvfb_.isMapped(id)) << id << " " << readFile(dir_ / "program.log");
    EXPECT_FALSE(program->wait(std::chrono::milliseconds(0))) << "the program goes on";
}

TEST_F(TrayBusTest, NoWatcherNoItem) {
    std::unique_ptr<ChildProcess> program = startProgram();
    awaitWindow(*program);
    // A watcher that appears later is not what this start asked for: the program decided
    // at its start, before its window was shown, that there is no tray.
    FakeWatcher watcher(bus_->address());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(watcher.items().empty());
}

}  // namespace
}  // namespace vandrel::test
