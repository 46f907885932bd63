#include "platform/GDBusSupport.h"

namespace vandrel::platform::gdbus {

SystemBusConnection SystemBusConnection::open() {
    SystemBusConnection result;
    ErrorSlot error;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error.error);
    if (address == nullptr) return result;
    result.connection_ = ObjectRef<GDBusConnection>(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error.error));
    g_free(address);
    return result;
}

SystemBusConnection::~SystemBusConnection() {
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

std::string remoteErrorName(const GError* error) {
    if (error == nullptr || !g_dbus_error_is_remote_error(error)) return {};
    gchar* name = g_dbus_error_get_remote_error(error);
    std::string result = name != nullptr ? name : "";
    g_free(name);
    return result;
}

}  // namespace vandrel::platform::gdbus
