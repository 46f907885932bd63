// The migration runner: connection pragmas, then each missing schema version in its own
// immediate transaction together with its schema_migrations row.
#include <stdexcept>
#include <string>

#include "store/SQLiteStore.h"
#include "store/Schema.h"

namespace vandrel {

namespace schema {

// The list is built and checked once, on the first call. Entry i must hold version i + 1, because
// migrateLocked walks the list in order and stops at the first version above its target.
const std::vector<Migration>& migrations() {
    static const std::vector<Migration> all = [] {
        std::vector<Migration> list;
        appendVersions1To10(list);
        appendVersions11To26(list);
        appendVersions27Onward(list);
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].version != static_cast<int>(i) + 1) throw std::logic_error("schema versions out of order");
        }
        if (list.size() != static_cast<std::size_t>(SQLiteStore::kSchemaVersion)) {
            throw std::logic_error("schema version count differs from kSchemaVersion");
        }
        return list;
    }();
    return all;
}

}  // namespace schema

void StoreCore::migrate() {
    migrate(kSchemaVersion);
}

bool StoreCore::isMigrated() {
    OperationLock lock(*this);
    // Without the table the second query would fail, so its absence answers first. The newest
    // version stands for the earlier ones, since migrateLocked applies them in ascending order.
    if (queryIntLocked("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='schema_migrations';") == 0)
        return false;
    return hasAppliedMigrationLocked(kSchemaVersion);
}

void StoreCore::migrate(int upToVersion) {
    OperationLock lock(*this);
    migrateLocked(upToVersion);
}

void StoreCore::migrateLocked(int upToVersion) {
    executeLocked("PRAGMA journal_mode=WAL;");
    executeLocked("PRAGMA synchronous=FULL;");
    executeLocked("PRAGMA foreign_keys=ON;");
    executeLocked("CREATE TABLE IF NOT EXISTS schema_migrations("
                  "version INTEGER PRIMARY KEY,applied_at TEXT NOT NULL);");

    for (const schema::Migration& migration : schema::migrations()) {
        if (migration.version > upToVersion) break;
        // Another connection may have applied it meanwhile; the count sees that.
        if (hasAppliedMigrationLocked(migration.version)) continue;
        runTransaction([&](Tx& tx) {
            tx.execute(migration.sql);
            Statement record = tx.prepare(
                "INSERT INTO schema_migrations(version,applied_at) VALUES(?1,datetime('now'));");
            record.bindInt(1, migration.version);
            record.run();
        });
    }
    // A partial migration skips these indexes. They get no version row, so the SQL runs again on
    // every full migration and has to accept indexes that already exist.
    if (upToVersion >= kSchemaVersion) executeLocked(schema::kQueueReadIndexesSql);
}

}  // namespace vandrel
