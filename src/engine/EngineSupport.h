#pragma once
// Small pieces the engine's operations share: a track's pause signal, the error of a
// job whose disk is not connected, and the size of a file as the file system reports it.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>

namespace vandrel {

// One track's pause flag (false when created); each track has its own, so a pause of one
// track never stops or releases the other's work. Read and written from any thread, each
// under its own lock: by the track's pause, its queue runner before a local preflight, and
// the hashing predicates of its work that stop on a pause.
class PauseSignal {
public:
    void set(bool value) {
        std::lock_guard lock(mutex_);
        value_ = value;
    }
    bool read() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    bool value_ = false;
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
