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
    std::uint32_t unixMode = 0;      // 0: not recorded on Unix
    std::uint64_t declaredSize = 0;  // the uncompressed size (ZIP64's where it is given there)
};

struct ZipCentralDirectory {
    std::uint64_t declaredEntries = 0;  // the end record's count
    // Every entry the directory's bytes hold, also past the end record's count.
    std::vector<ZipCentralEntry> entries;
};

// Reads the central directory of the ZIP archive open at `fd` (with pread: the file offset
// is left alone); ZIP64 end records are followed. Throws UpdateInstallerError
// replacementFailed ("пакет не читается: ...") when the end record or the directory cannot
// be found or read, holds fewer entries than the end record counts, or is larger than
// 64 MiB; and when the directory read here could be another than the one the unpacking
// library reads: the directory does not end exactly where its end record (or ZIP64 end
// record) begins, the end record's comment holds another end signature, the ZIP64 record
// names more than one volume, or the file does not begin with a local header (an archive of
// no entries: with its directory).
ZipCentralDirectory readZipCentralDirectory(int fd);

}  // namespace vandrel
