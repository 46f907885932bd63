#pragma once
// The central directory of a ZIP archive as written: each entry's name (raw bytes) and, for
// entries recorded on Unix, its Unix mode with the file type. The unpacking library folds
// every type but folder and link into "file"; the update package's check reads the types
// here first.
#include <cstdint>
#include <string>
#include <vector>

namespace vandrel {

struct ZipCentralEntry {
    std::string name;
    std::uint32_t unixMode = 0;  // 0: not recorded on Unix
};

// Reads the central directory of the ZIP archive open at `fd` (with pread: the file offset
// is left alone); ZIP64 end records are followed. Throws UpdateInstallerError
// replacementFailed ("пакет не читается: ...") when the end record or the directory cannot
// be found or read, or the directory is larger than 64 MiB.
std::vector<ZipCentralEntry> readZipCentralDirectory(int fd);

}  // namespace vandrel
