#include "platform/SleepInhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <utility>

namespace vandrel::platform {

namespace {

template <class T>
struct GObjectRef {
    T* object = nullptr;
    ~GObjectRef() {
        if (object != nullptr) g_object_unref(object);
    }
};

struct GErrorSlot {
    GError* error = nullptr;
    ~GErrorSlot() {
        if (error != nullptr) g_error_free(error);
    }
};

// Asks logind for the lock; -1 when there is no system bus, no logind, or it refuses.
// A private connection: the lock lives in the descriptor, not in the connection, and a
// private connection never takes the process down when the bus goes away (the shared
// one does).
int takeLogindLock(const std::string& reason) {
    GErrorSlot error;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error.error);
    if (address == nullptr) return -1;
    GObjectRef<GDBusConnection> bus{g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error.error)};
    g_free(address);
    if (bus.object == nullptr) return -1;

    // D-Bus strings must be UTF-8; a reason that is not becomes no reason.
    const char* why = g_utf8_validate(reason.data(), static_cast<gssize>(reason.size()), nullptr) ? reason.c_str() : "";
    GUnixFDList* received = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus.object, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", SleepInhibitor::kWhat, SleepInhibitor::kWho, why, SleepInhibitor::kMode),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(SleepInhibitor::kCallTimeout.count()),
        nullptr, &received, nullptr, &error.error);
    GObjectRef<GUnixFDList> fds{received};
    int fd = -1;
    if (reply != nullptr) {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        // A duplicate (close-on-exec); the list closes its own copy when released.
        if (fds.object != nullptr && index >= 0 && index < g_unix_fd_list_get_length(fds.object)) {
            GErrorSlot fdError;
            fd = g_unix_fd_list_get(fds.object, index, &fdError.error);
        }
    }
    g_dbus_connection_close_sync(bus.object, nullptr, nullptr);
    return fd;
}

}  // namespace

SleepInhibitor::Hold::Hold(Hold&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}

SleepInhibitor::Hold& SleepInhibitor::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        end();
        owner_ = std::exchange(other.owner_, nullptr);
    }
    return *this;
}

SleepInhibitor::Hold::~Hold() { end(); }

void SleepInhibitor::Hold::end() noexcept {
    if (SleepInhibitor* owner = std::exchange(owner_, nullptr)) owner->release();
}

SleepInhibitor::~SleepInhibitor() {
    if (fd_ >= 0) ::close(fd_);
}

SleepInhibitor::Hold SleepInhibitor::hold(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (++holds_ == 1 && fd_ < 0) fd_ = takeLogindLock(reason);
    return Hold(this);
}

void SleepInhibitor::release() noexcept {
    std::lock_guard lock(mutex_);
    if (holds_ > 0 && --holds_ == 0 && fd_ >= 0) ::close(std::exchange(fd_, -1));
}

int SleepInhibitor::activeHolds() const {
    std::lock_guard lock(mutex_);
    return holds_;
}

bool SleepInhibitor::isInhibiting() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

SleepInhibitor& SleepInhibitor::shared() {
    static SleepInhibitor instance;
    return instance;
}

}  // namespace vandrel::platform
