#pragma once
// Small pieces the engine's operations share: the engine-wide pause signal, the error of a
// job whose disk is not connected, and the size of a file as the file system reports it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

namespace vandrel {

// The engine-wide pause flag (false when created). Read and written from any thread, each
// under its own lock: by the track pause, the queue runner before a local preflight, the
// view model before an update, and the hashing predicates that stop on a pause.
// A setting wakes every waiter, even when the value stays the same.
class PauseSignal {
public:
    void set(bool value) {
        {
            std::lock_guard lock(mutex_);
            value_ = value;
            ++settings_;
        }
        changed_.notify_all();
    }
    bool read() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // Waits while the flag is raised, until it is lowered, `stop` fires or `released` says
    // so; `released` is asked at every setting of the flag and at least once a second
    // (it may look at state this signal is not told about). Uses no processor meanwhile.
    void waitWhileRaised(const std::stop_token& stop, const std::function<bool()>& released) const {
        std::unique_lock lock(mutex_);
        while (value_ && !stop.stop_requested() && !released()) {
            const std::uint64_t seen = settings_;
            changed_.wait_for(lock, stop, std::chrono::seconds(1), [&] { return settings_ != seen; });
        }
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    bool value_ = false;
    std::uint64_t settings_ = 0;  // how often the flag was set
};

// A job's destination cannot be resolved because its archive disk is not connected; the
// job was put on hold first. The staged batch and the queue runner go on without failing.
// The volume UUID is carried, not shown.
class DestinationSnapshotUnavailableError : public std::exception {
public:
    DestinationSnapshotUnavailableError(std::string projectName, std::string volumeUUID, std::string mountPoint);

    const std::string& projectName() const noexcept { return projectName_; }
    const std::string& volumeUUID() const noexcept { return volumeUUID_; }
    const std::string& mountPoint() const noexcept { return mountPoint_; }
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const DestinationSnapshotUnavailableError& other) const noexcept {
        return projectName_ == other.projectName_ && volumeUUID_ == other.volumeUUID_ &&
               mountPoint_ == other.mountPoint_;
    }

private:
    std::string projectName_;
    std::string volumeUUID_;
    std::string mountPoint_;
    std::string description_;
};

// The size of the regular file at `path`; 0 when it is missing or cannot be read. Never throws.
std::int64_t fileSize(const std::filesystem::path& path) noexcept;

}  // namespace vandrel
