// The engine's background catalog uploads: retirements of replaced disks and the file
// indexes of the archive disks. Neither throws: a failed step becomes a diagnostic dump
// (catalog_server_unreachable) and the work goes on with the next disk.
#include "engine/VandrelCore.h"

#include "catalog/CatalogUpdateFlag.h"
#include "engine/ApplicationEvents.h"
#include "store/ArchiveFilesPager.h"
#include "support/Numbers.h"

namespace vandrel {

namespace {

// Sync on and no update being installed; the settings when so.
std::optional<CatalogSyncSettings> backgroundCatalogGate(SQLiteStore& store) {
    // Settings that cannot be read count as sync switched off, so the noexcept callers simply end.
    try {
        auto settings = store.loadCatalogSyncSettings();
        if (!settings.enabled || isUpdateInstalling())
            return std::nullopt;
        return settings;
    } catch (...) {
        return std::nullopt;
    }
}

// Resets the in-flight flag on every way out.
struct InFlightReset {
    std::atomic<bool>& flag;
    ~InFlightReset() { flag = false; }
};

} // namespace

// One device service is built for the whole pass, and each pair is then reported on its own, so a
// failing disk does not hold up those after it.
void VandrelCore::retireReplacedVolumes() noexcept {
    const auto settings = backgroundCatalogGate(*store_);
    if (!settings)
        return;
    std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
    try {
        pairs = store_->loadPendingCatalogRetirements();
    } catch (...) {
        return;
    }
    if (pairs.empty())
        return;
    std::optional<CatalogDeviceAuthorizationService> service;
    try {
        service.emplace(makeCatalogDeviceService(*settings));
    } catch (...) {
        return;
    }
    for (const auto& [oldVolume, newVolume] : pairs) {
        try {
            if (!service->retireVolume(oldVolume, newVolume))
                continue;
            // Marked only once the server accepted the retirement; a refusal leaves the pair
            // unmarked without a dump. If the mark itself throws, the failure is dumped and no
            // retired event is recorded.
            store_->markCatalogVolumeRetired(oldVolume);
        } catch (const std::exception& error) {
            dumpCatalogFailure(std::string("Каталогу не удалось сообщить о выбывшем диске: ") + error.what(),
                               "retireReplacedVolumes");
            continue;
        }
        recordApplicationEventBestEffort(*store_, "catalog_volume_retired",
                                         "volume=" + oldVolume + " replacedBy=" + newVolume.value_or("—"));
    }
}

// Sends the file index of each disk that holds files, was not replaced, and whose fingerprint
// differs from the one recorded at its last accepted upload. Lists, fingerprints and pages are
// read through displayStore(), while the upload marks and events go to store_.
void VandrelCore::uploadFileIndexes() noexcept {
    // exchange returns the old value: true means another call is still uploading. This one must
    // leave before the reset guard below exists, or it would clear the flag of the running call.
    if (indexUploadInFlight_.exchange(true))
        return;
    InFlightReset reset{indexUploadInFlight_};
    const auto settings = backgroundCatalogGate(*store_);
    if (!settings)
        return;
    const auto reading = displayStore();
    std::vector<ArchiveVolumeSnapshot> volumes;
    try {
        volumes = reading->loadArchiveVolumes();
    } catch (...) {
        return;
    }
    // A failed read leaves the set empty, so no disk is held back as replaced in this pass.
    std::set<std::string> replaced;
    try {
        replaced = store_->loadReplacedVolumeUUIDs();
    } catch (...) {
    }
    for (const auto& volume : volumes) {
        const std::string& uuid = volume.volumeUUID;
        if (volume.presentFiles <= 0 || replaced.contains(uuid))
            continue;
        std::optional<std::string> fingerprint;
        try {
            fingerprint = reading->archiveVolumeFingerprint(uuid);
        } catch (...) {
        }
        // Without a fingerprint an upload could not be recorded as done, so the disk is passed
        // over.
        if (!fingerprint)
            continue;
        std::optional<std::string> recorded;
        try {
            recorded = store_->catalogFilesUploadedFingerprint(uuid);
        } catch (...) {
        }
        // A missing or unreadable record is an empty optional, which never equals the fingerprint,
        // so the disk goes on to the next check.
        if (recorded == fingerprint)
            continue;
        std::pair<std::int64_t, std::int64_t> coverage{0, 0};
        try {
            coverage = reading->archiveVolumeHashCoverage(uuid);
        } catch (...) {
        }
        const auto [present, hashed] = coverage;
        // Stays true when the query fails, so the stricter hash rule below applies.
        bool listed = true;
        try {
            listed = reading->catalogListsActiveVolume(uuid);
        } catch (...) {
        }
        // A disk the catalog already lists needs nine tenths of its files hashed: of 1000 present,
        // 900 pass (9000 >= 9000) and 899 do not. An unlisted disk passes with any present file. A
        // failed coverage read leaves 0 present, which skips the disk either way.
        if (!(present > 0 && (!listed || hashed * 10 >= present * 9))) {
            bool first = false;
            {
                std::lock_guard lock(mutex_);
                // insert reports whether the disk is new to the set, so the skip is recorded once
                // per disk for the life of this engine. The lock is released before the event is
                // written.
                first = indexUploadSkipLogged_.insert(uuid).second;
            }
            if (first)
                recordApplicationEventBestEffort(*store_, "catalog_files_upload_skipped",
                                                 "volume=" + uuid + " present=" + numbers::formatInt(present) +
                                                     " hashed=" + numbers::formatInt(hashed) +
                                                     ": каталог знает диск лучше");
            continue;
        }
        // Rounded up: one file beyond a full page adds a page.
        const std::int64_t pages = std::max<std::int64_t>(
            1, (volume.presentFiles + kCatalogFilesPageSize - 1) / kCatalogFilesPageSize);
        try {
            auto service = makeCatalogDeviceService(*settings);
            // Each page continues after the last key of the one before it.
            ArchiveFilesPager loadPage(*reading, uuid, kCatalogFilesPageSize);
            // std::ref hands over this pager itself, so its place in the listing is not kept in a
            // copy.
            const bool accepted = service.uploadFileIndex(uuid, pages, std::ref(loadPage));
            if (!accepted)
                continue;
            // The fingerprint was taken before the pages were read. If the disk's fingerprint
            // changes during the upload, the recorded one no longer matches and a later pass sends
            // the index again.
            store_->markCatalogFilesUploaded(uuid, *fingerprint);
        } catch (const std::exception& error) {
            dumpCatalogFailure(std::string("Индекс файлов диска не отправлен: ") + error.what(), "uploadFileIndexes");
            continue;
        }
        recordApplicationEventBestEffort(*store_, "catalog_files_uploaded",
                                         "volume=" + uuid + " files=" + numbers::formatInt(volume.presentFiles) +
                                             " pages=" + numbers::formatInt(pages));
    }
}

} // namespace vandrel
