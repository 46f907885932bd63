/*
 * Counts holds and keeps one logind descriptor open for them. hold() raises the count and hands
 * out a Hold pointing back here; ending that Hold calls release(), which closes the descriptor at
 * zero. A Hold keeps a plain pointer, so its inhibitor must outlive it.
 */
#include "platform/SleepInhibitor.h"

#include <unistd.h>

#include <utility>

#include "platform/GDBusSupport.h"

namespace vandrel::platform {

namespace {

// Asks logind for the lock; -1 when there is no system bus, no logind, or it refuses. The
// lock lives in the descriptor, not in the connection, so the connection ends here.
int takeLogindLock(const std::string& reason) {
    const auto bus = gdbus::SystemBusConnection::open();
    if (!bus) return -1;
    return gdbus::takeLogindInhibitLock(bus.get(), SleepInhibitor::kWhat, SleepInhibitor::kWho, reason,
                                        SleepInhibitor::kMode, static_cast<int>(SleepInhibitor::kCallTimeout.count()));
}

}  // namespace

SleepInhibitor::Hold::Hold(Hold&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}

SleepInhibitor::Hold& SleepInhibitor::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // The hold being overwritten ends first, or its count would never be given back.
        end();
        owner_ = std::exchange(other.owner_, nullptr);
    }
    return *this;
}

SleepInhibitor::Hold::~Hold() { end(); }

void SleepInhibitor::Hold::end() noexcept {
    // Clearing owner_ first makes a second end(), or the destructor after it, do nothing.
    if (SleepInhibitor* owner = std::exchange(owner_, nullptr)) owner->release();
}

SleepInhibitor::~SleepInhibitor() {
    if (fd_ >= 0) ::close(fd_);
}

SleepInhibitor::Hold SleepInhibitor::hold(const std::string& reason) {
    std::lock_guard lock(mutex_);
    // If logind refuses the first hold, a second one raises the count to 2 and does not ask again.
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
