/*
 * Opens a private system bus connection and uses a given connection to ask logind for an inhibit
 * lock. Failures come back as an empty connection, -1 or an empty name; the GError details are
 * freed with their slots.
 */
#include "platform/GDBusSupport.h"

#include <gio/gunixfdlist.h>

namespace vandrel::platform::gdbus {

SystemBusConnection SystemBusConnection::open() {
    SystemBusConnection result;
    ErrorSlot error;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error.error);
    if (address == nullptr) return result;
    // On failure this wraps a null pointer, so the caller sees an empty connection.
    result.connection_ = ObjectRef<GDBusConnection>(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error.error));
    g_free(address);
    return result;
}

SystemBusConnection::~SystemBusConnection() {
    // Moving a connection empties its source, so the close runs once, in the last holder.
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

int takeLogindInhibitLock(GDBusConnection* bus, const char* what, const char* who, const std::string& why,
                          const char* mode, int timeoutMs) {
    ErrorSlot error;
    // D-Bus strings must be UTF-8; a reason that is not becomes no reason.
    const char* reason = g_utf8_validate(why.data(), static_cast<gssize>(why.size()), nullptr) ? why.c_str() : "";
    GUnixFDList* received = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", what, who, reason, mode), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs,
        nullptr, &received, nullptr, &error.error);
    ObjectRef<GUnixFDList> fds{received};
    int fd = -1;
    if (reply != nullptr) {
        gint32 index = -1;
        // The reply carries an index into the descriptor list sent beside it, not a descriptor,
        // hence the range check below.
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        // A duplicate (close-on-exec); the list closes its own copy when released.
        if (fds.get() != nullptr && index >= 0 && index < g_unix_fd_list_get_length(fds.get())) {
            ErrorSlot fdError;
            fd = g_unix_fd_list_get(fds.get(), index, &fdError.error);
        }
    }
    return fd;
}

std::string remoteErrorName(const GError* error) {
    if (error == nullptr || !g_dbus_error_is_remote_error(error)) return {};
    // GLib returns a newly allocated copy, which is freed after it has been copied into the
    // string.
    gchar* name = g_dbus_error_get_remote_error(error);
    std::string result = name != nullptr ? name : "";
    g_free(name);
    return result;
}

}  // namespace vandrel::platform::gdbus
