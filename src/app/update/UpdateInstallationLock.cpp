#include "app/update/UpdateInstallationLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>

#include "app/update/UpdateInstallerError.h"
#include "support/Codec.h"
#include "support/Numbers.h"
#include "support/Unicode.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Kind = UpdateInstallerError::Kind;

[[noreturn]] void lockError(int error) {
    throw UpdateInstallerError::replacementFailed("lock error " + std::to_string(error));
}

// Closes a descriptor on every way out unless released.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

bool sameFile(int fd, const fs::path& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Removes the lock file at `path` when it is stale (see the header); false when it is
// not, or when it cannot be removed safely.
bool removeStaleLock(const fs::path& path) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return false;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 4096) return false;
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    if (::read(file.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    // Ill-formed UTF-8 becomes U+FFFD in trimming, which no number parses.
    auto pid = numbers::parseInt(unicode::trimmed(text), INT_MIN, INT_MAX);
    if (!pid) return false;
    if (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) return false;
    // A live owner keeps its flock; under ours, the file at the path must still be this one.
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) return false;
    if (!sameFile(file.fd, path)) return false;
    return ::unlink(path.c_str()) == 0;
}

}  // namespace

UpdateInstallationLock::UpdateInstallationLock(fs::path path) : path_(std::move(path)) {
    const std::string owner = std::to_string(::getpid());
    bool removedStale = false;
    for (;;) {
        const fs::path temporary = path_.parent_path() / (path_.filename().string() + "." + uuidString() + ".tmp");
        Descriptor file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (file.fd < 0) lockError(errno);
        int linkError = 0;
        if (::write(file.fd, owner.data(), owner.size()) != static_cast<ssize_t>(owner.size()))
            linkError = errno != 0 ? errno : EIO;
        else if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0 || ::link(temporary.c_str(), path_.c_str()) != 0)
            linkError = errno;
        ::unlink(temporary.c_str());
        if (linkError == 0) {
            descriptor_ = file.release();
            return;
        }
        if (linkError != EEXIST) lockError(linkError);
        if (removedStale || !removeStaleLock(path_)) throw UpdateInstallerError(Kind::updaterAlreadyRunning);
        removedStale = true;
    }
}

UpdateInstallationLock::~UpdateInstallationLock() {
    if (descriptor_ < 0) return;
    if (sameFile(descriptor_, path_)) ::unlink(path_.c_str());
    ::close(descriptor_);
}

}  // namespace vandrel
