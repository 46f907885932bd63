#pragma once
// Reading the attributes of one directory entry, behind an interface so that callers
// can be tested against entries the file system refuses (a damaged directory entry
// answers EINVAL).
#include <cstdint>
#include <filesystem>
#include <optional>

namespace vandrel::platform {

enum class FileType { directory, regular, symbolicLink, other };

struct FileAttributes {
    std::optional<FileType> type;  // absent when the entry reports no type
    std::int64_t size = 0;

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
