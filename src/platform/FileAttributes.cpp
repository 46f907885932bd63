#include "platform/FileAttributes.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/FileSystemError.h"

namespace vandrel::platform {

FileAttributes PosixFileAttributeReader::attributesOfItem(const std::filesystem::path& path) const {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw FileSystemError(errno, "lstat", path);
    FileAttributes out;
    out.size = static_cast<std::int64_t>(info.st_size);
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
