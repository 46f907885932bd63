// The archive index: disk scans and the files they find, the presence of each indexed
// file, and the verified downloads indexed without a scan.
//
// Rules kept here:
// - A stored content hash describes a row only while hash_size and hash_modification_time
//   equal its size and modification time; a rescan that finds either changed clears all
//   three hash columns together.
// - Presence is mark and sweep. Beginning a scan changes no row; the rows of the volume whose
//   path lies below the scan's root (whichever root first indexed them, e.g. a verified
//   download indexed under its track folder) that the scan neither recorded nor saw written
//   otherwise since it began become absent in the same transaction that records the complete
//   enumeration. A scan that fails or is interrupted earlier leaves presence exactly as the
//   last completed enumeration left it.
// - "Since it began" is decided by the volume's write counter (archive_volumes.index_writes),
//   which cannot tie as time stamps of whole seconds do: it counts the begin of each scan,
//   the end of each walk and each verified download. A row is spared when a verified download
//   wrote it after the scan began, or when another scan recorded it that was still walking
//   when this one began. Rows the walk never visits (a name starting with "." or not UTF-8
//   on the way below the root) are never swept; light revalidation checks them one by one.
// - Rows are never deleted here; only forgetting a volume deletes them.
// - Discovered batches commit without waiting for the disk (they can be found again); the
//   step that records the complete enumeration commits at full durability and carries them.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileOps.h"
#include "store/SQLiteStore.h"
#include "store/StoreOperationHelpers.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

std::string pseudoScanID(const std::string& volumeUUID) { return "app-verified:" + volumeUUID; }

// A path found on a disk never holds a NUL byte. One that did would be stored whole but
// read by SQLite's text functions only up to the NUL (the folder listing would show a
// shorter name), and the file system would see a shorter path: it is refused where it enters.
void refuseNulBytes(std::initializer_list<std::string_view> paths, const char* operation) {
    for (const std::string_view path : paths)
        if (path.find('\0') != std::string_view::npos)
            throw std::invalid_argument(std::string(operation) + ": a disk path holds a NUL byte");
}

// Rows of the volume below the scan's root (?2 volume, ?3 root) that the scan (?1) did not
// record and that nothing wrote since it began (?4, its begun_at_write).
constexpr std::string_view kUnseenRows =
    "SELECT absolute_path FROM local_archive_files "
    "WHERE volume_uuid=?2 AND present=1 AND last_scan_id<>?1 "
    "AND (absolute_path=?3 OR substr(absolute_path,1,length(?3)+1)=?3||'/') "
    "AND verified_at_write<=?4 "
    "AND NOT EXISTS(SELECT 1 FROM local_archive_scans b WHERE b.id=local_archive_files.last_scan_id "
    "AND (b.state='indexing' OR b.walked_at_write>?4));";

// Whether the walk of `root` visits `absolutePath` (below it): no name on the way starts
// with "." and every name is UTF-8. A file the walk never visits is never found by it, so
// its absence from the walk says nothing (a cloud file "._A001.MOV" that was downloaded).
bool walkVisits(std::string_view absolutePath, std::string_view root) {
    const std::string_view below = absolutePath.substr(std::min(root.size() + 1, absolutePath.size()));
    if (!unicode::isValidUtf8(below)) return false;
    return below.empty() || (below.front() != '.' && below.find("/.") == std::string_view::npos);
}

// The volumes whose last scan is one that did not complete (?1 a scan id; NULL: any failed
// or interrupted scan) name their newest completed scan again, or none. The pseudo-scan of
// verified downloads is no scan of the disk.
constexpr std::string_view kLastScanToNewestCompleted =
    "UPDATE archive_volumes SET last_scan_id=(SELECT s.id FROM local_archive_scans s "
    "WHERE s.volume_uuid=archive_volumes.volume_uuid AND s.state='completed' AND s.id NOT LIKE 'app-verified:%' "
    "ORDER BY datetime(s.completed_at) DESC,s.rowid DESC LIMIT 1) "
    "WHERE last_scan_id IN(SELECT id FROM local_archive_scans WHERE state IN('failed','interrupted') "
    "AND (?1 IS NULL OR id=?1));";

