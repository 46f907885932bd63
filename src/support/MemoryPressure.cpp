/*
 * Keeps a current memory-pressure level per source and passes changes to the subscribed handlers.
 * In the pressure-stall source, the first subscription arms two kernel triggers and starts a
 * thread that polls them, derives the level from the time of each trigger's last event and hands
 * it to publish. Where both locks are needed, dispatchMutex_ is taken before mutex_. Handlers run
 * with only dispatchMutex_ held, so they may read the level, subscribe or unsubscribe, but must
 * not publish on the same source.
 */
#include "support/MemoryPressure.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace vandrel {

std::string_view rawValue(MemoryPressureLevel level) {
    switch (level) {
        case MemoryPressureLevel::normal: return "normal";
        case MemoryPressureLevel::warning: return "warning";
        case MemoryPressureLevel::critical: return "critical";
    }
    return "normal";
}

// ---- Subscriptions ------------------------------------------------------------------------

MemoryPressureSubscription& MemoryPressureSubscription::operator=(MemoryPressureSubscription&& other) noexcept {
    if (this != &other) {
        // The subscription held so far ends before the new one is taken over; the self check above
        // keeps a self-move from ending it.
        reset();
        end_ = std::move(other.end_);
        // A moved-from std::function has an unspecified value, so it is cleared; otherwise the
        // other object's destructor could end the subscription too.
        other.end_ = nullptr;
    }
    return *this;
}

void MemoryPressureSubscription::reset() {
    if (!end_) return;
    // The callback is moved out before it runs, so a repeated or nested reset() finds nothing and
    // it runs once.
    auto end = std::move(end_);
    end_ = nullptr;
    end();
}

MemoryPressureSubscription MemoryPressureSource::subscribe(Handler handler) {
    bool first = false;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        // Ids start at 1 and grow, so the map's order calls handlers in order of subscription.
        id = ++nextID_;
        first = handlers_.empty();
        handlers_.emplace(id, std::move(handler));
    }
    // Runs after mutex_ is released. It happens again when a handler joins after all others have
    // left, so overrides must tolerate repeated calls.
    if (first) firstSubscriberAdded();
    // A source owned by a shared_ptr may be gone before the subscription ends; one that is
    // not (a plain object in a test) must outlive its subscriptions.
    std::weak_ptr<MemoryPressureSource> weak = weak_from_this();
    // Recorded now because an expired weak pointer alone could not later tell a destroyed source
    // from one no shared_ptr ever owned.
    const bool owned = !weak.expired();
    MemoryPressureSource* raw = this;
    return MemoryPressureSubscription([weak, owned, raw, id] {
        if (!owned) {
            raw->unsubscribe(id);
        } else if (auto strong = weak.lock()) {
            strong->unsubscribe(id);
        }
    });
}

void MemoryPressureSource::unsubscribe(std::uint64_t id) {
    // Inside a handler this thread already holds dispatchMutex_, and locking it again would
    // deadlock. The running handler survives the erase because publish calls a copy.
    if (dispatchThread_.load() == std::this_thread::get_id()) {
        std::lock_guard lock(mutex_);
        handlers_.erase(id);
        return;
    }
    std::lock_guard dispatch(dispatchMutex_);  // no call of the handler is running after this
    std::lock_guard lock(mutex_);
    handlers_.erase(id);
}

MemoryPressureLevel MemoryPressureSource::currentLevel() const {
    std::lock_guard lock(mutex_);
    return level_;
}

std::size_t MemoryPressureSource::subscriberCount() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
}

void MemoryPressureSource::publish(MemoryPressureLevel level) {
    std::lock_guard dispatch(dispatchMutex_);
    std::vector<std::pair<std::uint64_t, Handler>> handlers;
    {
        std::lock_guard lock(mutex_);
        // The level starts at normal, so publishing normal first calls nobody.
        if (level_ == level) return;
        level_ = level;
        // Working on a copy lets handlers change the map meanwhile; one added during this round
        // first hears the next change.
        handlers.assign(handlers_.begin(), handlers_.end());
    }
    dispatchThread_.store(std::this_thread::get_id());
    for (auto& [id, handler] : handlers) {
        {
            // A handler unsubscribed by an earlier one in this round is skipped.
            std::lock_guard lock(mutex_);
            if (!handlers_.count(id)) continue;
        }
        try {
            handler(level);
        } catch (...) {
            // A handler's failure must not stop the others.
        }
    }
    // Cleared while dispatchMutex_ is still held; a default id matches no running thread, so later
    // unsubscribes wait again.
    dispatchThread_.store(std::thread::id{});
}

