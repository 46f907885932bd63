// What the store keeps after files are verified on a disk: the revalidation feed (each
// verified file with the place to look for it), the audit of a revalidation pass, where
// each project was archived, the return of waiting jobs when their disk is connected again,
// the index as the company catalog reads it, and forgetting everything known of one disk.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "model/ArchivePaths.h"
#include "store/SQLiteStore.h"
#include "store/JobChanges.h"

namespace vandrel {

namespace {

// Where to look for one verified file, from the job's volume J, the recorded duplicate path
// D and the newest match (MV, MP). A file confirmed on another disk is looked for there, not
// on the disk the queue writes to now.
struct RevalidationPlace {
    // Empty when neither the job nor a match names a disk.
    std::string volume;
    std::optional<std::string> path;  // absent: the expected archive path
};

RevalidationPlace chooseRevalidationPlace(const std::string& jobVolume, const std::string& duplicatePath,
                                          const std::optional<std::string>& matchVolume,
                                          const std::optional<std::string>& matchPath) {
    // The job's disk goes first and the match's disk only fills a gap; with neither, the result is
    // an empty string.
    const auto fallbackVolume = [&] { return !jobVolume.empty() ? jobVolume : matchVolume.value_or(std::string()); };
    if (!duplicatePath.empty()) {
        // The match names the duplicate's disk only if it has the very same path. With job disk A,
        // a match on B at the duplicate's path gives B; a match at another path says nothing about
        // the duplicate, so A stays.
        if (matchVolume && matchPath == duplicatePath) return {*matchVolume, duplicatePath};
        return {fallbackVolume(), duplicatePath};
    }
    // Without a duplicate, a match on another disk supplies both disk and path. For job disk A, a
    // match on B gives B with the matched path, while a match on A gives A with no path, and the
    // caller builds the expected one. An empty job disk differs from a named one, so the match is
    // used then too.
    if (matchVolume && matchPath && *matchVolume != jobVolume) return {*matchVolume, *matchPath};
    return {fallbackVolume(), std::nullopt};
}

}  // namespace

// ---- Revalidation feed ------------------------------------------------------------------------

std::vector<LocalVerificationReference> ArchiveIndexStore::loadVerifiedFilesForRevalidation(
    MediaTrack track, const std::optional<std::string>& afterFileID, std::int64_t limit) {
    // Both match columns come from the same row (ties broken the same way).
    static constexpr std::string_view kNewestMatch =
        " FROM local_cloud_matches m WHERE m.cloud_file_id=f.id AND m.content_hash=f.content_hash AND m.size=f.size "
        "ORDER BY m.verified_at DESC,m.volume_uuid,m.local_path LIMIT 1)";
    // Job snapshots take precedence over the profile and the destination, so later edits of those
    // do not redirect finished files. Grouping gives one row per file even when several jobs
    // include it. The current_file_id IS NOT NULL test is essential: a single NULL in a NOT IN
    // list would keep every row out of the result. Files that a job is working on are left out by
    // that list.
    static const std::string sql =
        "SELECT f.id,f.size,f.content_hash,f.rev,f.local_mtime,"
        "COALESCE(j.destination_volume_uuid_snapshot,dp.volume_uuid,d.volume_uuid),"
        "COALESCE(f.duplicate_of_path,''),"
        "COALESCE(j.destination_root_snapshot,dp.destination_path,d.destination_path),"
        "COALESCE(NULLIF(p.archive_folder_name,''),p.title),s.root_kind,"
        "COALESCE(o.relative_path,f.local_relative_path),"
        "(SELECT m.volume_uuid" + std::string(kNewestMatch) + ",(SELECT m.local_path" + std::string(kNewestMatch) +
        " FROM files f JOIN projects p ON p.id=f.project_id JOIN sources s ON s.id=f.source_id "
        "LEFT JOIN local_path_overrides o ON o.file_id=f.id "
        "LEFT JOIN job_files jf ON jf.file_id=f.id AND jf.included=1 LEFT JOIN jobs j ON j.id=jf.job_id "
        "LEFT JOIN destination_profiles dp ON dp.id=COALESCE(j.destination_profile_id,j.destination_id) "
        "LEFT JOIN destinations d ON d.id=j.destination_id "
        "WHERE f.media_track=?1 AND f.verification_state='verified' AND f.included=1 AND (?2 IS NULL OR f.id>?2) "
        "AND f.id NOT IN(SELECT current_file_id FROM jobs WHERE current_file_id IS NOT NULL AND state IN("
        "'downloading','verifying','pause_requested','retry_backoff','waiting_for_disk','waiting_for_network')) "
        "GROUP BY f.id ORDER BY f.id LIMIT ?3;";
    OperationLock lock(*this);
    Statement statement = prepare(sql);
    // Paging goes by id: pass the last file id of one page to get the next, or no id to start. The
    // limit is held between 1 and 1000, so a request for 5000 returns at most 1000 rows and a
    // short page need not be the last. A negative limit would mean no limit to SQLite.
    statement.bindText(1, rawValue(track)).bindText(2, afterFileID).bindInt(3, std::clamp<std::int64_t>(limit, 1, 1000));
    std::vector<LocalVerificationReference> references;
    while (statement.step()) {
        LocalVerificationReference reference;
        reference.fileID = statement.text(0);
        reference.expectedSize = statement.int64(1);
        reference.expectedHash = statement.text(2);
        reference.expectedRev = statement.text(3);
        reference.cachedModificationTime = statement.optionalReal(4);
        // Columns 11 and 12 are the disk and path of the newest match. Both are absent when no
        // match has the file's current hash and size, so a match for older content is ignored.
        const RevalidationPlace place = chooseRevalidationPlace(statement.text(5), statement.text(6),
                                                                statement.optionalText(11), statement.optionalText(12));
        reference.volumeUUID = place.volume;
        // The expected path is built from the root, the project folder, the root kind and the
        // relative path, where an override precedes the recorded relative path.
        reference.absolutePath =
            place.path ? *place.path
                       : expectedArchiveFileURL(statement.text(7), statement.text(8), statement.text(9), statement.text(10))
                             .string();
        references.push_back(std::move(reference));
    }
    return references;
}

void ArchiveIndexStore::recordRevalidationChanges(std::int64_t checkedFiles, std::int64_t missingFiles,
                                                  std::int64_t changedFiles) {
    OperationLock lock(*this);
    // Only the counts are logged; no file row is changed here. SQLite reads false as the number 0,
    // so the stored JSON holds 0 for both mutation flags.
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','local_archive_revalidation_changed','archive_catalog',NULL,"
        "json_object('checkedFiles',?1,'missingFiles',?2,'changedFiles',?3,'cloudMutation',false,"
        "'localMutation',false));");
    audit.bindInt(1, checkedFiles).bindInt(2, missingFiles).bindInt(3, changedFiles);
    audit.run();
}