// The volume's write counter moved on by one.
constexpr std::string_view kCountIndexWrite =
    "UPDATE archive_volumes SET index_writes=index_writes+1 WHERE volume_uuid=?1;";

// The scan's walk has ended (completely or not): its end in the volume's write order.
constexpr std::string_view kEndScanWalk =
    "UPDATE local_archive_scans SET walked_at_write=(SELECT index_writes FROM archive_volumes v "
    "WHERE v.volume_uuid=local_archive_scans.volume_uuid) WHERE id=?1;";

// One discovered file. The hash columns are kept only when the stored hash was computed for
// this very size and modification time (the SET expressions read the row as it was).
constexpr std::string_view kUpsertDiscoveredFile =
    "INSERT INTO local_archive_files(volume_uuid,absolute_path,root_path,relative_path,top_level_folder,file_name,"
    "size,modification_time,content_hash,hash_size,hash_modification_time,present,last_scan_id,first_seen_at,"
    "last_seen_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,NULL,NULL,NULL,1,?9,?10,?10) "
    "ON CONFLICT(volume_uuid,absolute_path) DO UPDATE SET root_path=excluded.root_path,"
    "relative_path=excluded.relative_path,top_level_folder=excluded.top_level_folder,file_name=excluded.file_name,"
    "size=excluded.size,modification_time=excluded.modification_time,"
    "content_hash=CASE WHEN hash_size=excluded.size AND hash_modification_time=excluded.modification_time "
    "THEN content_hash END,"
    "hash_size=CASE WHEN hash_size=excluded.size AND hash_modification_time=excluded.modification_time "
    "THEN hash_size END,"
    "hash_modification_time=CASE WHEN hash_size=excluded.size AND hash_modification_time=excluded.modification_time "
    "THEN hash_modification_time END,"
    "present=1,last_scan_id=excluded.last_scan_id,last_seen_at=excluded.last_seen_at;";

// A rescan mostly finds files unchanged: this touches only the columns no index holds, so
// the indexes are not rewritten. When it changes no row the full upsert runs.
constexpr std::string_view kRefreshUnchangedFile =
    "UPDATE local_archive_files SET last_scan_id=?9,last_seen_at=?10 "
    "WHERE volume_uuid=?1 AND absolute_path=?2 AND root_path=?3 AND relative_path=?4 AND top_level_folder=?5 "
    "AND file_name=?6 AND size=?7 AND modification_time=?8 AND present=1;";

void bindDiscoveredFile(Statement& statement, const std::string& volumeUUID, const LocalArchiveFileRecord& file,
                        const std::string& scanID, const std::string& now) {
    statement.bindText(1, volumeUUID)
        .bindText(2, file.absolutePath)
        .bindText(3, file.rootPath)
        .bindText(4, file.relativePath)
        .bindText(5, file.topLevelFolder)
        .bindText(6, file.fileName)
        .bindInt(7, file.size)
        .bindDouble(8, file.modificationTime)
        .bindText(9, scanID)
        .bindText(10, now);
}

}  // namespace

// ---- Scan lifecycle ----------------------------------------------------------------------

void ArchiveIndexStore::beginArchiveScan(Tx& tx, const std::string& volumeUUID,
                                         const std::string& displayName, const std::string& mountPath,
                                         const std::string& filesystem, const std::string& scanID,
                                         const std::string& rootPath) {
    requireOwnTransaction(tx);
    {
        Statement volume = prepare(
            "INSERT INTO archive_volumes(volume_uuid,display_name,mount_path,filesystem,first_seen_at,last_seen_at,"
            "last_scan_id) VALUES(?1,?2,?3,?4,datetime('now'),datetime('now'),?5) "
            "ON CONFLICT(volume_uuid) DO UPDATE SET display_name=excluded.display_name,mount_path=excluded.mount_path,"
            "filesystem=excluded.filesystem,last_seen_at=excluded.last_seen_at,last_scan_id=excluded.last_scan_id;");
        volume.bindText(1, volumeUUID).bindText(2, displayName).bindText(3, mountPath).bindText(4, filesystem);
        volume.bindText(5, scanID);
        volume.run();
    }
    store_detail::wholeStore(*this).ensureVolumeStickerNumberLocked(volumeUUID);
    countIndexWriteLocked(volumeUUID);
    Statement scan = prepare(
        "INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at,begun_at_write) "
        "VALUES(?1,?2,?3,'indexing',datetime('now'),(SELECT index_writes FROM archive_volumes WHERE volume_uuid=?2));");
    scan.bindText(1, scanID).bindText(2, volumeUUID).bindText(3, rootPath);
    scan.run();
}

