#pragma once
// Memory-pressure events: normal, warning and critical.
//
// A source delivers the current level to its subscribers whenever it changes, on a thread
// of its own, one event at a time. `MemoryPressureSource::system()` is the process-wide
// source: on Linux it watches pressure-stall information (`/proc/pressure/memory`
// triggers); where that is missing or refused it never reports anything. Tests inject a
// `ManualMemoryPressureSource`.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vandrel {

enum class MemoryPressureLevel { normal, warning, critical };

std::string_view rawValue(MemoryPressureLevel level);

// Ends a subscription when destroyed (or at reset()). After it has ended the handler is
// not called again, and no call of it is still running (unless reset() runs inside the
// handler itself).
class MemoryPressureSubscription {
public:
    MemoryPressureSubscription() = default;
    explicit MemoryPressureSubscription(std::function<void()> end) : end_(std::move(end)) {}
    MemoryPressureSubscription(MemoryPressureSubscription&& other) noexcept : end_(std::move(other.end_)) {
        other.end_ = nullptr;
    }
    MemoryPressureSubscription& operator=(MemoryPressureSubscription&& other) noexcept;
    MemoryPressureSubscription(const MemoryPressureSubscription&) = delete;
    MemoryPressureSubscription& operator=(const MemoryPressureSubscription&) = delete;
    ~MemoryPressureSubscription() { reset(); }

    void reset();

private:
    std::function<void()> end_;
};

class MemoryPressureSource : public std::enable_shared_from_this<MemoryPressureSource> {
public:
    using Handler = std::function<void(MemoryPressureLevel)>;

    virtual ~MemoryPressureSource() = default;

    // The handler is called with every new level until the subscription ends.
    MemoryPressureSubscription subscribe(Handler handler);
    MemoryPressureLevel currentLevel() const;
    std::size_t subscriberCount() const;

    // The process-wide source (created on first use, never destroyed before exit).
    static std::shared_ptr<MemoryPressureSource> system();

protected:
    // Records the level and, when it changed, calls every handler on the calling thread.
    void publish(MemoryPressureLevel level);
    // Called (outside every lock) when the first handler subscribes.
    virtual void firstSubscriberAdded() {}

private:
    void unsubscribe(std::uint64_t id);

    mutable std::mutex mutex_;  // handlers_, level_, nextID_
    std::mutex dispatchMutex_;  // one publish at a time; unsubscribe waits for it
    std::atomic<std::thread::id> dispatchThread_{};
    std::map<std::uint64_t, Handler> handlers_;
    std::uint64_t nextID_ = 0;
    MemoryPressureLevel level_ = MemoryPressureLevel::normal;
};

// Never reports anything.
class SilentMemoryPressureSource final : public MemoryPressureSource {};

// Reports what the caller tells it to (tests, self-test fixtures).
class ManualMemoryPressureSource final : public MemoryPressureSource {
public:
    void send(MemoryPressureLevel level) { publish(level); }
};

// Linux pressure-stall information. Two triggers are armed on the first subscription: a
// warning when some task stalled on memory for the given time within the window, a
// critical event when all non-idle tasks did. The level falls back (critical -> warning
// -> normal) once that trigger has been quiet for `calmAfter`. When the triggers cannot
// be armed (no PSI in the kernel, no permission) the source stays silent.
class PressureStallMemorySource final : public MemoryPressureSource {
public:
    struct Options {
        std::filesystem::path path = "/proc/pressure/memory";
        // "<some|full> <stall µs> <window µs>"; a 2 s window is allowed to unprivileged users.
        std::string warningTrigger = "some 200000 2000000";
        std::string criticalTrigger = "full 200000 2000000";
        std::chrono::milliseconds calmAfter{10'000};
    };

    PressureStallMemorySource();
    explicit PressureStallMemorySource(Options options);
    ~PressureStallMemorySource() override;

    // Whether the triggers were armed (false before the first subscription).
    bool isArmed() const { return armed_.load(); }

protected:
    void firstSubscriberAdded() override;

private:
    void run(int warningFD, int criticalFD);

    Options options_;
    std::once_flag started_;
    std::atomic<bool> armed_{false};
    int stopFD_ = -1;
    std::thread thread_;
};

}  // namespace vandrel
