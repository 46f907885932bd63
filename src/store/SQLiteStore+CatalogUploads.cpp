// What the engine's catalog uploads read and write beside the file index: whether the
// catalog lists a volume, and the retirement mark of a replaced volume.
#include "store/SQLiteStore.h"

namespace vandrel {

bool CatalogSyncStore::catalogListsActiveVolume(const std::string& volumeUUID) {
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT count(*) FROM catalog_known_volumes WHERE volume_uuid=?1 AND retired=0 AND project_count>0;");
    statement.bindText(1, volumeUUID);
    return statement.step() && statement.int64(0) > 0;
}

void CatalogSyncStore::markCatalogVolumeRetired(const std::string& volumeUUID) {
    OperationLock lock(*this);
    Statement statement =
        prepare("UPDATE catalog_known_volumes SET retired=1,updated_at=datetime('now') WHERE volume_uuid=?1;");
    statement.bindText(1, volumeUUID);
    statement.run();
}

}  // namespace vandrel