void ArchiveIndexStore::recordDiscoveredArchiveFiles(const std::string& scanID,
                                                     const std::vector<LocalArchiveFileRecord>& files) {
    if (files.empty()) return;
    for (const LocalArchiveFileRecord& file : files)
        refuseNulBytes({file.absolutePath, file.rootPath, file.relativePath, file.topLevelFolder, file.fileName},
                       "recordDiscoveredArchiveFiles");
    OperationLock lock(*this);
    const std::string volumeUUID = archiveScanVolumeUUIDLocked(scanID);
    // A batch can be found again on the disk: its commit does not wait for the disk; the
    // step that records the complete enumeration commits at full durability.
    store_detail::runRecomputableWrite(connection(), [&] {
        runTransaction([&](Tx&) {
            std::string now;
            {
                Statement clock = prepare("SELECT datetime('now');");
                clock.step();
                now = clock.text(0);
            }
            Statement refresh = prepare(kRefreshUnchangedFile);
            Statement upsert = prepare(kUpsertDiscoveredFile);
            std::int64_t bytes = 0;
            for (const LocalArchiveFileRecord& file : files) {
                bindDiscoveredFile(refresh, volumeUUID, file, scanID, now);
                if (refresh.run() == 0) {
                    bindDiscoveredFile(upsert, volumeUUID, file, scanID, now);
                    upsert.run();
                    upsert.reset();
                }
                refresh.reset();
                bytes += file.size;
            }
            Statement totals = prepare(
                "UPDATE local_archive_scans SET discovered_files=discovered_files+?2,"
                "discovered_bytes=discovered_bytes+?3 WHERE id=?1;");
            totals.bindText(1, scanID).bindInt(2, static_cast<std::int64_t>(files.size())).bindInt(3, bytes);
            totals.run();
        });
    });
}

void ArchiveIndexStore::markArchiveScanReconciling(const std::string& scanID, std::int64_t discoveredFiles,
                                                   std::int64_t discoveredBytes) {
    OperationLock lock(*this);
    runTransaction([&](Tx&) {
        Statement scan = prepare("SELECT volume_uuid,root_path,begun_at_write FROM local_archive_scans WHERE id=?1;");
        scan.bindText(1, scanID);
        if (scan.step()) {
            const std::string volumeUUID = scan.text(0);
            const std::string root = scan.text(1);
            std::vector<std::string> gone;
            Statement unseen = prepare(kUnseenRows);
            unseen.bindText(1, scanID).bindText(2, volumeUUID).bindText(3, root).bindInt(4, scan.int64(2));
            while (unseen.step())
                if (std::string path = unseen.text(0); walkVisits(path, root)) gone.push_back(std::move(path));
            Statement absent =
                prepare("UPDATE local_archive_files SET present=0 WHERE volume_uuid=?1 AND absolute_path=?2;");
            for (const std::string& path : gone) {
                absent.bindText(1, volumeUUID).bindText(2, path);
                absent.run();
                absent.reset();
            }
            endScanWalkLocked(scanID, volumeUUID);
        }
        Statement state = prepare(
            "UPDATE local_archive_scans SET state='reconciling',discovered_files=?2,discovered_bytes=?3 WHERE id=?1;");
        state.bindText(1, scanID).bindInt(2, discoveredFiles).bindInt(3, discoveredBytes);
        state.run();
    });
}

void ArchiveIndexStore::markArchiveScanFailed(const std::string& scanID, const std::string& errorMessage) {
    OperationLock lock(*this);
    runTransaction([&](Tx&) {
        Statement scan = prepare("SELECT volume_uuid FROM local_archive_scans WHERE id=?1 AND state='indexing';");
        scan.bindText(1, scanID);
        if (scan.step()) endScanWalkLocked(scanID, scan.text(0));
        Statement state = prepare(
            "UPDATE local_archive_scans SET state='failed',completed_at=datetime('now'),error_message=?2 WHERE id=?1;");
        state.bindText(1, scanID).bindText(2, errorMessage);
        state.run();
        Statement volume = prepare(kLastScanToNewestCompleted);
        volume.bindText(1, scanID);
        volume.run();
    });
}

