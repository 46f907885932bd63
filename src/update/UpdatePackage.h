#pragma once
// The update package on the installing side: a ZIP archive of the new program folder
// (bin/vandrel and Info.json, as `cmake --install` lays it out), checked against the
// signed SHA-256 and unpacked without trusting its entries.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

struct PackageLimits {
    std::int64_t maximumEntries = 100'000;
    std::int64_t maximumBytes = std::int64_t(8) << 30;  // declared file bytes, all entries together
};

// Opens `package` once (no symbolic link, a regular file), hashes that descriptor and
// compares it with `expectedSha256` (either case): a mismatch throws
// UpdateInstallerError::signatureInvalid and nothing is written. Then unpacks the same
// descriptor (ZIP only) into the existing, empty folder `destination`.
//
// Refused with replacementFailed, in one line naming the entry where there is one (what was
// written stays inside `destination`, which the caller removes): an entry with an absolute
// name or a ".." component, a name given twice, a symbolic link that is absolute or, once
// all entries are there, leads outside the tree (requireLinksInside), an entry below a
// symbolic link, a hard link, a device, FIFO or socket (read from the central directory:
// the library would give them as empty files), an entry the library hands over beyond
// those the central directory lists (whatever its end record counts), an entry the library
// warns about (a wrong checksum, data of another size than declared), a file without a
// declared size, whose data outgrows its declared size (refused at the first block past
// it, nothing beyond is written) or falls short of it, more than `maximumEntries` entries or
// declared sizes adding up to more than `maximumBytes` (refused from the central directory
// before anything is written, and again per entry, before the file is made, for a package
// whose directory lies), a central directory that could be another than the one the library
// reads (readZipCentralDirectory: a decoy at the end record's offset, bytes before the first
// local header), and an archive the library cannot read. Set-id, sticky and group/other
// write bits are dropped; folders stay writable by their owner. Every file and folder made is
// synchronised before the call returns.
void unpackVerifiedPackage(const std::filesystem::path& package, std::string_view expectedSha256,
                           const std::filesystem::path& destination, const PackageLimits& limits = {});

// Follows every symbolic link below `root` the way the system does (links met on the way
// followed in turn, ".." applied after them) and refuses with replacementFailed, naming the
// link by its path below `namesFrom`, the first one in sorted order whose way leaves `root`
// or follows more than 40 links.
void requireLinksInside(const std::filesystem::path& root, const std::filesystem::path& namesFrom);

// Info.json of a program folder: {"identifier": ..., "version": ..., "build": ...}.
struct ProgramInfo {
    std::string identifier;
    std::string version;
    std::string build;
};
// nullopt when the file is missing, not JSON, or lacks the texts.
std::optional<ProgramInfo> readProgramInfo(const std::filesystem::path& programFolder);

// The first folder, in a walk of `folder` with each level's names sorted (hidden entries
// skipped, links not followed, no descent into a match), whose Info.json carries
// `identifier` and whose bin/vandrel is an executable regular file; nullopt if none.
std::optional<std::filesystem::path> findCandidateApplication(const std::filesystem::path& folder,
                                                              std::string_view identifier);

}  // namespace vandrel
