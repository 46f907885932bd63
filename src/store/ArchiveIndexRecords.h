#pragma once
// Records the archive index operations of the store read back.
#include <cstdint>
#include <optional>
#include <string>

namespace vandrel {

// A present indexed file as the duplicate-folder tools read it; the stored hash is given
// as stored, without the validity test.
struct LocalArchiveFileRow {
    std::string absolutePath;
    std::string relativePath;
    std::int64_t size = 0;
    std::optional<std::string> contentHash;
    std::string volumeUUID;

    bool operator==(const LocalArchiveFileRow&) const = default;
};

// A present indexed file that has no content hash yet.
struct UnhashedLocalFile {
    std::string absolutePath;
    std::int64_t size = 0;
    double modificationTime = 0;

    bool operator==(const UnhashedLocalFile&) const = default;
};

// A content hash computed for an indexed file, with the indexed size and modification time
// it was computed for.
struct ScannedFileHash {
    std::string absolutePath;
    std::int64_t size = 0;
    double modificationTime = 0;
    std::string contentHash;

    bool operator==(const ScannedFileHash&) const = default;
};

// The present indexed files below one folder of a disk.
struct ArchiveFolderMeasure {
    std::int64_t files = 0;
    std::int64_t bytes = 0;

    bool operator==(const ArchiveFolderMeasure&) const = default;
};

}  // namespace vandrel