void ArchiveIndexStore::countIndexWriteLocked(const std::string& volumeUUID) {
    Statement count = prepare(kCountIndexWrite);
    count.bindText(1, volumeUUID);
    count.run();
}

void ArchiveIndexStore::endScanWalkLocked(const std::string& scanID, const std::string& volumeUUID) {
    countIndexWriteLocked(volumeUUID);
    Statement walked = prepare(kEndScanWalk);
    walked.bindText(1, scanID);
    walked.run();
}

void ArchiveIndexStore::completeArchiveScan(Tx& tx, const std::string& scanID, std::int64_t hashedFiles,
                                            std::int64_t matchedCloudFiles) {
    requireOwnTransaction(tx);
    {
        Statement state = prepare(
            "UPDATE local_archive_scans SET state='completed',hashed_files=?2,matched_cloud_files=?3,"
            "completed_at=datetime('now'),error_message=NULL WHERE id=?1;");
        state.bindText(1, scanID).bindInt(2, hashedFiles).bindInt(3, matchedCloudFiles);
        state.run();
    }
    {
        Statement volume = prepare(
            "UPDATE archive_volumes SET last_scan_completed_at=datetime('now'),last_seen_at=datetime('now') "
            "WHERE last_scan_id=?1;");
        volume.bindText(1, scanID);
        volume.run();
    }
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "SELECT datetime('now'),'system','local_archive_reconciled','archive_volume',volume_uuid,"
        "json_object('rootPath',root_path,'discoveredFiles',discovered_files,'discoveredBytes',discovered_bytes,"
        "'hashedFiles',hashed_files,'matchedCloudFiles',matched_cloud_files,'cloudMutation',false,"
        "'localDelete',false,'localMove',false) FROM local_archive_scans WHERE id=?1;");
    audit.bindText(1, scanID);
    audit.run();
}

void ArchiveIndexStore::recoverInterruptedArchiveScans() {
    OperationLock lock(*this);
    runTransaction([&](Tx&) {
        {
            Statement interrupt = prepare(
                "UPDATE local_archive_scans SET state='interrupted',completed_at=datetime('now'),error_message=?1 "
                "WHERE state IN('indexing','reconciling');");
            interrupt.bindText(1, kInterruptedArchiveScanMessage);
            interrupt.run();
        }
        Statement volumes = prepare(kLastScanToNewestCompleted);
        volumes.run();
    });
}

// ---- Reads ---------------------------------------------------------------------------------

std::string ArchiveIndexStore::archiveScanVolumeUUID(const std::string& scanID) {
    OperationLock lock(*this);
    return archiveScanVolumeUUIDLocked(scanID);
}

std::string ArchiveIndexStore::archiveScanVolumeUUIDLocked(const std::string& scanID) {
    Statement statement = prepare("SELECT volume_uuid FROM local_archive_scans WHERE id=?1 LIMIT 1;");
    statement.bindText(1, scanID);
    if (!statement.step() || statement.isNull(0)) {
        throw StoreError::execute(std::string(kUnknownArchiveScanMessage) + scanID);
    }
    return statement.text(0);
}

std::vector<UnhashedLocalFile> ArchiveIndexStore::loadUnhashedArchiveFiles(const std::string& volumeUUID,
                                                                           std::int64_t limit) {
    return loadUnhashedArchiveFilesAfter(volumeUUID, std::string(), limit);
}

std::vector<LocalArchiveFileRow> ArchiveIndexStore::loadPresentArchiveFiles() {
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT absolute_path,relative_path,size,content_hash,volume_uuid FROM local_archive_files WHERE present=1;");
    std::vector<LocalArchiveFileRow> rows;
    while (statement.step()) {
        rows.push_back(
            {statement.text(0), statement.text(1), statement.int64(2), statement.optionalText(3), statement.text(4)});
    }
    return rows;
}

// ---- Writes outside a scan -------------------------------------------------------------------

