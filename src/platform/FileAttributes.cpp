#include "platform/FileAttributes.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/FileSystemError.h"

namespace vandrel::platform {

double secondsSince1970(const timespec& time) noexcept {
    // One rounding: the sum is exact in long double (64-bit mantissa) for every time a
    // file can carry, and only the final narrowing rounds.
    return static_cast<double>(static_cast<long double>(time.tv_sec) + static_cast<long double>(time.tv_nsec) / 1e9L);
}

FileAttributes PosixFileAttributeReader::attributesOfItem(const std::filesystem::path& path) const {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw FileSystemError(errno, "lstat", path);
    FileAttributes out;
    out.size = static_cast<std::int64_t>(info.st_size);
    out.modificationTime = secondsSince1970(info.st_mtim);
    if (S_ISDIR(info.st_mode)) {
        out.type = FileType::directory;
    } else if (S_ISREG(info.st_mode)) {
        out.type = FileType::regular;
    } else if (S_ISLNK(info.st_mode)) {
        out.type = FileType::symbolicLink;
    } else {
        out.type = FileType::other;
    }
    return out;
}

const FileAttributeReader& FileAttributeReader::system() {
    static const PosixFileAttributeReader reader;
    return reader;
}

}  // namespace vandrel::platform
