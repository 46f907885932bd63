#pragma once
// Lets the writers and verifiers of one archive volume take turns: one disk operation per
// volume at a time, and whenever the volume becomes free the next holder is chosen so that
// a writer whose network buffer is about to overflow goes first, verifiers get the disk
// while the writers are relaxed, and otherwise writers and verifiers alternate.
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

enum class VolumeIOOperation { writer, verifier };

std::string_view rawValue(VolumeIOOperation operation);
// "writer" or "verifier"; nullopt for anything else.
std::optional<VolumeIOOperation> volumeIOOperationFromRaw(std::string_view raw);

class VolumeIOScheduler {
public:
    // The key of every volume given without an identifier (an empty UUID).
    static constexpr std::string_view kUnknownVolumeKey = "unknown-volume";
    // A writer at least this full goes before everyone; one at most this full is relaxed.
    static constexpr double kUrgentBufferFill = 0.75;
    static constexpr double kRelaxedBufferFill = 0.4;

    VolumeIOScheduler() = default;
    virtual ~VolumeIOScheduler() = default;
    VolumeIOScheduler(const VolumeIOScheduler&) = delete;
    VolumeIOScheduler& operator=(const VolumeIOScheduler&) = delete;

    // Returns when the caller holds the volume. A newcomer never overtakes waiters, even
    // on a free volume. The wait cannot be cancelled: a caller that was cancelled while it
    // waited releases the grant at once after it gets it. bufferFill (how full the caller's
    // network buffers are) is clamped into [0, 1]; NaN counts as 0; absent = no buffer.
    virtual void acquire(const std::string& volumeUUID, VolumeIOOperation operation,
                         std::optional<double> bufferFill = std::nullopt);
    // Gives the volume back and grants it to the chosen waiter. Only the holder calls it,
    // once per grant, from any thread; releasing a free volume changes nothing unless
    // somebody waits.
    virtual void release(const std::string& volumeUUID);

    // State of one volume (by UUID, "" meaning the unknown volume), for displays and tests.
    bool isHeld(const std::string& volumeUUID) const;
    std::size_t waiterCount(const std::string& volumeUUID) const;
    std::optional<VolumeIOOperation> lastGrantedOperation(const std::string& volumeUUID) const;

private:
    struct Waiter {
        VolumeIOOperation operation = VolumeIOOperation::writer;
        std::optional<double> bufferFill;
        bool granted = false;
        std::condition_variable wake;
    };

    static std::string keyFor(const std::string& volumeUUID);
    void grantNextLocked(const std::string& key);

    mutable std::mutex mutex_;
    std::set<std::string> activeVolumes_;
    std::map<std::string, std::vector<Waiter*>> waiters_;  // in order of arrival
    std::map<std::string, VolumeIOOperation> lastGrantedOperation_;
};

// Holds one grant for its lifetime: acquires in the constructor and releases in the
// destructor (or earlier with release()), so that every path gives the grant back.
class VolumeIOGrant {
public:
    VolumeIOGrant(VolumeIOScheduler& scheduler, std::string volumeUUID, VolumeIOOperation operation,
                  std::optional<double> bufferFill = std::nullopt);
    ~VolumeIOGrant();
    VolumeIOGrant(const VolumeIOGrant&) = delete;
    VolumeIOGrant& operator=(const VolumeIOGrant&) = delete;

    void release();

private:
    VolumeIOScheduler* scheduler_;
    std::string volumeUUID_;
};

}  // namespace vandrel
