#pragma once
// What the platform layer's D-Bus clients (logind, UDisks2) share: owning wrappers for
// GLib objects and errors, and a private connection to the system bus. Internal to
// src/platform: it brings GIO's headers with it.
#include <gio/gio.h>

#include <string>
#include <utility>

namespace vandrel::platform::gdbus {

// Owns one reference to a GObject.
template <class T>
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(T* object) : object_(object) {}
    ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ObjectRef& operator=(ObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ~ObjectRef() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() {
        if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
    }

private:
    T* object_ = nullptr;
};

// The out-parameter of a GLib call that can fail; freed with the slot.
struct ErrorSlot {
    GError* error = nullptr;
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() {
        if (error != nullptr) g_error_free(error);
    }
};

// A private, authenticated connection to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the
// standard socket), closed when the object goes away; empty when there is no bus. Private
// on purpose: the shared connection ends the process when the bus goes away, and a call of
// ours must only fail then.
class SystemBusConnection {
public:
    static SystemBusConnection open();

    SystemBusConnection() = default;
    SystemBusConnection(SystemBusConnection&&) noexcept = default;
    SystemBusConnection& operator=(SystemBusConnection&&) noexcept = default;
    ~SystemBusConnection();

    GDBusConnection* get() const { return connection_.get(); }
    explicit operator bool() const { return static_cast<bool>(connection_); }

private:
    ObjectRef<GDBusConnection> connection_;
};

// logind's Manager.Inhibit(what, who, why, mode) on `bus`: the lock's descriptor
// (close-on-exec; the lock lasts while it stays open), or -1 when logind is missing or
// refuses. A `why` that is not UTF-8 is sent empty. Bounded by `timeoutMs`.
int takeLogindInhibitLock(GDBusConnection* bus, const char* what, const char* who, const std::string& why,
                          const char* mode, int timeoutMs);

// The D-Bus name of the error a peer or the bus answered with
// ("org.freedesktop.DBus.Error.ServiceUnknown"); empty for an error of our own side.
std::string remoteErrorName(const GError* error);

}  // namespace vandrel::platform::gdbus
