#include "platform/SleepInhibitor.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <utility>

#include "platform/GDBusSupport.h"

namespace vandrel::platform {

namespace {

using gdbus::ErrorSlot;
using gdbus::ObjectRef;

// Asks logind for the lock; -1 when there is no system bus, no logind, or it refuses. The
// lock lives in the descriptor, not in the connection, so the connection ends here.
int takeLogindLock(const std::string& reason) {
    const auto bus = gdbus::SystemBusConnection::open();
    if (!bus) return -1;

    ErrorSlot error;
    // D-Bus strings must be UTF-8; a reason that is not becomes no reason.
    const char* why = g_utf8_validate(reason.data(), static_cast<gssize>(reason.size()), nullptr) ? reason.c_str() : "";
    GUnixFDList* received = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", SleepInhibitor::kWhat, SleepInhibitor::kWho, why, SleepInhibitor::kMode),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(SleepInhibitor::kCallTimeout.count()),
        nullptr, &received, nullptr, &error.error);
    ObjectRef<GUnixFDList> fds{received};
    int fd = -1;
    if (reply != nullptr) {
        gint32 index = -1;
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