void ArchiveIndexStore::recordRevalidationWithheld(std::int64_t withheldFiles,
                                                   const std::vector<std::string>& volumeUUIDs) {
    std::string volumes;
    // The disks are joined with commas and no trailing one: A and B become "A,B", and an empty
    // list becomes an empty string. This happens before the lock is taken, which keeps the lock
    // for the write alone.
    for (const std::string& volume : volumeUUIDs) {
        if (!volumes.empty()) volumes += ',';
        volumes += volume;
    }
    OperationLock lock(*this);
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','local_archive_revalidation_withheld','archive_catalog',NULL,"
        "json_object('withheldFiles',?1,'volumes',?2,'cloudMutation',false,'localMutation',false));");
    audit.bindInt(1, withheldFiles).bindText(2, volumes);
    audit.run();
}

// ---- Archived locations ------------------------------------------------------------------------

std::vector<ProjectArchiveLocation> ArchiveIndexStore::loadProjectArchiveLocations() {
    OperationLock lock(*this);
    // Rows of one project, track and disk are added up, so a project spread over two disks gives
    // two entries per track. A disk without an archive_volumes row is still listed, with an empty
    // name and no sticker number. The order of disks within a project and track is not fixed.
    Statement statement = prepare(
        "SELECT a.project_id,a.media_track,a.volume_uuid,COALESCE(v.display_name,''),v.sticker_number,"
        "sum(a.verified_files),sum(a.verified_bytes),max(a.verified_at) "
        "FROM archived_project_locations a LEFT JOIN archive_volumes v ON v.volume_uuid=a.volume_uuid "
        "GROUP BY a.project_id,a.media_track,a.volume_uuid ORDER BY a.project_id,a.media_track;");
    std::vector<ProjectArchiveLocation> locations;
    while (statement.step()) {
        ProjectArchiveLocation location;
        location.projectID = statement.text(0);
        // Any text other than "photo" is taken as video.
        location.mediaTrack = statement.text(1) == "photo" ? MediaTrack::photo : MediaTrack::video;
        location.volumeUUID = statement.text(2);
        location.volumeDisplayName = statement.text(3);
        location.stickerNumber = statement.optionalText(4);
        location.verifiedFiles = statement.int64(5);
        location.verifiedBytes = statement.int64(6);
        if (const auto at = statement.optionalText(7)) location.verifiedAt = parseTimestamp(*at);
        locations.push_back(std::move(location));
    }
    return locations;
}

