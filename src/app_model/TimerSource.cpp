/*
 * Turns each requested delay into a kernel timer whose expiry comes back through the event loop.
 * start() files an entry under a fresh id, and the notifier's signal carries only that id. fired()
 * and stop() both look the id up and take the entry out, so whichever comes first wins and the
 * other finds nothing.
 */
#include "app_model/TimerSource.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <time.h>

namespace vandrel {

namespace {
// Negative delays count as zero, giving a deadline of now. Nanoseconds carry into seconds: 5 s
// 800000000 ns plus 1.5 s gives 6 s 1300000000 ns, stored as 7 s 300000000 ns.
timespec deadlineAfter(timespec t, Duration d) {
    using namespace std::chrono;
    const auto ns = std::max<std::int64_t>(d.count(), 0);
    t.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    t.tv_nsec += static_cast<long>(ns % 1'000'000'000);
    if (t.tv_nsec >= 1'000'000'000) {
        t.tv_sec += 1;
        t.tv_nsec -= 1'000'000'000;
    }
    // An all-zero value would disarm the timer: a deadline is never zero.
    if (t.tv_sec == 0 && t.tv_nsec == 0) t.tv_nsec = 1;
    return t;
}
}  // namespace

ContinuousTimerSource::ContinuousTimerSource(QObject* parent) : QObject(parent) {}

ContinuousTimerSource::~ContinuousTimerSource() {
    // Deletes the notifiers at once, since an event loop may no longer run to do it later.
    for (auto& [id, pending] : pending_) release(pending, false);
}

TimerSource::TimerId ContinuousTimerSource::start(Duration d, std::function<void()> fire) {
    const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    itimerspec spec{};
    spec.it_value = deadlineAfter(now, d);
    if (::timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "timerfd_settime");
    }
    const TimerId id = next_++;
    Pending& pending = pending_[id];
    pending.fd = fd;
    pending.fire = std::move(fire);
    pending.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(pending.notifier.get(), &QSocketNotifier::activated, this, [this, id] { fired(id); });
    return id;
}

void ContinuousTimerSource::stop(TimerId id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    release(it->second, true);
    pending_.erase(it);
}

void ContinuousTimerSource::fired(TimerId id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    std::uint64_t expirations = 0;
    if (::read(it->second.fd, &expirations, sizeof expirations) != sizeof expirations) return;  // spurious
    // The callback leaves the map before it runs, so it may start or stop timers, its own id
    // included, without disturbing an entry in use.
    std::function<void()> fire = std::move(it->second.fire);
    release(it->second, true);
    pending_.erase(it);
    fire();
}

void ContinuousTimerSource::release(Pending& pending, bool deferred) {
    if (pending.notifier) {
        pending.notifier->setEnabled(false);
        // stop() may run inside a notifier's activation (a fired timer's callback stopping
        // another), where deleting it is not allowed: defer it then.
        if (deferred)
            pending.notifier.release()->deleteLater();
        else
            pending.notifier.reset();
    }
    // The notifier is disabled by now, so it cannot watch a number the kernel hands out again.
    if (pending.fd >= 0) ::close(pending.fd);
    pending.fd = -1;
}

}  // namespace vandrel
