// Forgetting the catalog of archive volumes that a completed replacement retired: one volume
// on the manager's word, or every one whose files all lie on another present disk.
#include <string>

#include "engine/ApplicationEvents.h"
#include "engine/VandrelCore.h"
#include "engine/VolumeForgetRefusal.h"
#include "reconcile/LocalArchiveCatalogError.h"

namespace vandrel {

std::pair<std::int64_t, std::int64_t> VandrelCore::forgetVolumeCatalog(const std::string& volumeUUID) {
    if (!store_->loadReplacedVolumeUUIDs().contains(volumeUUID)) throw VolumeForgetRefusal::notReplaced();
    if (platform::mountedVolumeUUIDs(*parts_.volumes).contains(volumeUUID)) throw VolumeForgetRefusal::stillMounted();
    const std::int64_t onlyHere = store_->countFilesOnlyOnVolume(volumeUUID);
    if (onlyHere > 0) {
        throw LocalArchiveCatalogError::scanUnavailable(std::to_string(onlyHere) +
                                                        " файлов подтверждены только этим диском");
    }
    const std::pair<std::int64_t, std::int64_t> forgotten = store_->measureVolumeIndex(volumeUUID);
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_->forgetArchiveVolumeContents(tx, volumeUUID, forgotten.first, forgotten.second);
    });
    return forgotten;
}

std::int64_t VandrelCore::forgetReplacedVolumes() noexcept {
    std::set<std::string> volumes;
    try {
        volumes = store_->loadReplacedVolumeUUIDs();  // ordered by UUID text
    } catch (...) {
        return 0;
    }
    std::int64_t total = 0;
    for (const std::string& volumeUUID : volumes) {
        try {
            if (store_->measureVolumeIndex(volumeUUID).first == 0) continue;
            // A count that cannot be read proves nothing: the volume waits for the next run.
            const auto [notFound, notFoundBytes] = store_->countFilesNotFoundElsewhere(volumeUUID);
            if (notFound > 0) {
                recordApplicationEventBestEffort(*store_, "replaced_volume_forget_deferred",
                                                 "volume=" + volumeUUID + " notFoundElsewhere=" +
                                                     std::to_string(notFound) + " bytes=" +
                                                     std::to_string(notFoundBytes));
                continue;
            }
            const auto [files, bytes] = forgetVolumeCatalog(volumeUUID);
            total += files;
            recordApplicationEventBestEffort(*store_, "replaced_volume_forgotten",
                                             "volume=" + volumeUUID + " files=" + std::to_string(files) +
                                                 " bytes=" + std::to_string(bytes));
        } catch (...) {
            // Refused or failed: nothing is recorded for this volume.
        }
    }
    return total;
}

}  // namespace vandrel