// ---- Reconnected disks ---------------------------------------------------------------------------

std::int64_t ArchiveIndexStore::requeueJobsForReconnectedVolume(const std::string& volumeUUID) {
    OperationLock lock(*this);
    std::int64_t requeued = 0;
    // The state change, the history rows and the audit row commit together, so a requeued job
    // cannot lack its history. The count lives outside the lambda because it is returned after the
    // commit.
    runTransaction([&](Tx&) {
        // Exactly the jobs this update changed get a history row; other disks' jobs
        // requeued moments ago are not named again.
        std::vector<std::string> jobIDs;
        {
            // The disk is resolved in the same order as in the revalidation feed: job snapshot,
            // profile, destination. A job for which none of them names a disk compares as NULL and
            // stays waiting. The inner block closes this statement before the history is written.
            Statement update = prepare(
                "UPDATE jobs SET state='queued',retry_after=NULL,recovery_decision='volume_reconnected',"
                "updated_at=datetime('now') WHERE state='waiting_for_new_disk' AND "
                "COALESCE(destination_volume_uuid_snapshot,"
                "(SELECT p.volume_uuid FROM destination_profiles p "
                "WHERE p.id=COALESCE(jobs.destination_profile_id,jobs.destination_id)),"
                "(SELECT d.volume_uuid FROM destinations d WHERE d.id=jobs.destination_id))=?1 RETURNING id;");
            update.bindText(1, volumeUUID);
            while (update.step()) jobIDs.push_back(update.text(0));
        }
        requeued = static_cast<std::int64_t>(jobIDs.size());
        // When nothing was waiting, reconnecting the disk leaves no audit row.
        if (requeued == 0) return;
        Statement history = prepare(
            "INSERT INTO job_history(job_id,event,timestamp,bytes,retries,reason,details_json) "
            "VALUES(?1,'queued',datetime('now'),0,0,?2,json_object('volumeUUID',?3,'cloudMutation',false));");
        for (const std::string& jobID : jobIDs) {
            // The statement is reset after each run because SQLite accepts new bindings only then.
            history.bindText(1, jobID).bindText(2, kVolumeReconnectedReason).bindText(3, volumeUUID);
            history.run();
            history.reset();
        }
        // One row stands for the whole reconnection and carries the number of jobs; the history
        // rows above name them one by one.
        Statement audit = prepare(
            "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
            "VALUES(datetime('now'),'system','volume_reconnected_requeue','archive_volume',?1,"
            "json_object('requeuedJobs',?2,'cloudMutation',false));");
        audit.bindText(1, volumeUUID).bindInt(2, requeued);
        audit.run();
    });
    return requeued;
}

// ---- The index for the catalog, and forgetting a disk --------------------------------------------

