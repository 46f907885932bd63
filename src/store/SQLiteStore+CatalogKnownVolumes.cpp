// The local copy of the company catalog's disks and projects, and what it does to local
// sticker numbers: a disk without a sticker adopts the catalog's, and a local number the
// catalog gives to another disk is released. The copy is a snapshot replaced whole on
// every fetch; it never counts as a verified local copy. (Which local projects it covers
// is worked out by refreshCatalogCoveredProjects before each queue preview.)
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/ArchivePaths.h"
#include "model/ArchiveVolume.h"
#include "store/SQLiteStore.h"
#include "support/Numbers.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// The catalog sends counts as decimal text; anything that does not read is 0.
std::int64_t catalogCount(const std::string& text) { return numbers::parseInt(text).value_or(0); }

}  // namespace

void CatalogSyncStore::replaceCatalogKnownVolumes(Tx& tx, const std::vector<SharedCatalogVolume>& volumes) {
    requireOwnTransaction(tx);
    executeLocked("DELETE FROM catalog_known_volumes;");
    executeLocked("DELETE FROM catalog_known_projects;");

    Statement project = prepare(
        "INSERT OR REPLACE INTO catalog_known_projects(volume_uuid,name,match_key,file_count,total_bytes,verified_at) "
        "VALUES(?1,?2,?3,?4,?5,?6);");
    for (const SharedCatalogVolume& volume : volumes) {
        if (volume.retired) continue;
        for (const SharedCatalogVolume::Project& entry : volume.projects) {
            project.reset();
            project.bindText(1, volume.volumeUUID)
                .bindText(2, entry.name)
                .bindText(3, catalogMatchKey(entry.name))
                .bindInt(4, catalogCount(entry.fileCount))
                .bindInt(5, catalogCount(entry.totalBytes))
                .bindText(6, entry.verifiedAt);
            project.run();
        }
    }
    // A plain INSERT: a UUID listed twice fails, and the caller keeps the previous snapshot.
    Statement known = prepare(
        "INSERT INTO catalog_known_volumes(volume_uuid,sticker_number,display_name,filesystem,retired,project_count,"
        "updated_at) VALUES(?1,?2,?3,?4,?5,?6,datetime('now'));");
    for (const SharedCatalogVolume& volume : volumes) {
        std::optional<std::string> sticker;
        if (volume.stickerNumber) {
            std::string trimmedSticker = unicode::trimmed(*volume.stickerNumber);
            if (!trimmedSticker.empty()) sticker = std::move(trimmedSticker);
        }
        known.reset();
        known.bindText(1, volume.volumeUUID)
            .bindText(2, sticker)
            .bindText(3, volume.displayName)
            .bindText(4, volume.filesystem)
            .bindBool(5, volume.retired)
            .bindInt(6, static_cast<std::int64_t>(volume.projects.size()));
        known.run();
    }

    // Adoption: audit first, then the change (retired catalog rows count too).
    constexpr std::string_view kAdoptable =
        "FROM archive_volumes v JOIN catalog_known_volumes k ON k.volume_uuid=v.volume_uuid "
        "WHERE (v.sticker_number IS NULL OR trim(v.sticker_number,' '||char(9,10,11,12,13))='') "
        "AND k.sticker_number IS NOT NULL AND k.sticker_number<>''";
    static const std::string adoptAudit =
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "SELECT datetime('now'),'system','archive_volume_sticker_adopted','archive_volume',v.volume_uuid,"
        "json_object('stickerNumber',k.sticker_number,'source','catalog','cloudMutation',false) " +
        std::string(kAdoptable) + ";";
    static const std::string adopt =
        "UPDATE archive_volumes SET sticker_number=(SELECT k.sticker_number FROM catalog_known_volumes k "
        "WHERE k.volume_uuid=archive_volumes.volume_uuid) WHERE volume_uuid IN (SELECT v.volume_uuid " +
        std::string(kAdoptable) + ");";
    executeLocked(adoptAudit);
    executeLocked(adopt);

    releaseStickersClaimedByCatalog(tx);
}

void CatalogSyncStore::releaseStickersClaimedByCatalog(Tx& tx) {
    requireOwnTransaction(tx);
    std::vector<std::pair<std::string, std::string>> local;
    {
        Statement statement = prepare("SELECT volume_uuid,sticker_number FROM archive_volumes "
                                      "WHERE sticker_number IS NOT NULL ORDER BY volume_uuid;");
        while (statement.step()) {
            std::string sticker = statement.text(1);
            if (!unicode::trimmed(sticker).empty()) local.emplace_back(statement.text(0), std::move(sticker));
        }
    }
    std::map<std::string, std::optional<std::string>> catalogSticker;  // by volume
    std::map<std::string, std::string> owner;                           // two-digit number -> volume
    {
        Statement statement =
            prepare("SELECT volume_uuid,sticker_number FROM catalog_known_volumes ORDER BY rowid;");
        while (statement.step()) {
            const std::string volume = statement.text(0);
            const auto sticker = statement.optionalText(1);
            catalogSticker[volume] = sticker;
            if (const auto number = twoDigitStickerNumber(sticker)) owner[*number] = volume;
        }
    }

    Statement clear = prepare("UPDATE archive_volumes SET sticker_number=NULL WHERE volume_uuid=?1;");
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','archive_volume_sticker_released','archive_volume',?1,"
        "json_object('stickerNumber',?2,'ownedBy',?3,'source','catalog','cloudMutation',false));");
    for (const auto& [volume, sticker] : local) {
        const auto number = twoDigitStickerNumber(sticker);
        if (!number) continue;
        const auto claimed = owner.find(*number);
        if (claimed == owner.end() || claimed->second == volume) continue;
        const auto own = catalogSticker.find(volume);
        if (own == catalogSticker.end()) continue;
        if (twoDigitStickerNumber(own->second) == number) continue;
        clear.reset();
        clear.bindText(1, volume);
        clear.run();
        audit.reset();
        audit.bindText(1, volume).bindText(2, sticker).bindText(3, claimed->second);
        audit.run();
    }
}

}  // namespace vandrel
