// The exclusive lock file: open without following links, flock without waiting.
#include "platform/ExclusiveFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileSystemError.h"

namespace vandrel::platform {

std::optional<ExclusiveFileLock> ExclusiveFileLock::tryAcquire(const std::filesystem::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw FileSystemError(errno, "open", path);
    // The object takes the descriptor before the checks below, so each throw, and the nullopt
    // return for a busy lock, closes it.
    ExclusiveFileLock lock(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw FileSystemError(errno, "fstat", path);
    if (!S_ISREG(info.st_mode)) throw FileSystemError(EINVAL, "open", path);
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK) return std::nullopt;
        throw FileSystemError(errno, "flock", path);
    }
    // The move into the optional leaves -1 in the local object, so its destructor does not close
    // the descriptor and drop the lock.
    return lock;
}

ExclusiveFileLock& ExclusiveFileLock::operator=(ExclusiveFileLock&& other) noexcept {
    if (this != &other) {
        // Closing the old descriptor gives up the lock this object held before it takes over the
        // other one.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// No explicit unlock is needed: closing the last descriptor of the open file description releases
// the flock. The lock file itself stays on disk.
ExclusiveFileLock::~ExclusiveFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vandrel::platform
