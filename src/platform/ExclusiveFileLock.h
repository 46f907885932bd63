#pragma once
// An advisory exclusive lock on a lock file (flock(2) LOCK_EX), held while the object
// lives. The lock belongs to the open file description: a second open of the same file,
// in this process or another, finds it busy; a process that ends (also by SIGKILL) frees
// it. The descriptor is opened with O_CLOEXEC, so spawned processes never inherit the lock.
#include <filesystem>
#include <optional>

namespace vandrel::platform {

class ExclusiveFileLock {
public:
    // Opens `path` (created with mode 0600 when missing; a symbolic link is refused with
    // ELOOP, anything but a regular file with EINVAL) and tries the lock without waiting.
    // nullopt when another open file description holds it. Throws FileSystemError when the
    // file cannot be opened or locked for any other reason (the descriptor is closed then).
    static std::optional<ExclusiveFileLock> tryAcquire(const std::filesystem::path& path);

    ExclusiveFileLock(ExclusiveFileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ExclusiveFileLock& operator=(ExclusiveFileLock&& other) noexcept;
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
    ~ExclusiveFileLock();

private:
    explicit ExclusiveFileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace vandrel::platform
