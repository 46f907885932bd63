// The frame every operation of the catalog service shares: construction, the check of a
// destination root, and what counts as an archive file.
#include "reconcile/LocalArchiveCatalogService.h"

#include <cerrno>
#include <cmath>
#include <system_error>
#include <utility>

#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "support/Unicode.h"
#include "transfer/PartialFiles.h"

namespace vandrel {

// Holds the checks that the catalog operations share, so that they agree on what a usable root, an
// unchanged file and a candidate copy are. An operation first passes its root through the root
// check, then gets candidates from the index by name or size, and confirms each against the
// attributes the disk reports now. The place comparison then decides which kind and status a match
// is recorded with. The index lookups go through the store and the attribute reads through the
// file layer, both held by reference.
bool isTransferLeftover(std::string_view path) { return isPartialFileName(path) || path.ends_with(".crdownload"); }

bool isSameArchivePlace(const std::string& diskPath, const std::filesystem::path& expectedURL) {
    // Both sides get the same standard form first, so "/a/./b" and "/a/b" compare equal; comparing
    // only one standardized side would turn an expected-path copy into one found elsewhere.
    return unicode::canonicallyEqual(platform::standardizedPath(diskPath).string(),
                                     platform::standardizedPath(expectedURL).string());
}

MatchPlaceRecord matchPlaceRecord(bool atExpectedPath) {
    if (atExpectedPath) return {std::string(kExpectedPathMatchKind), std::string(kAlreadyPresentVerifiedStatus)};
    return {std::string(kSameVolumeContentHashMatchKind), std::string(kAlreadyPresentElsewhereVerifiedStatus)};
}

// Store, file layer and volumes are kept as references, while the callbacks are moved in. A null
// clock is replaced by the system clock, so later code can use the clock without testing it.
LocalArchiveCatalogService::LocalArchiveCatalogService(SQLiteStore& store, const platform::FileAttributeReader& files,
                                                       platform::VolumeInfo& volumes,
                                                       MountedVolumeUUIDs mountedVolumeUUIDs,
                                                       HashStopPredicate shouldStopHashing,
                                                       std::shared_ptr<Clock> clock, platform::FolderReads folderReads)
    : store_(store),
      files_(files),
      volumes_(volumes),
      mountedVolumeUUIDs_(std::move(mountedVolumeUUIDs)),
      shouldStopHashing_(std::move(shouldStopHashing)),
      clock_(clock ? std::move(clock) : Clock::system()),
      folderReads_(folderReads) {}

LocalArchiveCatalogService::MountedVolumeUUIDs LocalArchiveCatalogService::systemMountedVolumeUUIDs() {
    // The volumes are read when the returned function is called, not when it is created, so a disk
    // mounted in between is seen.
    return [] { return platform::mountedVolumeUUIDs(platform::VolumeInfo::system()); };
}

void LocalArchiveCatalogService::requireOpenableFolder(const std::filesystem::path& folder,
                                                       const platform::FolderReads& reads) {
    const int error = platform::folderOpenError(folder, reads);
    // These codes mean that no folder is there to open: nothing at the path, a non-folder in it,
    // or a link that cannot be followed. Other codes, such as EACCES, go on to the throw.
    if (error == 0 || error == ENOENT || error == ENOTDIR || error == ELOOP) return;
    throw LocalArchiveCatalogError::scanUnavailable(FileSystemError(error, "open", folder).what());
}

void LocalArchiveCatalogService::checkDestinationRoot(const std::filesystem::path& root,
                                                      const std::string& expectedVolumeUUID) const {
    std::error_code error;
    // The error_code overload does not throw; a path whose existence cannot be determined gives
    // false and is reported as missing too.
    if (!std::filesystem::exists(root, error)) throw LocalArchiveCatalogError::destinationMissing(root.string());
    const platform::FileAttributes attributes = files_.attributesOfItem(root);
    // Read before the type is tested, so for a root that is no folder, a failing volume read is
    // the error the caller sees.
    const platform::VolumeResourceValues values = volumes_.resourceValues(root);
    if (attributes.type != platform::FileType::directory)
        throw LocalArchiveCatalogError::scanUnavailable(root.string());
    if (values.volumeUUID != expectedVolumeUUID)
        throw LocalArchiveCatalogError::wrongVolume(expectedVolumeUUID, values.volumeUUID);
}

std::optional<platform::FileAttributes> LocalArchiveCatalogService::unchangedRegularFile(
    const std::string& path, std::int64_t size, double modificationTime, double window) const {
    platform::FileAttributes attributes;
    // A file that vanished or cannot be read counts as changed, so callers pass over this one copy
    // and try the next instead of ending the whole operation.
    try {
        attributes = files_.attributesOfItem(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!unchangedAttributes(attributes, size, modificationTime, window)) return std::nullopt;
    // The attributes go back to the caller, so that revalidation can record the modification time
    // that was just checked without a second read.
    return attributes;
}

bool LocalArchiveCatalogService::unchangedAttributes(const platform::FileAttributes& attributes,
                                                     std::int64_t size, double modificationTime,
                                                     double window) {
    if (attributes.type != platform::FileType::regular || attributes.size != size) return false;
    // The distance is absolute, so a file whose time went backwards, as after restoring an older
    // copy, counts as moved too.
    const double moved = std::abs(attributes.modificationTime - modificationTime);
    // A zero window needs its own case, because 0 < 0 would reject even an identical time. With a
    // window of 0.001 a shift of exactly 0.001 already fails, and an infinite window lets any
    // finite shift pass, leaving only type and size to decide.
    return window > 0 ? moved < window : moved == 0;
}

std::vector<LocalArchiveHashCandidate> LocalArchiveCatalogService::copiesOf(const std::string& volumeUUID,
                                                                            const std::string& fileName,
                                                                            std::int64_t size,
                                                                            const std::string& expectedPath) const {
    std::vector<LocalArchiveHashCandidate> candidates =
        store_.findLocalFilesByNameAndSize(volumeUUID, fileName, size, expectedPath);
    // The wider search finds renamed copies, but runs only when the name gave nothing: a single
    // name candidate, even one whose hash later differs, keeps it from running. Its results share
    // only the size, so callers must still compare hashes.
    if (candidates.empty()) candidates = store_.findLocalFilesBySize(volumeUUID, size);
    return candidates;
}

}  // namespace vandrel
