// Database storage maintenance: the storage report of the settings screen, the two
// compactions (start-up's copying one and the screen's in-place one), the removal of
// backups and the purge of finished inventory staging rows. Everything lives in the
// database's own folder; nothing here touches the archive disks. Events are best effort.
#include <cmath>

#include "engine/ApplicationEvents.h"
#include "engine/DatabaseCompaction.h"
#include "engine/VandrelCore.h"

namespace vandrel {

namespace {

constexpr std::string_view kBackupsFolderName = "Backups";


constexpr std::string_view kWriteMarker =
    "INSERT INTO app_settings(key,value_json,updated_at)\n"
    "VALUES(?1,json_object('at',?2),datetime('now'))\n"
    "ON CONFLICT(key) DO UPDATE SET value_json=excluded.value_json,updated_at=excluded.updated_at;";

DatabasePageFigures readPageFigures(SQLiteStore& store) {
    DatabasePageFigures figures;
    figures.pageSize = store.queryInt("PRAGMA page_size;");
    figures.pageCount = store.queryInt("PRAGMA page_count;");
    figures.freelistCount = store.queryInt("PRAGMA freelist_count;");
    return figures;
}

}  // namespace

bool isCompactionDue(const DatabasePageFigures& figures, std::optional<SystemTime> marker, SystemTime now,
                     CompactionMarkerRule rule) {
    if (!marker && rule == CompactionMarkerRule::required) return false;
    const std::int64_t total = figures.totalBytes();
    if (total < 1) return false;
    if (marker && secondsSince1970(now) - secondsSince1970(*marker) < kCompactionMinimumMarkerAgeSeconds) return false;
    const std::int64_t free = figures.freeBytes();
    return free >= kCompactionFreeBytesThreshold ||
           static_cast<double>(free) / static_cast<double>(total) >= kCompactionFreeRatioThreshold;
}

std::int64_t compactionHeadroomBytes(const DatabasePageFigures& figures) {
    const std::int64_t live = std::max<std::int64_t>(figures.totalBytes() - figures.freeBytes(), 0);
    return live + live / 5 + kCompactionHeadroomExtraBytes;
}

std::filesystem::path VandrelCore::backupsFolder() const {
    return store_->databasePath().parent_path() / kBackupsFolderName;
}

void VandrelCore::writeCompactionMarker(SystemTime at) {
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        Statement statement = tx.prepare(kWriteMarker);
        statement.bindText(1, kCompactionMarkerKey).bindDouble(2, secondsSince1970(at));
        statement.run();
    });
}

StorageReport VandrelCore::storageReport() {
    StorageReport report;
    const std::filesystem::path database = store_->databasePath();
    try {
        report.databaseFreeBytes = readPageFigures(*store_).freeBytes();
    } catch (...) {
        report.databaseFreeBytes = 0;
    }
    report.databaseBytes = fileSize(database);
    // The write-ahead log, under SQLite's name and under the name with a "wal" extension.
    report.walBytes = fileSize(database.string() + "-wal") + fileSize(database.string() + ".wal");
    report.backups = StorageMaintenance::listBackups(backupsFolder());
    return report;
}

void VandrelCore::compactDatabaseIfNeeded() noexcept {
    try {
        const DatabasePageFigures figures = readPageFigures(*store_);
        const std::optional<SystemTime> marker = store_->loadSettingMarkerDate(kCompactionMarkerKey);
        if (!marker) return;
        std::int64_t volumeFree = 0;
        try {
            volumeFree = parts_.volumes->freeBytes(store_->databasePath().parent_path());
        } catch (...) {
            volumeFree = 0;
        }
        const SystemTime now = parts_.clock->now();
        if (!isCompactionDue(figures, marker, now, CompactionMarkerRule::required)) return;
        if (volumeFree < compactionHeadroomBytes(figures)) return;
        const std::int64_t saved = store_->compact(now);
        openReadStore();
        try {
            writeCompactionMarker(now);
        } catch (...) {
            // Dropped: the next start-up may compact once more.
        }
        recordApplicationEventBestEffort(*store_, "database_compacted", "startup freed=" + std::to_string(saved));
    } catch (...) {
        // Start-up's compaction never fails; the database stays as the store left it.
    }
}

std::optional<std::int64_t> VandrelCore::compactDatabase() {
    const DatabasePageFigures figures = readPageFigures(*store_);
    const std::optional<SystemTime> marker = store_->loadSettingMarkerDate(kCompactionMarkerKey);
    const SystemTime now = parts_.clock->now();
    if (!isCompactionDue(figures, marker, now, CompactionMarkerRule::optional)) return std::nullopt;
    const auto [rows, saved] = purgeInventoryStaging();
    writeCompactionMarker(now);
    recordApplicationEventBestEffort(*store_, "database_compacted",
                                     "auto freed=" + std::to_string(saved) + " rows=" + std::to_string(rows));
    return saved;
}

std::pair<std::int64_t, std::int64_t> VandrelCore::purgeInventoryStaging() {
    const std::filesystem::path database = store_->databasePath();
    const std::int64_t before = fileSize(database);
    constexpr std::string_view kCount = "SELECT count(*) FROM inventory_staging_files;";
    const std::int64_t countBefore = store_->queryInt(kCount);
    store_->execute(kPurgeCompletedInventoryStaging);
    const std::int64_t countAfter = store_->queryInt(kCount);
    store_->execute("VACUUM;");
    // The vacuumed pages sit in the write-ahead log until a checkpoint moves them into the
    // file and cuts it; without one the file (and what it saved) would shrink only later.
    try {
        store_->queryInt("PRAGMA wal_checkpoint(TRUNCATE);");
    } catch (...) {
        // A reader holds the log: the file shrinks at a later checkpoint.
    }
    const std::int64_t after = fileSize(database);
    return {countBefore - countAfter, std::max<std::int64_t>(before - after, 0)};
}

std::int64_t VandrelCore::removeBackups(bool expiredOnly) noexcept {
    try {
        std::vector<StorageMaintenance::BackupEntry> entries = StorageMaintenance::listBackups(backupsFolder());
        if (expiredOnly) entries = StorageMaintenance::pruneBackups(entries, parts_.clock->now());
        std::int64_t freed = 0;
        for (const auto& entry : entries) {
            std::error_code error;
            std::filesystem::remove_all(entry.url, error);
            if (!error) freed += entry.bytes;
        }
        if (freed > 0) {
            recordApplicationEventBestEffort(*store_, "backups_removed",
                                             std::string(expiredOnly ? "expired" : "all") +
                                                 " count=" + std::to_string(entries.size()) +
                                                 " freed=" + std::to_string(freed));
        }
        return freed;
    } catch (...) {
        return 0;
    }
}

}  // namespace vandrel