void ArchiveIndexStore::recordDuplicateCopyTrashed(const std::string& volumeUUID, const std::string& folderPath) {
    OperationLock lock(*this);
    runTransaction([&](Tx&) {
        // Only the disk the copy left: another disk mounted at the same folder at another time
        // holds its own files under the same paths. SQLite's lower() folds ASCII letters only;
        // lengths are SQLite's own (characters).
        static const std::string sql =
            "UPDATE local_archive_files SET present=0 WHERE volume_uuid=?2 AND CASE WHEN " +
            foldsCaseExpression("local_archive_files.volume_uuid") +
            " THEN lower(absolute_path)=lower(?1) OR lower(substr(absolute_path,1,length(?1)+1))=lower(?1||'/') "
            "ELSE absolute_path=?1 OR substr(absolute_path,1,length(?1)+1)=?1||'/' END;";
        Statement absent = prepare(sql);
        absent.bindText(1, folderPath).bindText(2, volumeUUID);
        absent.run();
        Statement audit = prepare(
            "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
            "VALUES(datetime('now'),'manager','duplicate_copy_trashed','local_folder',NULL,"
            "json_object('path',?1,'cloudMutation',false,'permanentDelete',false));");
        audit.bindText(1, folderPath);
        audit.run();
    });
}

std::string ArchiveIndexStore::foldsCaseExpression(std::string_view volume) {
    const std::string v(volume);
    return "COALESCE((SELECT c.folds_case FROM archive_volumes c WHERE c.volume_uuid=" + v +
           "),(SELECT c.filesystem IN('vfat','msdos','exfat','hfsplus') FROM archive_volumes c WHERE c.volume_uuid=" +
           v + "),0)";
}

std::optional<bool> ArchiveIndexStore::volumeFoldsCase(const std::string& volumeUUID) {
    OperationLock lock(*this);
    Statement select = prepare("SELECT folds_case FROM archive_volumes WHERE volume_uuid=?1;");
    select.bindText(1, volumeUUID);
    if (!select.step() || select.isNull(0)) return std::nullopt;
    return select.int64(0) != 0;
}

void ArchiveIndexStore::recordVolumeFoldsCase(const std::string& volumeUUID, bool foldsCase) {
    OperationLock lock(*this);
    Statement update = prepare("UPDATE archive_volumes SET folds_case=?2 WHERE volume_uuid=?1;");
    update.bindText(1, volumeUUID).bindBool(2, foldsCase);
    update.run();
}

void ArchiveIndexStore::indexVerifiedArchiveFile(const std::string& volumeUUID, const std::string& rootPath,
                                                 const std::string& absolutePath, double modificationTime,
                                                 std::int64_t size, const std::string& contentHash) {
    refuseNulBytes({rootPath, absolutePath}, "indexVerifiedArchiveFile");
    if (!verifiedArchivePlace(rootPath, absolutePath)) return;
    // An unknown size is never indexed as a size: the hash would look valid for -1 bytes.
    // Size and time then come from one read of the file itself (outside the store's lock).
    if (size < 0) {
        const auto status = platform::regularFileStatus(absolutePath);
        if (!status) return;
        size = status->size;
        modificationTime = status->modificationTime;
    }

    OperationLock lock(*this);
    if (!isArchiveVolumeRegisteredLocked(volumeUUID)) return;
    runTransaction([&](Tx&) {
        writeVerifiedArchiveFileLocked(volumeUUID, rootPath, absolutePath, modificationTime, size, contentHash);
    });
}

