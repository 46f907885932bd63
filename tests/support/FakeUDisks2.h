#pragma once
// A stand-in udisksd on a private system bus (PrivateSystemBus): the UDisks2 calls a volume
// rename makes (ResolveDevice, SetLabel, Unmount, Mount), each recorded before it is
// answered, with refusals on cue and hooks through which a test makes a label change and a
// remount real.
#include <gio/gio.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/FakeSystemBus.h"

namespace vandrel::test {

inline constexpr const char* kFakeUDisks2ManagerXML = R"(
<node>
  <interface name="org.freedesktop.UDisks2.Manager">
    <method name="ResolveDevice">
      <arg type="a{sv}" name="devspec" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="ao" name="devices" direction="out"/>
    </method>
  </interface>
</node>)";

inline constexpr const char* kFakeUDisks2FilesystemXML = R"(
<node>
  <interface name="org.freedesktop.UDisks2.Filesystem">
    <method name="SetLabel">
      <arg type="s" name="label" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
    </method>
    <method name="Unmount">
      <arg type="a{sv}" name="options" direction="in"/>
    </method>
    <method name="Mount">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="s" name="mount_path" direction="out"/>
    </method>
  </interface>
</node>)";

inline constexpr const char* kFakeUDisks2BlockObject = "/org/freedesktop/UDisks2/block_devices/fake1";

// udisksd's calls the rename makes: knows `device` only (its one block object); SetLabel
// refused with `refusal` when set, else handed to `onSetLabel` (when given) before it is
// answered; Mount answers `mountPath` after `onMount` (when given) ran.
class FakeUDisks2 {
public:
    struct Hooks {
        std::string device = "/dev/fake1";
        std::string mountPath = "/media/user/NEW";
        std::function<void(const std::string& label)> onSetLabel;
        std::function<void()> onUnmount;
        std::function<void()> onMount;
    };
    FakeUDisks2(const std::string& address, std::optional<std::string> refusal) : FakeUDisks2(address, refusal, Hooks{}) {}
    FakeUDisks2(const std::string& address, std::optional<std::string> refusal, Hooks hooks)
        : refusal_(std::move(refusal)),
          hooks_(std::move(hooks)),
          service_(address, "org.freedesktop.UDisks2",
                   {{"/org/freedesktop/UDisks2/Manager", kFakeUDisks2ManagerXML}, {kFakeUDisks2BlockObject, kFakeUDisks2FilesystemXML}},
                   [this](const FakeDBusService::Call& call) { answer(call); }) {}

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Unmount or Mount refused with `error` the next `times` calls.
    void refuse(const std::string& method, const std::string& error, int times) {
        std::lock_guard lock(mutex_);
        laterRefusals_[method] = {error, times};
    }

private:
    // Each call is recorded before it is answered: the caller reads the record as soon as
    // it has the answer.
    void answer(const FakeDBusService::Call& call) {
        std::string record = call.method;
        const gchar* text = nullptr;
        if (call.method == "ResolveDevice") {
            GVariant* spec = g_variant_get_child_value(call.parameters, 0);
            g_variant_lookup(spec, "path", "&s", &text);
            const std::string path = text != nullptr ? text : "?";
            g_variant_unref(spec);
            remember(record + " " + path);
            GVariantBuilder found;
            g_variant_builder_init(&found, G_VARIANT_TYPE("ao"));
            if (path == hooks_.device) g_variant_builder_add(&found, "o", kFakeUDisks2BlockObject);
            g_dbus_method_invocation_return_value(call.invocation, g_variant_new("(ao)", &found));
        } else if (call.method == "SetLabel") {
            g_variant_get_child(call.parameters, 0, "&s", &text);
            remember(record + " " + call.objectPath + " " + text);
            if (refusal_) {
                g_dbus_method_invocation_return_dbus_error(call.invocation, refusal_->c_str(), "refused");
            } else {
                if (hooks_.onSetLabel) hooks_.onSetLabel(text);
                g_dbus_method_invocation_return_value(call.invocation, nullptr);
            }
        } else {
            remember(record);
            if (const auto error = takeRefusal(call.method))
                g_dbus_method_invocation_return_dbus_error(call.invocation, error->c_str(), "refused");
            else if (call.method == "Unmount") {
                if (hooks_.onUnmount) hooks_.onUnmount();
                g_dbus_method_invocation_return_value(call.invocation, nullptr);
            } else {
                if (hooks_.onMount) hooks_.onMount();
                g_dbus_method_invocation_return_value(call.invocation, g_variant_new("(s)", hooks_.mountPath.c_str()));
            }
        }
    }
    std::optional<std::string> takeRefusal(const std::string& method) {
        std::lock_guard lock(mutex_);
        const auto found = laterRefusals_.find(method);
        if (found == laterRefusals_.end() || found->second.second == 0) return std::nullopt;
        --found->second.second;
        return found->second.first;
    }
    void remember(const std::string& record) {
        std::lock_guard lock(mutex_);
        calls_.push_back(record);
    }

    std::optional<std::string> refusal_;
    Hooks hooks_;
    std::map<std::string, std::pair<std::string, int>> laterRefusals_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    FakeDBusService service_;
};

}  // namespace vandrel::test
