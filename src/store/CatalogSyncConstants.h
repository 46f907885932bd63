#pragma once
// Texts, limits and queries of the company catalog sync, the archive fingerprints and the client
// reservations. SQLiteStore inherits them, so each is also spelled SQLiteStore::kName.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace vandrel {

struct CatalogSyncConstants {
    // ---- Catalog sync settings, outbox and history (SQLiteStore+CatalogSync.cpp) --------
    static constexpr std::string_view kCatalogSettingsMissingMessage = "Настройки онлайн-каталога отсутствуют";
    static constexpr std::string_view kCatalogServerURLInvalidMessage = "Некорректный URL онлайн-каталога";
    static constexpr std::string_view kCatalogManifestInvalidMessage = "Некорректный metadata manifest";
    static constexpr std::int64_t kCatalogManifestMaxBytes = 8'388'608;
    static constexpr std::int64_t kCatalogMaxAttempts = 12;
    static constexpr std::int64_t kCatalogMaxRetryDelaySeconds = 3600;
    static constexpr std::chrono::seconds kCatalogClaimLease{600};

    // ---- Archive fingerprints and file-index pages (SQLiteStore+ArchiveFingerprints.cpp) ----
    // The page query (?1 volume, ?2 limit, ?3 offset) walks local_archive_files_catalog_page,
    // made by ensureQueueReadIndexes, in order: a page of a large volume sorts nothing.
    static constexpr std::string_view kArchiveFilesPageQuery =
        "SELECT relative_path,file_name,size,content_hash,last_seen_at FROM local_archive_files "
        "WHERE volume_uuid=?1 AND present=1 ORDER BY relative_path LIMIT ?2 OFFSET ?3;";
    // The same pages read one after another (?1 volume, ?2 limit; ?3 and ?4 the relative and
    // absolute path of the previous page's last file): each page starts at its key in the
    // same index, whose entries end with the absolute path, so no page skips the ones before.
    static constexpr std::string_view kArchiveFilesFirstPageQuery =
        "SELECT relative_path,file_name,size,content_hash,last_seen_at,absolute_path FROM local_archive_files "
        "WHERE volume_uuid=?1 AND present=1 ORDER BY relative_path,absolute_path LIMIT ?2;";
    static constexpr std::string_view kArchiveFilesNextPageQuery =
        "SELECT relative_path,file_name,size,content_hash,last_seen_at,absolute_path FROM local_archive_files "
        "WHERE volume_uuid=?1 AND present=1 AND (relative_path,absolute_path)>(?3,?4) "
        "ORDER BY relative_path,absolute_path LIMIT ?2;";

    // ---- Client reservations (SQLiteStore+Reservations.cpp) -----------------------------
    static constexpr std::string_view kReservationNeedsFolderMessage = "Выберите хотя бы одну папку Dropbox.";
    static constexpr std::string_view kProtectedFolderMissingMessage = "Protected folder record not found.";
    static constexpr std::string_view kProtectedReason = "Protected: client access";
};

}  // namespace vandrel
