// The frame every operation of the catalog service shares: construction, the check of a
// destination root, and what counts as an archive file.
#include "reconcile/LocalArchiveCatalogService.h"

#include <system_error>
#include <utility>

namespace vandrel {

bool isTransferLeftover(std::string_view path) { return path.ends_with(".partial") || path.ends_with(".crdownload"); }

LocalArchiveCatalogService::LocalArchiveCatalogService(SQLiteStore& store, const platform::FileAttributeReader& files,
                                                       platform::VolumeInfo& volumes,
                                                       MountedVolumeUUIDs mountedVolumeUUIDs,
                                                       HashStopPredicate shouldStopHashing)
    : store_(store),
      files_(files),
      volumes_(volumes),
      mountedVolumeUUIDs_(std::move(mountedVolumeUUIDs)),
      shouldStopHashing_(std::move(shouldStopHashing)) {}

LocalArchiveCatalogService::MountedVolumeUUIDs LocalArchiveCatalogService::systemMountedVolumeUUIDs() {
    return [] { return platform::mountedVolumeUUIDs(platform::VolumeInfo::system()); };
}

void LocalArchiveCatalogService::checkDestinationRoot(const std::filesystem::path& root,
                                                      const std::string& expectedVolumeUUID) const {
    std::error_code error;
    if (!std::filesystem::exists(root, error)) throw LocalArchiveCatalogError::destinationMissing(root.string());
    const platform::FileAttributes attributes = files_.attributesOfItem(root);
    const platform::VolumeResourceValues values = volumes_.resourceValues(root);
    if (attributes.type != platform::FileType::directory)
        throw LocalArchiveCatalogError::scanUnavailable(root.string());
    if (values.volumeUUID != expectedVolumeUUID)
        throw LocalArchiveCatalogError::wrongVolume(expectedVolumeUUID, values.volumeUUID);
}

}  // namespace vandrel
