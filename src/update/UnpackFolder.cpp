// Unpack folders held by an exclusive flock on the folder's own descriptor.
#include "update/UnpackFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileSystemError.h"
#include "support/Codec.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

// The folder opened without following a link; -1 when that fails.
int openFolder(const fs::path& folder) {
    int fd = -1;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// flock without waiting; false while another open description holds it.
bool tryLock(int fd) {
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace

UnpackFolder::UnpackFolder(const fs::path& parent)
    : path_(parent / (std::string(kUnpackPrefix) + uuidString())) {
    if (::mkdir(path_.c_str(), 0700) != 0) throw FileSystemError(errno, "mkdir", path_);
    fd_ = openFolder(path_);
    if (fd_ < 0 || !tryLock(fd_)) {
        const int error = fd_ < 0 ? errno : EWOULDBLOCK;
        if (fd_ >= 0) ::close(fd_);
        ::rmdir(path_.c_str());
        throw FileSystemError(error, "lock", path_);
    }
}

UnpackFolder::~UnpackFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    ::close(fd_);
}

void removeStaleUnpackFolders(const fs::path& parent) {
    std::error_code error;
    std::vector<fs::path> candidates;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(kUnpackPrefix)) candidates.push_back(it->path());
    }
    for (const fs::path& folder : candidates) {
        const int fd = openFolder(folder);
        if (fd < 0) continue;  // gone meanwhile, or not a folder: not an unpack folder of ours
        if (tryLock(fd)) fs::remove_all(folder, error);
        ::close(fd);
    }
}

}  // namespace vandrel
