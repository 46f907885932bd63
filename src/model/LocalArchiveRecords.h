#pragma once
// Value records of the archive index: files found on an archive disk, disk files offered as
// copies of cloud files, verified files to check again on disk, and indexed files as the
// company catalog sees them.
#include <cstdint>
#include <optional>
#include <string>

namespace vandrel {

// One regular file found by a disk scan.
struct LocalArchiveFileRecord {
    std::string absolutePath;
    std::string rootPath;        // the scanned root, without a trailing "/"
    std::string relativePath;    // below the root, without leading or trailing "/"
    std::string topLevelFolder;  // first component of relativePath
    std::string fileName;
    std::int64_t size = 0;
    double modificationTime = 0;  // seconds since 1970-01-01 UTC

    bool operator==(const LocalArchiveFileRecord&) const = default;
};

// An indexed disk file offered as a possible copy of a cloud file.
struct LocalArchiveHashCandidate {
    std::string volumeUUID;
    std::string absolutePath;
    std::string fileName;
    std::int64_t size = 0;
    double modificationTime = 0;
    // The stored content hash, only while it still describes the file (same size and
    // modification time as when it was computed).
    std::optional<std::string> cachedHash;

    bool operator==(const LocalArchiveHashCandidate&) const = default;
};

// A verified cloud file and the place on disk where it should still be found.
struct LocalVerificationReference {
    std::string fileID;
    std::string absolutePath;
    std::int64_t expectedSize = 0;
    std::string expectedHash;
    std::string expectedRev;
    std::optional<double> cachedModificationTime;  // the file's recorded local mtime
    std::string volumeUUID;                        // empty when no disk is known

    bool operator==(const LocalVerificationReference&) const = default;
};

// One present indexed file for the company catalog.
struct ArchiveCatalogIndexRow {
    std::string volumeUUID;
    std::string rootPath;
    std::string relativePath;
    std::int64_t size = 0;

    bool operator==(const ArchiveCatalogIndexRow&) const = default;
};

}  // namespace vandrel
