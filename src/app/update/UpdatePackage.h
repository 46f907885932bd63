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
    std::int64_t maximumBytes = std::int64_t(8) << 30;  // unpacked file bytes
};

// Opens `package` once (no symbolic link, a regular file), hashes that descriptor and
// compares it with `expectedSha256` (either case): a mismatch throws
// UpdateInstallerError::signatureInvalid and nothing is written. Then unpacks the same
// descriptor (ZIP only) into the existing, empty folder `destination`.
//
// Refused with replacementFailed (what was written stays inside `destination`, which the
// caller removes): an entry with an absolute name or a ".." component, a name given twice,
// a symbolic link that is absolute or leads outside the tree, an entry below a symbolic
// link, a hard link, a device, FIFO or socket, more than `maximumEntries` entries or more
// than `maximumBytes` of file data, and an archive the library cannot read. Set-id, sticky
// and group/other write bits are dropped; folders stay writable by their owner. Every file
// and folder made is synchronised before the call returns.
void unpackVerifiedPackage(const std::filesystem::path& package, std::string_view expectedSha256,
                           const std::filesystem::path& destination, const PackageLimits& limits = {});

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
