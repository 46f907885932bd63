#pragma once
// Texts and queries of the archive index: disk scans, matching, revalidation and content indexing.
// SQLiteStore inherits them, so each is also spelled SQLiteStore::kName.
#include <string_view>

namespace vandrel {

struct ArchiveIndexConstants {
    // ---- Disk scans and indexed files (SQLiteStore+ArchiveIndex.cpp) --------------------
    static constexpr std::string_view kUnknownArchiveScanMessage = "Local archive scan не найден: ";
    static constexpr std::string_view kInterruptedArchiveScanMessage =
        "Предыдущая полная сверка была прервана. Последний завершённый каталог сохранён.";
    // The page of unhashed files (?1 volume, ?2 limit, ?3 the path the page starts after)
    // reads only the partial index of present unhashed rows, so a page never walks the rows
    // a hashing pass already did.
    static constexpr std::string_view kUnhashedArchiveFilesQuery =
        "SELECT absolute_path,size,modification_time FROM local_archive_files "
        "INDEXED BY local_archive_files_unhashed "
        "WHERE volume_uuid=?1 AND present=1 AND content_hash IS NULL AND absolute_path>?3 "
        "ORDER BY absolute_path LIMIT ?2;";
    // The name lookup (?1 volume, ?2 name, ?3 size, ?4 expected path) through the index built
    // with the same NOCASE collation as the comparison.
    static constexpr std::string_view kLocalFilesByNameAndSizeQuery =
        "SELECT volume_uuid,absolute_path,file_name,size,modification_time,"
        "CASE WHEN hash_size=size AND hash_modification_time=modification_time THEN content_hash END "
        "FROM local_archive_files INDEXED BY local_archive_files_name_nocase_size "
        "WHERE volume_uuid=?1 AND file_name=?2 COLLATE NOCASE AND size=?3 AND present=1 "
        "ORDER BY CASE WHEN absolute_path=?4 THEN 0 ELSE 1 END,absolute_path COLLATE NOCASE;";

    // ---- Matching disk files to cloud files (SQLiteStore+Matching.cpp) ------------------
    // A differing file blocks the cloud file's place: local status "conflict_review"; with
    // `exclude` the file also leaves the queue.
    static constexpr std::string_view kLocalConflictExclusionReason =
        "Локальный файл существует, но size/content hash не совпадает — требуется решение";

    // ---- Revalidation, archived locations, reconnect, forgetting (SQLiteStore+Revalidation.cpp) ----
    static constexpr std::string_view kVolumeReconnectedReason = "Диск снова подключён — проект вернулся в очередь.";

    // ---- Catalog service: content indexing, revalidation resets (SQLiteStore+DiskScans.cpp) ----
    // A hash for an indexed file (?1 volume, ?2 path, ?3 size, ?4 modification time, ?5 hash),
    // stored only while the present row still has that size and time.
    static constexpr std::string_view kStoreArchiveFileHash =
        "UPDATE local_archive_files SET content_hash=?5,hash_size=?3,hash_modification_time=?4,"
        "last_seen_at=datetime('now') WHERE volume_uuid=?1 AND absolute_path=?2 AND size=?3 "
        "AND modification_time=?4 AND present=1;";
};

}  // namespace vandrel