std::optional<ArchiveIndexStore::VerifiedArchivePlace> ArchiveIndexStore::verifiedArchivePlace(
    const std::string& rootPath, const std::string& absolutePath) {
    VerifiedArchivePlace place;
    place.root = rootPath;
    if (!place.root.empty() && place.root.back() == '/') place.root.pop_back();
    const std::string prefix = place.root + "/";
    if (absolutePath.size() <= prefix.size() || absolutePath.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    place.relativePath = absolutePath.substr(prefix.size());
    for (std::size_t start = 0; start < place.relativePath.size();) {
        const std::size_t slash = place.relativePath.find('/', start);
        const std::size_t end = slash == std::string::npos ? place.relativePath.size() : slash;
        if (end > start) {
            place.topLevelFolder = place.relativePath.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    place.fileName = absolutePath.substr(absolutePath.rfind('/') + 1);
    return place;
}

bool ArchiveIndexStore::isArchiveVolumeRegisteredLocked(const std::string& volumeUUID) {
    Statement registered = prepare("SELECT count(*) FROM archive_volumes WHERE volume_uuid=?1;");
    registered.bindText(1, volumeUUID);
    return registered.step() && registered.int64(0) != 0;
}

void ArchiveIndexStore::writeVerifiedArchiveFileLocked(const std::string& volumeUUID, const std::string& rootPath,
                                                       const std::string& absolutePath, double modificationTime,
                                                       std::int64_t size, const std::string& contentHash) {
    refuseNulBytes({rootPath, absolutePath}, "indexVerifiedArchiveFile");
    const std::optional<VerifiedArchivePlace> place = verifiedArchivePlace(rootPath, absolutePath);
    if (!place) return;
    const std::string scanID = pseudoScanID(volumeUUID);
    {
        Statement scan = prepare(
            "INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at,completed_at) "
            "VALUES(?1,?2,?3,'completed',datetime('now'),datetime('now')) ON CONFLICT(id) DO NOTHING;");
        scan.bindText(1, scanID).bindText(2, volumeUUID).bindText(3, place->root);
        scan.run();
    }
    countIndexWriteLocked(volumeUUID);
    Statement file = prepare(
        "INSERT INTO local_archive_files(volume_uuid,absolute_path,root_path,relative_path,top_level_folder,"
        "file_name,size,modification_time,content_hash,hash_size,hash_modification_time,present,last_scan_id,"
        "first_seen_at,last_seen_at,verified_at_write) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?7,?8,1,?10,datetime('now'),"
        "datetime('now'),(SELECT index_writes FROM archive_volumes WHERE volume_uuid=?1)) "
        "ON CONFLICT(volume_uuid,absolute_path) DO UPDATE SET size=excluded.size,"
        "modification_time=excluded.modification_time,content_hash=excluded.content_hash,"
        "hash_size=excluded.hash_size,hash_modification_time=excluded.hash_modification_time,present=1,"
        "last_seen_at=excluded.last_seen_at,verified_at_write=excluded.verified_at_write;");
    file.bindText(1, volumeUUID)
        .bindText(2, absolutePath)
        .bindText(3, place->root)
        .bindText(4, place->relativePath)
        .bindText(5, place->topLevelFolder)
        .bindText(6, place->fileName)
        .bindInt(7, size)
        .bindDouble(8, modificationTime)
        .bindText(9, contentHash)
        .bindText(10, scanID);
    file.run();
}

void ArchiveIndexStore::writeDownloadMatchLocked(const std::string& volumeUUID, const std::string& absolutePath,
                                                 const std::string& cloudFileID, const std::string& contentHash,
                                                 std::int64_t size) {
    Statement match = prepare(
        "INSERT INTO local_cloud_matches(cloud_file_id,volume_uuid,local_path,content_hash,size,match_kind,"
        "verified_at) SELECT ?1,?2,?3,?4,?5,'expected_path',datetime('now') WHERE EXISTS (SELECT 1 FROM "
        "local_archive_files WHERE volume_uuid=?2 AND absolute_path=?3) "
        "ON CONFLICT(cloud_file_id,volume_uuid,local_path) DO UPDATE SET content_hash=excluded.content_hash,"
        "size=excluded.size,match_kind=excluded.match_kind,verified_at=excluded.verified_at;");
    match.bindText(1, cloudFileID).bindText(2, volumeUUID).bindText(3, absolutePath).bindText(4, contentHash);
    match.bindInt(5, size);
    match.run();
}

void ArchiveIndexStore::recordArchiveFileHash(const std::string& volumeUUID, const std::string& absolutePath,
                                              std::int64_t size, double modificationTime,
                                              const std::string& contentHash) {
    OperationLock lock(*this);
    runTransaction([&](Tx&) {
        Statement update = prepare(kStoreArchiveFileHash);
        update.bindText(1, volumeUUID).bindText(2, absolutePath).bindInt(3, size).bindDouble(4, modificationTime);
        update.bindText(5, contentHash);
        update.run();
    });
}

}  // namespace vandrel