std::vector<ArchiveCatalogIndexRow> ArchiveIndexStore::loadPresentArchiveFileLocations() {
    std::vector<ArchiveCatalogIndexRow> rows;
    // Moving the row out is allowed because the visitor assigns a whole new row before the next
    // call.
    visitPresentArchiveFileLocations([&](ArchiveCatalogIndexRow& row) { rows.push_back(std::move(row)); });
    return rows;
}

// The callback runs with the lock held and the query still open, so it should be brief and must
// not keep the reference, whose object is reused for the next row. Rows come in no fixed order.
// Unlike loadPresentArchiveFileLocations, this holds one row in memory at a time.
void ArchiveIndexStore::visitPresentArchiveFileLocations(const std::function<void(ArchiveCatalogIndexRow&)>& visit) {
    OperationLock lock(*this);
    Statement statement =
        prepare("SELECT volume_uuid,root_path,relative_path,size FROM local_archive_files WHERE present=1;");
    ArchiveCatalogIndexRow row;
    while (statement.step()) {
        row = {statement.text(0), statement.text(1), statement.text(2), statement.int64(3)};
        visit(row);
    }
}

void ArchiveIndexStore::forgetArchiveVolumeContents(Tx& tx, const std::string& volumeUUID, std::int64_t files,
                                                    std::int64_t bytes) {
    // The deletes and the audit row must succeed or fail as one, hence the caller's transaction.
    // files and bytes are not counted here but go into the audit row as given. The disk's own
    // archive_volumes row survives and only loses its link to the last scan.
    requireOwnTransaction(tx);
    // Matches first: they refer to the indexed files. A scan that a replacement names stays,
    // since it proves that the move to the new disk took place.
    static constexpr std::string_view kDeletes[] = {
        "DELETE FROM local_cloud_matches WHERE volume_uuid=?1;",
        "DELETE FROM local_archive_files WHERE volume_uuid=?1;",
        "DELETE FROM archived_project_locations WHERE volume_uuid=?1;",
        "DELETE FROM local_archive_scans WHERE volume_uuid=?1 "
        "AND id NOT IN(SELECT verified_scan_id FROM archive_volume_replacements);",
        "UPDATE archive_volumes SET last_scan_id=NULL,last_scan_completed_at=NULL WHERE volume_uuid=?1;",
    };
    for (std::string_view sql : kDeletes) {
        // Each statement has the disk as its single parameter, so one loop serves them all; an
        // entry added to the list has to keep to that.
        Statement statement = prepare(sql);
        statement.bindText(1, volumeUUID);
        statement.run();
    }
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','archive_volume_contents_forgotten','archive_volume',?1,"
        "json_object('files',?2,'bytes',?3,'cloudMutation',false));");
    audit.bindText(1, volumeUUID).bindInt(2, files).bindInt(3, bytes);
    audit.run();
}

bool ArchiveIndexStore::revokeLocalVerification(Tx& tx, const std::string& fileID) {
    requireOwnTransaction(tx);
    // SQLite evaluates the right-hand sides against the old row, so each CASE still sees
    // 'verified' although the first assignment changes it. A file in another state keeps that
    // state and its verified fields and loses only the local facts. IS and IS NOT also handle
    // NULL, so a NULL local_status counts as something to change.
    Statement update = prepare(
        "UPDATE files SET verification_state=CASE WHEN verification_state='verified' THEN 'discovered' "
        "ELSE verification_state END,"
        "verified_rev=CASE WHEN verification_state='verified' THEN NULL ELSE verified_rev END,"
        "verified_at=CASE WHEN verification_state='verified' THEN NULL ELSE verified_at END,"
        "local_size=NULL,local_mtime=NULL,local_hash=NULL,local_status='needs_download' "
        "WHERE id=?1 AND (verification_state IS 'verified' OR local_size IS NOT NULL OR local_mtime IS NOT NULL "
        "OR local_hash IS NOT NULL OR local_status IS NOT 'needs_download');");
    update.bindText(1, fileID);
    // No changed row means that the file is unknown or already reset. A second call for the same
    // file therefore returns false and does not mark its jobs again.
    if (update.run() == 0) return false;
    store_detail::markJobsOfFileChanged(connection(), fileID);
    return true;
}

}  // namespace vandrel
