/*
 * Finds out by experiment whether a folder's file system folds case. The folder is held open and
 * every step works relative to that descriptor, so the lookups and the probe stay in one folder
 * even if its path is renamed meanwhile. A taken name leads to another attempt, up to eight, while
 * other creation failures end the search without an answer.
 */
#include "platform/CaseFolding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cctype>
#include <string>

namespace vandrel::platform {

std::optional<bool> probeCaseFolding(const std::filesystem::path& folder) {
    static std::atomic<unsigned> counter{0};
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return std::nullopt;
    std::optional<bool> folds;
    for (int attempt = 0; attempt < 8 && !folds; ++attempt) {
        // The process id and the shared atomic counter keep concurrent probes, in other processes
        // or threads, from choosing the same name.
        const std::string name = ".vandrel-case-probe-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        struct stat info {};
        // Names already there, in either case, are someone else's.
        if (::fstatat(folderFd, upper.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) continue;
        const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        ::close(fd);
        // The upper-case name, absent a moment ago, now finds the probe only where case folds.
        folds = ::fstatat(folderFd, upper.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        ::unlinkat(folderFd, name.c_str(), 0);
    }
    ::close(folderFd);
    return folds;
}

}  // namespace vandrel::platform
