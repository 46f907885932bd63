// Cheap signs that the local archive index changed (a whole-index and a per-volume
// fingerprint), a volume's hash coverage, the paged read of a volume's present files in
// the company catalog's file form, and the marker of the last uploaded file index.
// Everything here reads, except markCatalogFilesUploaded.
#include <algorithm>
#include <string>

#include "store/CatalogManifestRules.h"
#include "store/SQLiteStore.h"
#include "support/Numbers.h"

namespace vandrel {

namespace {

// Followed by the volume UUID it forms the app_settings key, one marker row per volume. Changing
// it would orphan the stored markers, and every volume would read as having none.
constexpr std::string_view kUploadedKeyPrefix = "catalog_files_uploaded:";

// A row of the page queries (relative path, file name, size, hash, last seen) as the
// catalog takes it.
CatalogFilePayload catalogFilePayload(const Statement& statement) {
    CatalogFilePayload file;
    file.relativePath = statement.text(0);
    file.fileName = statement.text(1);
    file.sizeBytes = statement.int64(2);
    auto hash = statement.optionalText(3);
    // An empty hash is left unset like a NULL one, so the payload has a single form for a missing
    // hash.
    if (hash && !hash->empty()) file.contentHash = std::move(hash);
    file.verifiedAt = catalogTimeText(statement.optionalText(4));
    return file;
}

}  // namespace

// Joins the number of present rows and their newest last_seen_at. An index without present files
// still gives a value, "0|", because an aggregate without GROUP BY returns one row.
std::optional<std::string> CatalogSyncStore::archiveIndexFingerprint() {
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT count(*)||'|'||COALESCE(max(last_seen_at),'') FROM local_archive_files WHERE present=1;");
    if (!statement.step()) return std::nullopt;
    return statement.optionalText(0);
}

// Joins five figures with bars: file count, total size, total path length, newest modification
// time and number of hashed files. Two files of 100 and 50 bytes at "a/b" and "c", newest time 7,
// one hashed, give 2|150|4|7|1; hashing the other one changes only the last part.
std::optional<std::string> CatalogSyncStore::archiveVolumeFingerprint(const std::string& volumeUUID) {
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT count(*),COALESCE(sum(size),0),"
        "COALESCE(sum(length(relative_path)),0)||'|'||COALESCE(max(modification_time),0)||'|'||count(content_hash) "
        "FROM local_archive_files WHERE volume_uuid=?1 AND present=1;");
    statement.bindText(1, volumeUUID);
    // The aggregate yields a row even for an unknown volume, so the count has to be tested to
    // report no files.
    if (!statement.step() || statement.int64(0) < 1) return std::nullopt;
    return numbers::formatInt(statement.int64(0)) + "|" + numbers::formatInt(statement.int64(1)) + "|" +
           statement.text(2);
}

// Returns the present files first, then those with a hash, since count(content_hash) skips NULLs.
// A volume without present files gives {0, 0}.
std::pair<std::int64_t, std::int64_t>
CatalogSyncStore::archiveVolumeHashCoverage(const std::string& volumeUUID) {
    OperationLock lock(*this);
    Statement statement =
        prepare("SELECT count(*),count(content_hash) FROM local_archive_files WHERE volume_uuid=?1 AND present=1;");
    statement.bindText(1, volumeUUID);
    if (!statement.step()) return {0, 0};
    return {statement.int64(0), statement.int64(1)};
}

std::vector<CatalogFilePayload> CatalogSyncStore::loadArchiveFilesPage(const std::string& volumeUUID,
                                                                       std::int64_t offset,
                                                                       std::int64_t limit) {
    OperationLock lock(*this);
    // A page of a million-file volume never sorts under the store's lock.
    Statement statement = prepare(kArchiveFilesPageQuery);
    // SQLite reads a negative LIMIT as no limit, so the clamp turns such a request into an empty
    // page instead of the whole volume.
    statement.bindText(1, volumeUUID).bindInt(2, std::max<std::int64_t>(limit, 0)).bindInt(3,
                                                                                       std::max<std::int64_t>(offset, 0));
    std::vector<CatalogFilePayload> files;
    // Rows without a relative path are dropped after the query returned them, so a page can hold
    // fewer files than rows read.
    while (statement.step())
        if (!statement.isNull(0)) files.push_back(catalogFilePayload(statement));
    return files;
}

// Pages by key instead of offset: the caller passes the last key of one page as `after` to get the
// next, and none for the first.
ArchiveFilesPage CatalogSyncStore::loadArchiveFilesPageAfter(const std::string& volumeUUID,
                                                             const std::optional<ArchiveFilesPageKey>& after,
                                                             std::int64_t limit) {
    OperationLock lock(*this);
    Statement statement = prepare(after ? kArchiveFilesNextPageQuery : kArchiveFilesFirstPageQuery);
    statement.bindText(1, volumeUUID).bindInt(2, std::max<std::int64_t>(limit, 0));
    // Parameters 3 and 4 are bound only for the next-page query, which continues behind this key.
    // The absolute path tells apart rows that share a relative path.
    if (after) statement.bindText(3, after->relativePath).bindText(4, after->absolutePath);
    ArchiveFilesPage page;
    std::string lastAbsolutePath;
    while (statement.step()) {
        if (statement.isNull(0)) continue;
        page.files.push_back(catalogFilePayload(statement));
        // Set only for rows that are kept, so it belongs to the same row as files.back() when the
        // key is built. The payload itself does not carry this path.
        lastAbsolutePath = statement.text(5);
    }
    if (!page.files.empty()) page.last = ArchiveFilesPageKey{page.files.back().relativePath, lastAbsolutePath};
    return page;
}

// Gives nothing both when the volume has no marker row and when its JSON lacks a fingerprint, as
// json_extract then returns NULL.
std::optional<std::string> CatalogSyncStore::catalogFilesUploadedFingerprint(const std::string& volumeUUID) {
    OperationLock lock(*this);
    Statement statement =
        prepare("SELECT json_extract(value_json,'$.fingerprint') FROM app_settings WHERE key=?1 LIMIT 1;");
    statement.bindText(1, std::string(kUploadedKeyPrefix) + volumeUUID);
    if (!statement.step()) return std::nullopt;
    return statement.optionalText(0);
}

// Stores the fingerprint as the caller gives it, without comparing it with the index. A repeated
// call replaces the volume's earlier marker and its time.
void CatalogSyncStore::markCatalogFilesUploaded(const std::string& volumeUUID,
                                                const std::string& fingerprint) {
    OperationLock lock(*this);
    Statement statement = prepare(
        "INSERT INTO app_settings(key,value_json,updated_at) VALUES(?1,json_object('fingerprint',?2),datetime('now')) "
        "ON CONFLICT(key) DO UPDATE SET value_json=excluded.value_json,updated_at=excluded.updated_at;");
    statement.bindText(1, std::string(kUploadedKeyPrefix) + volumeUUID).bindText(2, fingerprint);
    statement.run();
}

}  // namespace vandrel