std::shared_ptr<MemoryPressureSource> MemoryPressureSource::system() {
    // Deliberately never destroyed: its watcher thread may run until the process ends.
    static auto* source = new std::shared_ptr<MemoryPressureSource>([]() -> std::shared_ptr<MemoryPressureSource> {
        if (::access("/proc/pressure/memory", F_OK) == 0) return std::make_shared<PressureStallMemorySource>();
        return std::make_shared<SilentMemoryPressureSource>();
    }());
    return *source;
}

// ---- Pressure-stall information -----------------------------------------------------------

namespace {

// Opens the pressure file and arms one trigger on it; -1 when that is not possible.
int armTrigger(const std::filesystem::path& path, const std::string& trigger) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // The kernel wants the text with its terminating NUL.
    ssize_t written = ::write(fd, trigger.c_str(), trigger.size() + 1);
    if (written < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

PressureStallMemorySource::PressureStallMemorySource() : PressureStallMemorySource(Options{}) {}

PressureStallMemorySource::PressureStallMemorySource(Options options) : options_(std::move(options)) {}

PressureStallMemorySource::~PressureStallMemorySource() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        ssize_t ignored = ::write(stopFD_, &one, sizeof one);
        (void)ignored;
        // The thread polls stopFD_ and uses this object's members, so it must finish before the
        // descriptor is closed.
        thread_.join();
    }
    if (stopFD_ >= 0) ::close(stopFD_);
}

void PressureStallMemorySource::firstSubscriberAdded() {
    // A failed attempt also uses up the flag, so later subscriptions do not try to arm again.
    std::call_once(started_, [this] {
        int warning = armTrigger(options_.path, options_.warningTrigger);
        int critical = warning >= 0 ? armTrigger(options_.path, options_.criticalTrigger) : -1;
        // Each step runs only if the one before succeeded, so a negative stop covers failure of
        // any of the three.
        int stop = critical >= 0 ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
        if (stop < 0) {
            if (warning >= 0) ::close(warning);
            if (critical >= 0) ::close(critical);
            return;  // silent
        }
        // Set before the thread starts, because run reads it without a lock.
        stopFD_ = stop;
        armed_.store(true);
        thread_ = std::thread([this, warning, critical] { run(warning, critical); });
    });
}

void PressureStallMemorySource::run(int warningFD, int criticalFD) {
    ::pthread_setname_np(::pthread_self(), "vandrel-mempres");
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> lastWarning, lastCritical;
    const auto calm = options_.calmAfter;

    auto levelAt = [&](Clock::time_point now) {
        // Critical outranks warning. With a calm time of 10 s, a critical event at 0 s and a
        // warning at 6 s give critical until 10 s, warning until 16 s, then normal.
        if (lastCritical && now - *lastCritical < calm) return MemoryPressureLevel::critical;
        if (lastWarning && now - *lastWarning < calm) return MemoryPressureLevel::warning;
        return MemoryPressureLevel::normal;
    };

    while (true) {
        auto now = Clock::now();
        MemoryPressureLevel level = levelAt(now);
        // At normal no event is left to expire, so poll waits without limit.
        int timeout = -1;
        if (level != MemoryPressureLevel::normal) {
            Clock::time_point since = level == MemoryPressureLevel::critical ? *lastCritical : *lastWarning;
            // The cast drops fractions, so 1 is added: 3.7 ms left becomes 4, and poll does not
            // wake just before the level can fall.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(since + calm - now).count() + 1;
            timeout = static_cast<int>(std::max<long long>(1, left));
        }
        pollfd fds[3] = {{warningFD, POLLPRI, 0}, {criticalFD, POLLPRI, 0}, {stopFD_, POLLIN, 0}};
        int ready = ::poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (fds[2].revents) break;
        // A trigger whose file went away (POLLERR) stops the watch: nothing more will come.
        if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLNVAL)) break;
        // Read again because poll may have slept for a long time.
        now = Clock::now();
        if (fds[0].revents & POLLPRI) lastWarning = now;
        if (fds[1].revents & POLLPRI) lastCritical = now;
        // Also reached after a timeout, which is how the level falls; publish ignores an unchanged
        // level.
        publish(levelAt(now));
    }
    ::close(warningFD);
    ::close(criticalFD);
}

}  // namespace vandrel
