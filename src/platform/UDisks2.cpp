/*
 * Calls the UDisks2 service over the system bus to find a block device's object and to label,
 * mount or unmount its filesystem. The public methods go through one blocking helper, which checks
 * the reply's type and turns failures into UDisks2Error: "unavailable" when there is no bus,
 * service or object to answer, "refused" when the request was turned down or timed out.
 * resolveBlockDevice yields an object path of the kind the other methods take.
 */
#include "platform/UDisks2.h"

#include <array>
#include <utility>

#include "platform/GDBusSupport.h"

namespace vandrel::platform {

namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManagerPath = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.UDisks2.Manager";
constexpr const char* kFilesystemInterface = "org.freedesktop.UDisks2.Filesystem";

// UDisks2's error names in the order of its enumeration.
constexpr std::array<std::string_view, 15> kUDisks2Errors{
    "Failed",         "Cancelled",         "AlreadyCancelled",   "NotAuthorized", "NotAuthorizedCanObtain",
    "NotAuthorizedDismissed", "AlreadyMounted", "NotMounted",   "OptionNotPermitted", "MountedByOtherUser",
    "AlreadyUnmounting", "NotSupported",   "Timedout",           "WouldWakeup",   "DeviceBusy"};

// These two are positions in the table above, counted from 0, and must move with it.
constexpr int kNotAuthorized = 3;
constexpr int kTimedOut = 12;

// Owns one reference to a reply and drops it at the end of the scope, also when an exception
// leaves it.
struct VariantRef {
    GVariant* value = nullptr;
    ~VariantRef() {
        if (value != nullptr) g_variant_unref(value);
    }
};

}  // namespace

// Maps a D-Bus error name to a position in the table: "org.freedesktop.UDisks2.Error.DeviceBusy"
// gives 14. Names it does not know give 0, the general failure, while -1 says that nobody was
// there to answer.
int udisks2ErrorCode(std::string_view name) {
    constexpr std::string_view kPrefix = "org.freedesktop.UDisks2.Error.";
    if (name.starts_with(kPrefix)) {
        const auto own = name.substr(kPrefix.size());
        for (std::size_t i = 0; i < kUDisks2Errors.size(); ++i)
            if (kUDisks2Errors[i] == own) return static_cast<int>(i);
        return 0;
    }
    for (std::string_view nobody : {"ServiceUnknown", "NameHasNoOwner", "UnknownObject", "UnknownInterface",
                                    "UnknownMethod"})
        if (name == std::string("org.freedesktop.DBus.Error.") + std::string(nobody)) return -1;
    if (name == "org.freedesktop.DBus.Error.AccessDenied") return kNotAuthorized;
    if (name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout") return kTimedOut;
    return 0;
}

struct UDisks2Client::Connection {
    gdbus::SystemBusConnection bus;
};

UDisks2Client::UDisks2Client(std::chrono::milliseconds timeout)
    : connection_(std::make_unique<Connection>(Connection{gdbus::SystemBusConnection::open()})), timeout_(timeout) {}

UDisks2Client::~UDisks2Client() = default;

namespace {

// One call; the reply (of `replyType`) or the call's error as UDisks2Error.
GVariant* call(const gdbus::SystemBusConnection& bus, std::chrono::milliseconds timeout, const std::string& objectPath,
               const char* interface, const char* method, GVariant* parameters, const char* replyType) {
    if (!bus) {
        // New parameters carry a floating reference that the call would have consumed. Without a
        // call it is sunk and released here, or the value would leak.
        if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
        throw UDisks2Error(UDisks2Error::Kind::unavailable, -1, "no system bus");
    }
    gdbus::ErrorSlot error;
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), kService, objectPath.c_str(), interface, method,
                                                  parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<gint>(timeout.count()), nullptr, &error.error);
    if (reply != nullptr) return reply;
    const std::string message = error.error != nullptr ? error.error->message : method;
    // A timeout noticed on this side is tested first: it need not carry a remote error name, and
    // without one it would be reported as unavailable below.
    if (g_error_matches(error.error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        throw UDisks2Error(UDisks2Error::Kind::refused, kTimedOut, message);
    const std::string name = gdbus::remoteErrorName(error.error);
    const int code = name.empty() ? -1 : udisks2ErrorCode(name);
    if (code < 0) throw UDisks2Error(UDisks2Error::Kind::unavailable, -1, message);
    throw UDisks2Error(UDisks2Error::Kind::refused, code, message);
}

// The result is floating, and the "@a{sv}" in the callers' format strings hands it over to the
// enclosing tuple, so callers do not release it.
GVariant* noOptions() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

}  // namespace

std::string UDisks2Client::resolveBlockDevice(const std::string& devicePath) {
    GVariantBuilder spec;
    g_variant_builder_init(&spec, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&spec, "{sv}", "path", g_variant_new_string(devicePath.c_str()));
    // Building the tuple consumes both the builder and the empty options.
    VariantRef reply{call(connection_->bus, timeout_, kManagerPath, kManagerInterface, "ResolveDevice",
                          g_variant_new("(a{sv}@a{sv})", &spec, noOptions()), "(ao)")};
    GVariantIter* objects = nullptr;
    g_variant_get(reply.value, "(ao)", &objects);
    const gchar* first = nullptr;
    std::string object;
    // When several objects match, the first is taken. "&o" lends a pointer into the reply, hence
    // the copy into a string.
    if (g_variant_iter_next(objects, "&o", &first)) object = first;
    g_variant_iter_free(objects);
    if (object.empty()) throw UDisks2Error(UDisks2Error::Kind::unavailable, -1, "no block device " + devicePath);
    return object;
}

void UDisks2Client::setLabel(const std::string& objectPath, const std::string& label) {
    // The reply is empty; waiting for it is what brings a failure back as an exception.
    VariantRef reply{call(connection_->bus, timeout_, objectPath, kFilesystemInterface, "SetLabel",
                          g_variant_new("(s@a{sv})", label.c_str(), noOptions()), "()")};
}

void UDisks2Client::unmount(const std::string& objectPath) {
    VariantRef reply{call(connection_->bus, timeout_, objectPath, kFilesystemInterface, "Unmount",
                          g_variant_new("(@a{sv})", noOptions()), "()")};
}

std::string UDisks2Client::mount(const std::string& objectPath) {
    VariantRef reply{call(connection_->bus, timeout_, objectPath, kFilesystemInterface, "Mount",
                          g_variant_new("(@a{sv})", noOptions()), "(s)")};
    const gchar* where = nullptr;
    g_variant_get(reply.value, "(&s)", &where);
    // The pointer belongs to the reply, and the returned string is built from it before the reply
    // is released.
    return where != nullptr ? where : "";
}

}  // namespace vandrel::platform
