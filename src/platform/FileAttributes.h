#pragma once
// Reading the attributes of one directory entry, behind an interface so that callers
// can be tested against entries the file system refuses (a damaged directory entry
// answers EINVAL), and the one conversion of a file time into the seconds that the
// archive index stores and compares.
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vandrel::platform {

enum class FileType { directory, regular, symbolicLink, other };

// A file time (st_mtim) as seconds since 1970: the double nearest to the exact time. Every
// place that writes a disk file's modification time into the archive index or compares
// one with it goes through this function, because the index compares times by exact
// equality: two conversions that round differently would make an unchanged file look
// changed.
double secondsSince1970(const timespec& time) noexcept;

struct FileAttributes {
    std::optional<FileType> type;  // absent when the entry reports no type
    std::int64_t size = 0;
    double modificationTime = 0;  // content modification time, secondsSince1970(st_mtim)

    bool operator==(const FileAttributes&) const = default;
};

class FileAttributeReader {
public:
    virtual ~FileAttributeReader() = default;
    // The attributes of the entry itself (a symbolic link is not followed).
    // Throws FileSystemError with the errno of the failed read.
    virtual FileAttributes attributesOfItem(const std::filesystem::path& path) const = 0;

    // The reader of the real file system.
    static const FileAttributeReader& system();
};

// lstat(2).
class PosixFileAttributeReader final : public FileAttributeReader {
public:
    FileAttributes attributesOfItem(const std::filesystem::path& path) const override;
};

}  // namespace vandrel::platform
