#pragma once
// Keeping the machine awake while work that must not be cut short runs (a download, a
// verification): a logind inhibitor lock, "idle:sleep" in "block" mode, taken with
// org.freedesktop.login1.Manager.Inhibit on the system bus. logind keeps the lock while
// the file descriptor it hands back stays open, so the inhibitor holds that descriptor
// and closes it to let the machine sleep again.
//
// Holds are counted: the first hold takes the one lock (with its reason), later holds
// share it, and the lock is released when the last hold ends. Where there is no system
// bus or no logind (a container, a minimal system) a hold is counted all the same and
// nothing else happens: keeping awake is a courtesy, never a reason to fail the work.
// The next first hold tries logind again.
//
// Thread-safe. The bus call runs under the inhibitor's own lock, so that concurrent first
// holds make one call; it is bounded by kCallTimeout.
#include <chrono>
#include <mutex>
#include <string>

namespace vandrel::platform {

class SleepInhibitor {
public:
    static constexpr const char* kWho = "Vandrel";
    static constexpr const char* kWhat = "idle:sleep";
    static constexpr const char* kMode = "block";
    static constexpr std::chrono::milliseconds kCallTimeout{5000};

    // One hold; move-only; ends when destroyed (or on end()).
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();
        void end() noexcept;

    private:
        friend class SleepInhibitor;
        explicit Hold(SleepInhibitor* owner) : owner_(owner) {}
        SleepInhibitor* owner_ = nullptr;
    };

    SleepInhibitor() = default;
    // Every Hold must have ended; a descriptor still held is closed.
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Starts a hold; `reason` is shown by the system (logind's "why") when this hold is
    // the one that takes the lock. Never throws for a missing bus or logind.
    [[nodiscard]] Hold hold(const std::string& reason);

    // Holds that have not ended.
    int activeHolds() const;
    // Whether logind's lock is held now.
    bool isInhibiting() const;

    // The process-wide inhibitor.
    static SleepInhibitor& shared();

private:
    void release() noexcept;

    mutable std::mutex mutex_;
    int holds_ = 0;
    int fd_ = -1;  // logind's lock, while held
};

}  // namespace vandrel::platform
