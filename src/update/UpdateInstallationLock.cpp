#include "update/UpdateInstallationLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>

#include "update/UpdateInstallerError.h"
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

// A file with the owner's identifier, written and locked before it has a name: an O_TMPFILE
// file where the file system offers one (a holder killed before the link leaves nothing
// behind), else a uniquely named temporary that is unlinked after the link.
struct UnlinkedOwnerFile {
    Descriptor file;
    fs::path temporary;  // empty for an O_TMPFILE file

    // 0, or the errno of the link; EEXIST when a lock file is already there.
    int linkTo(const fs::path& path) {
        if (temporary.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        }
        const int error = ::link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
        ::unlink(temporary.c_str());
        return error;
    }
    ~UnlinkedOwnerFile() {
        if (!temporary.empty()) ::unlink(temporary.c_str());
    }
};

void openOwnerFile(UnlinkedOwnerFile& owner, const fs::path& lockPath) {
    const fs::path folder = lockPath.parent_path().empty() ? fs::path(".") : lockPath.parent_path();
    owner.file.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (owner.file.fd >= 0) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) lockError(errno);
    owner.temporary = lockPath.parent_path() / (lockPath.filename().string() + "." + uuidString() + ".tmp");
    owner.file.fd = ::open(owner.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (owner.file.fd < 0) {
        owner.temporary.clear();
        lockError(errno);
    }
}

}  // namespace

UpdateInstallationLock::UpdateInstallationLock(fs::path path) : path_(std::move(path)) {
    const std::string pid = std::to_string(::getpid());
    bool removedStale = false;
    for (;;) {
        UnlinkedOwnerFile owner;
        openOwnerFile(owner, path_);
        int linkError = 0;
        if (::write(owner.file.fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size()))
            linkError = errno != 0 ? errno : EIO;
        else if (::flock(owner.file.fd, LOCK_EX | LOCK_NB) != 0)
            linkError = errno;
        else
            linkError = owner.linkTo(path_);
        if (linkError == 0) {
            descriptor_ = owner.file.release();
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
