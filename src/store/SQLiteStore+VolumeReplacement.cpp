// Replacing a track's archive disk by a new disk that already holds the archive, and the
// readers of past replacements. A replacement deletes nothing on either disk and nothing
// of the old disk's index: it only moves what the database ties to the old disk.
//
// Proof that a cloud file f is on the new disk (?1 in every statement below): a match on
// the new volume with f's current hash and size whose indexed file is present.
#include <string>
#include <utility>
#include <vector>

#include "store/ProvingMatch.h"
#include "store/SQLiteStore.h"
#include "store/StoreOperationHelpers.h"
#include "store/JobChanges.h"
#include "support/Codec.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// Spliced as plain text into larger statements, so a statement that uses it must name the files
// table f and bind the new volume's UUID as ?1. The statements built from it are function-local
// statics, put together on first call and reused afterwards.
const std::string kProvenOnNewVolume = "EXISTS(SELECT 1 " + provingMatchesOn("f", "?1") + ")";

// The first proving match of f on the new volume (its size or its path, by `column`).
std::string provingMatchColumn(std::string_view column) {
    // Step 1 asks for the size and for the path in two separate subqueries. The fixed order by
    // local_path makes both pick the same match when the new disk holds several copies with
    // different paths. The column goes into the SQL unescaped, so it must be a literal column
    // name.
    return "(SELECT m." + std::string(column) + " " + provingMatchesOn("f", "?1") + " ORDER BY m.local_path LIMIT 1)";
}

// The included files of the moved jobs (?2: JSON array of job ids).
constexpr std::string_view kMovedJobFiles =
    "(SELECT jf.file_id FROM job_files jf WHERE jf.included=1 AND jf.job_id IN (SELECT value FROM json_each(?2)))";

// One row of the job query in replaceArchiveVolume. It is filled by position, so the order of the
// fields has to follow the order of the selected columns.
struct JobOnOldVolume {
    std::string id;
    std::string title;
    std::string root;
    // Sum over the included files, verified ones as well. A file counts with its telemetry
    // durable_bytes; where that is NULL or there is no telemetry row, the largest bytes_written of
    // its chunks is used, and 0 if it has none. A stored telemetry value of 0 counts as 0 even if
    // chunks exist.
    std::int64_t durableBytes = 0;
    // Included files marked verified for which the new disk has no proving match. Above zero, the
    // job would lose verified content by moving, so the move needs restartAccepted.
    std::int64_t missingVerifiedFiles = 0;
};

}  // namespace

// Checks first, then writes. Every refusal of its own is thrown before the transaction starts, so
// a refused call leaves the database as it was. The lock is held from the checks to the end of the
// move, and the plan built from the checks is what applyVolumeReplacement carries out.
ArchiveVolumeReplacementResult CatalogSyncStore::replaceArchiveVolume(MediaTrack track,
                                                                      const std::string& oldVolumeUUID,
                                                                      const DestinationProfile& newProfile,
                                                                      bool managerConfirmed,
                                                                      bool restartAccepted) {
    OperationLock lock(*this);
    if (!managerConfirmed) throw MultiDestinationError::retargetRequiresManagerConfirmation();
    // The identity is dereferenced right below and supplies the volume UUID, path and reserve
    // written into the jobs, so a profile without one cannot be used.
    if (newProfile.mediaTrack != track || !newProfile.identity) {
        throw MultiDestinationError::destinationNotConfigured(track);
    }
    const DestinationIdentity& identity = *newProfile.identity;
    // With equal UUIDs, step 1 of the move would compare the disk's sticker with itself and clear
    // it.
    if (identity.volumeUUID == oldVolumeUUID) throw MultiDestinationError::replacementSameVolume();

    // Only a full scan of the disk proves its copy; the pseudo-scan under which verified
    // downloads are indexed is "completed" once one download lands and proves nothing.
    std::string verifiedScanID;
    {
        // The scan must cover exactly the destination path, not a parent or a subfolder. The
        // prefix compared is 11 characters long, which is why substr takes 11. Among several scans
        // the latest completion wins, and rowid decides between scans completed in the same
        // second.
        Statement scan = prepare(
            "SELECT id FROM local_archive_scans WHERE volume_uuid=?1 AND root_path=?2 AND state='completed' "
            "AND substr(id,1,11)='local-scan:' ORDER BY datetime(completed_at) DESC,rowid DESC LIMIT 1;");
        scan.bindText(1, identity.volumeUUID).bindText(2, identity.destinationPath);
        if (scan.step()) verifiedScanID = scan.text(0);
    }
    // An empty id means that the query found no row. The id is also stored in the replacement
    // record and the audit row, so that the proof behind a move can be traced.
    if (verifiedScanID.empty()) throw MultiDestinationError::replacementScanRequired();

    std::vector<JobOnOldVolume> jobs;
    {
        // The left joins keep a job without files, with both sums at 0. Jobs in state
        // skipped_for_now are left out and so stay tied to the old disk. The order by queue
        // position decides which job is named in a refusal and which root becomes the plan's old
        // root.
        static const std::string sql =
            "SELECT j.id,COALESCE(p.title,j.id),COALESCE(j.destination_root_snapshot,''),"
            "COALESCE(sum(CASE WHEN jf.included=1 AND f.id IS NOT NULL THEN COALESCE(t.durable_bytes,"
            "(SELECT max(c.bytes_written) FROM chunks c WHERE c.file_id=f.id),0) ELSE 0 END),0),"
            "COALESCE(sum(CASE WHEN jf.included=1 AND f.verification_state='verified' AND NOT " +
            kProvenOnNewVolume +
            " THEN 1 ELSE 0 END),0) "
            "FROM jobs j JOIN projects p ON p.id=j.project_id LEFT JOIN job_files jf ON jf.job_id=j.id "
            "LEFT JOIN files f ON f.id=jf.file_id LEFT JOIN transfer_telemetry t ON t.file_id=f.id "
            "WHERE j.media_track=?2 AND j.state!='skipped_for_now' AND j.destination_volume_uuid_snapshot=?3 "
            "GROUP BY j.id,p.title ORDER BY j.queue_position,j.id;";
        Statement statement = prepare(sql);
        statement.bindText(1, identity.volumeUUID).bindText(2, rawValue(track)).bindText(3, oldVolumeUUID);
        while (statement.step()) {
            jobs.push_back({statement.text(0), statement.text(1), statement.text(2), statement.int64(3),
                            statement.int64(4)});
        }
    }

    VolumeReplacementPlan plan;
    plan.track = track;
    plan.oldVolumeUUID = oldVolumeUUID;
    plan.newProfile = newProfile;
    plan.verifiedScanID = verifiedScanID;
    plan.restartAccepted = restartAccepted;
    for (const JobOnOldVolume& job : jobs) {
        // Saved progress belongs to partial data on the old disk. Without restartAccepted the
        // first job with such progress stops the whole replacement, even if the jobs before it
        // passed. With it, both checks are skipped and step 2 of the move discards what cannot be
        // carried over.
        if (!restartAccepted && job.durableBytes > 0) {
            throw MultiDestinationError::replacementDurableCheckpoint(job.title);
        }
        if (!restartAccepted && job.missingVerifiedFiles > 0) {
            throw MultiDestinationError::replacementVerifiedFilesMissing(job.title);
        }
        plan.movedJobIDs.push_back(job.id);
        // The first job with a non-empty root supplies the old root for the record. It stays empty
        // if no job has one or if no job is on the old disk; in the latter case the replacement is
        // still carried out and recorded with zero moved jobs.
        if (plan.oldRoot.empty()) plan.oldRoot = job.root;
    }
    plan.replacementID = "volume-replacement:" + unicode::lowercased(uuidString());

    ArchiveVolumeReplacementResult result;
    result.mediaTrack = track;
    result.oldVolumeUUID = oldVolumeUUID;
    result.newVolumeUUID = identity.volumeUUID;
    result.verifiedScanID = verifiedScanID;
    result.migratedJobIDs = plan.movedJobIDs;
    result.blockedJobIDs = plan.blockedJobIDs;
    // The profile is saved in the transaction that moves the jobs: a later failure must
    // not leave the track on the new disk while its jobs stay on the old one.
    runTransaction([&](Tx& tx) {
        // Has to come before the move: step 4 copies security_bookmark out of the
        // destination_profiles row with this profile's id.
        store_detail::wholeStore(*this).saveDestinationProfile(tx, newProfile);
        applyVolumeReplacement(tx, plan, result);
    });
    return result;
}

// Expects a transaction opened by the caller on this store and fills in the counts of result. The
// order of the steps matters. Step 1 finds files through jobs still tied to the old disk, so it
// must precede step 4, and step 4 derives each job's state from the verification states that steps
// 1 and 2 leave behind.
void CatalogSyncStore::applyVolumeReplacement(Tx& tx, const VolumeReplacementPlan& plan,
                                              ArchiveVolumeReplacementResult& result) {
    requireOwnTransaction(tx);
    if (!plan.newProfile.identity) throw MultiDestinationError::destinationNotConfigured(plan.track);
    const DestinationIdentity& identity = *plan.newProfile.identity;
    const std::string& newVolume = identity.volumeUUID;
    // As a JSON array, a list of any length fits into one bound parameter, and the statements
    // unpack it with json_each.
    const std::string movedJSON = store_detail::jsonIDArray(plan.movedJobIDs);
    const std::string blockedJSON = store_detail::jsonIDArray(plan.blockedJobIDs);

    // 1. The sticker moves with the archive and stays on one disk only.
    {
        // COALESCE keeps the new disk's own sticker when the old one has none. With old 7 and new
        // 3 the new disk becomes 7; with old NULL and new 3 it stays 3.
        Statement take = prepare(
            "UPDATE archive_volumes SET sticker_number=COALESCE((SELECT sticker_number FROM archive_volumes "
            "WHERE volume_uuid=?2),sticker_number) WHERE volume_uuid=?1;");
        take.bindText(1, newVolume).bindText(2, plan.oldVolumeUUID);
        take.run();
        // Must follow the statement above, because it clears the old sticker only once the new
        // disk carries the same one. If the new disk has no row in archive_volumes, the comparison
        // yields NULL and the old disk keeps its sticker.
        Statement clear = prepare(
            "UPDATE archive_volumes SET sticker_number=NULL WHERE volume_uuid=?2 AND sticker_number IS NOT NULL "
            "AND sticker_number=(SELECT sticker_number FROM archive_volumes WHERE volume_uuid=?1);");
        clear.bindText(1, newVolume).bindText(2, plan.oldVolumeUUID);
        clear.run();
    }
    // Files the new disk proves become verified there.
    {
        static const std::string sql =
            "UPDATE files AS f SET verification_state='verified',verified_rev=rev,verified_at=datetime('now'),"
            "local_size=" + provingMatchColumn("size") +
            ",local_hash=content_hash,local_status='replacement_volume_content_hash_verified',"
            "duplicate_of_path=" + provingMatchColumn("local_path") +
            ",exclusion_reason=NULL WHERE " + kProvenOnNewVolume +
            " AND id IN (SELECT jf.file_id FROM job_files jf JOIN jobs j ON j.id=jf.job_id WHERE jf.included=1 "
            "AND j.media_track=?2 AND j.destination_volume_uuid_snapshot=?3);";
        // Works on the included files of the track's jobs on the old disk, whatever the job's
        // state, so jobs in skipped_for_now are covered too. Files that were already verified are
        // rewritten as well: they get the path on the new disk and the local status by which the
        // reset in step 2 recognises proven files.
        Statement verify = prepare(sql);
        verify.bindText(1, newVolume).bindText(2, rawValue(plan.track)).bindText(3, plan.oldVolumeUUID);
        verify.run();
        store_detail::markEveryJobChanged(connection());
    }

    // 2. A restart: what the new disk lacks is downloaded again from the start.
    result.redownloadFiles = 0;
    if (plan.restartAccepted) {
        // IS NOT: a row verified before local statuses existed (NULL) is reset as well.
        static const std::string reset =
            "UPDATE files AS f SET verification_state='discovered',verified_rev=NULL,verified_at=NULL,"
            "local_size=NULL,local_mtime=NULL,local_hash=NULL,local_status='needs_download',duplicate_of_path=NULL "
            "WHERE verification_state='verified' AND local_status IS NOT 'replacement_volume_content_hash_verified' "
            "AND id IN " + std::string(kMovedJobFiles) + " AND NOT " + kProvenOnNewVolume + ";";
        // Takes only files that were verified and that the new disk cannot prove. If a job has
        // three verified files and two are proven, one is reset and redownloadFiles becomes 1.
        // Files that were not verified before are not part of this number.
        Statement statement = prepare(reset);
        statement.bindText(1, newVolume).bindText(2, movedJSON);
        result.redownloadFiles = statement.run();
        store_detail::markEveryJobChanged(connection());

        static const std::string unverified =
            " (SELECT id FROM files WHERE id IN " + std::string(kMovedJobFiles) + " AND verification_state!='verified')";
        // Evaluated after the reset, so the unverified files are both those just set back and
        // those that never finished. Their chunks describe partial data on the old disk, which a
        // download to the new disk cannot continue.
        static const std::string dropChunks = "DELETE FROM chunks WHERE file_id IN" + unverified + ";";
        // The telemetry rows are zeroed rather than deleted here. Left at their former value,
        // durable_bytes would report progress that the new disk does not hold. Step 4 then removes
        // the zeroed row of a job's current file.
        static const std::string resetTelemetry =
            "UPDATE transfer_telemetry SET durable_bytes=0,inflight_bytes=0,rolling_bps=NULL,network_bps=NULL,"
            "durable_write_bps=NULL,buffer_bytes=0,retry_count=0,retry_at=NULL,last_error=NULL,"
            "pipeline_phase='volume_replacement_restart',updated_at=datetime('now') WHERE file_id IN" +
            unverified + ";";
        for (const std::string* sql : {&dropChunks, &resetTelemetry}) {
            Statement discard = prepare(*sql);
            // Both statements contain only ?2, inherited from kMovedJobFiles, so there is no first
            // parameter to bind.
            discard.bindText(2, movedJSON);
            discard.run();
        }
    }

    // 3. Verified files of the moved jobs.
    {
        // DISTINCT counts a file once even if several moved jobs include it. The count runs after
        // the reset, so files set back to discovered are not in it.
        Statement count = prepare(
            "SELECT count(DISTINCT f.id) FROM job_files jf JOIN files f ON f.id=jf.file_id "
            "WHERE jf.job_id IN (SELECT value FROM json_each(?1)) AND jf.included=1 "
            "AND f.verification_state='verified';");
        count.bindText(1, movedJSON);
        result.verifiedOnNewVolumeFiles = count.step() ? count.int64(0) : 0;
    }

    // 4. The jobs move onto the new disk.
    {
        // Needs current_file_id, which the move sets to NULL, so this and the next statement must
        // run before it for each job. Only chunks without any written bytes go; those with
        // progress stay.
        Statement dropEmptyChunks = prepare(
            "DELETE FROM chunks WHERE bytes_written=0 AND file_id=(SELECT current_file_id FROM jobs WHERE id=?1);");
        Statement dropEmptyTelemetry = prepare(
            "DELETE FROM transfer_telemetry WHERE durable_bytes=0 "
            "AND file_id=(SELECT current_file_id FROM jobs WHERE id=?1);");
        // A job with an included file that is not verified is queued again, otherwise it is
        // verified, also when it has no included files. With a verified file of 100 bytes and an
        // unverified one of 40, the job becomes queued, completed_at is NULL and
        // expected_remaining_bytes is 40. The condition on ?9 leaves a job alone if it is no
        // longer tied to the old disk.
        Statement move = prepare(
            "UPDATE jobs SET destination_id=?2,destination_profile_id=?2,destination_volume_uuid_snapshot=?3,"
            "destination_mount_snapshot=?4,destination_root_snapshot=?5,destination_filesystem_snapshot=?6,"
            "destination_safety_reserve_snapshot=?7,"
            "destination_security_bookmark_snapshot=(SELECT security_bookmark FROM destination_profiles WHERE id=?2),"
            "temporary_overhead_snapshot=?8,"
            "state=CASE WHEN EXISTS(SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id WHERE jf.job_id=jobs.id "
            "AND jf.included=1 AND f.verification_state!='verified') THEN 'queued' ELSE 'verified' END,"
            "current_file_id=NULL,current_chunk=NULL,retry_after=NULL,"
            "completed_at=CASE WHEN EXISTS(SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id "
            "WHERE jf.job_id=jobs.id AND jf.included=1 AND f.verification_state!='verified') THEN NULL "
            "ELSE datetime('now') END,"
            "expected_remaining_bytes=(SELECT COALESCE(sum(f.size),0) FROM job_files jf JOIN files f "
            "ON f.id=jf.file_id WHERE jf.job_id=jobs.id AND jf.included=1 AND f.verification_state!='verified'),"
            "recovery_decision='verified_archive_volume_replacement',updated_at=datetime('now') "
            "WHERE id=?1 AND destination_volume_uuid_snapshot=?9;");
        // The three statements are prepared once and used for every job, so each has to be reset
        // before it is bound and run again.
        for (const std::string& jobID : plan.movedJobIDs) {
            dropEmptyChunks.reset();
            dropEmptyChunks.bindText(1, jobID);
            dropEmptyChunks.run();
            dropEmptyTelemetry.reset();
            dropEmptyTelemetry.bindText(1, jobID);
            dropEmptyTelemetry.run();
            move.reset();
            move.bindText(1, jobID)
                .bindText(2, plan.newProfile.id)
                .bindText(3, newVolume)
                .bindText(4, identity.expectedMountPoint)
                .bindText(5, identity.destinationPath)
                .bindText(6, identity.filesystem)
                .bindInt(7, identity.safetyReserveBytes)
                .bindInt(8, plan.newProfile.tempOverheadBytes)
                .bindText(9, plan.oldVolumeUUID);
            move.run();
        }
    }

    // 5. Archived locations follow the moved jobs.
    {
        // Restricted to the moved jobs, so the locations of jobs that stay behind keep pointing to
        // the old disk.
        Statement drop = prepare(
            "DELETE FROM archived_project_locations WHERE job_id IN (SELECT value FROM json_each(?1)) "
            "AND volume_uuid=?2;");
        drop.bindText(1, movedJSON).bindText(2, plan.oldVolumeUUID);
        drop.run();
        // HAVING drops jobs without a single verified file, as nothing of them is archived yet. A
        // job with three included files, two of them verified with 10 and 20 bytes, gets
        // selected_files 3, verified_files 2 and verified_bytes 30. OR IGNORE leaves a row that
        // already occupies the same key unchanged.
        Statement insert = prepare(
            "INSERT OR IGNORE INTO archived_project_locations(job_id,project_id,media_track,destination_profile_id,"
            "volume_uuid,destination_root,selected_files,verified_files,verified_bytes,verified_at) "
            "SELECT j.id,j.project_id,j.media_track,?2,?3,?4,"
            "sum(CASE WHEN jf.included=1 THEN 1 ELSE 0 END),"
            "sum(CASE WHEN jf.included=1 AND f.verification_state='verified' THEN 1 ELSE 0 END),"
            "COALESCE(sum(CASE WHEN jf.included=1 AND f.verification_state='verified' THEN f.size ELSE 0 END),0),"
            "datetime('now') FROM jobs j JOIN job_files jf ON jf.job_id=j.id JOIN files f ON f.id=jf.file_id "
            "WHERE j.id IN (SELECT value FROM json_each(?1)) GROUP BY j.id "
            "HAVING sum(CASE WHEN jf.included=1 AND f.verification_state='verified' THEN 1 ELSE 0 END)>0;");
        insert.bindText(1, movedJSON)
            .bindText(2, plan.newProfile.id)
            .bindText(3, newVolume)
            .bindText(4, identity.destinationPath);
        insert.run();
    }

    // 6. The record and its audit row.
    {
        // The sticker is read from the new disk after step 1, so the record shows the number that
        // moved. The state 'completed' matters to the readers below, which look for exactly this
        // value.
        Statement record = prepare(
            "INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,"
            "new_root,sticker_number,verified_scan_id,migrated_jobs,blocked_jobs,state,created_at) "
            "SELECT ?1,?2,?3,?4,?5,?6,(SELECT sticker_number FROM archive_volumes WHERE volume_uuid=?4),?7,?8,?9,"
            "'completed',datetime('now');");
        record.bindText(1, plan.replacementID)
            .bindText(2, rawValue(plan.track))
            .bindText(3, plan.oldVolumeUUID)
            .bindText(4, newVolume)
            .bindText(5, plan.oldRoot)
            .bindText(6, identity.destinationPath)
            .bindText(7, plan.verifiedScanID)
            .bindInt(8, static_cast<std::int64_t>(plan.movedJobIDs.size()))
            .bindInt(9, static_cast<std::int64_t>(plan.blockedJobIDs.size()));
        record.run();
        // ?1 serves twice, as the entity and as newVolumeUUID. The json() calls embed the two id
        // lists as arrays; without them json_object would store each list as one quoted string.
        Statement audit = prepare(
            "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
            "VALUES(datetime('now'),'manager','archive_volume_replacement_confirmed','archive_volume',?1,"
            "json_object('replacementID',?2,'oldVolumeUUID',?3,'newVolumeUUID',?1,'verifiedScanID',?4,"
            "'migratedJobIDs',json(?5),'blockedJobIDs',json(?6),'cloudMutation',false,"
            "'localBytesDeleted',0));");
        audit.bindText(1, newVolume)
            .bindText(2, plan.replacementID)
            .bindText(3, plan.oldVolumeUUID)
            .bindText(4, plan.verifiedScanID)
            .bindText(5, movedJSON)
            .bindText(6, blockedJSON);
        audit.run();
    }
}

// ---- Readers --------------------------------------------------------------------------------

std::set<std::string> CatalogSyncStore::loadReplacedVolumeUUIDs() {
    OperationLock lock(*this);
    return loadReplacedVolumeUUIDsLocked();
}

// For callers that already hold the lock. DISTINCT merges several replacements of one disk, for
// example one for each track.
std::set<std::string> CatalogSyncStore::loadReplacedVolumeUUIDsLocked() {
    Statement statement =
        prepare("SELECT DISTINCT old_volume_uuid FROM archive_volume_replacements WHERE state='completed';");
    std::set<std::string> volumes;
    while (statement.step()) {
        if (auto volume = statement.optionalText(0)) volumes.insert(std::move(*volume));
    }
    return volumes;
}

std::vector<std::pair<std::string, std::optional<std::string>>>
CatalogSyncStore::loadPendingCatalogRetirements() {
    OperationLock lock(*this);
    // Lists old disks that the catalog still shows as active after a completed replacement; once
    // the catalog marks a disk retired, it drops out. Grouping gives one pair for each old disk
    // even if it was replaced more than once, and max makes the choice among several new disks a
    // fixed one.
    Statement statement = prepare(
        "SELECT r.old_volume_uuid,max(r.new_volume_uuid) FROM archive_volume_replacements r "
        "JOIN catalog_known_volumes k ON k.volume_uuid=r.old_volume_uuid "
        "WHERE r.state='completed' AND k.retired=0 GROUP BY r.old_volume_uuid;");
    std::vector<std::pair<std::string, std::optional<std::string>>> retirements;
    while (statement.step()) {
        if (statement.isNull(0)) continue;
        retirements.emplace_back(statement.text(0), statement.optionalText(1));
    }
    return retirements;
}

std::int64_t CatalogSyncStore::countFilesOnlyOnVolume(const std::string& volumeUUID) {
    OperationLock lock(*this);
    // Goes by recorded matches and does not look at whether the indexed file is present. A
    // verified file matched on disks A and B counts for neither; matched on A alone, it counts for
    // A. Verified files without any match count for no disk.
    Statement statement = prepare(
        "SELECT count(*) FROM files f WHERE f.verification_state='verified' "
        "AND EXISTS(SELECT 1 FROM local_cloud_matches m WHERE m.cloud_file_id=f.id AND m.volume_uuid=?1) "
        "AND NOT EXISTS(SELECT 1 FROM local_cloud_matches m2 WHERE m2.cloud_file_id=f.id AND m2.volume_uuid<>?1);");
    statement.bindText(1, volumeUUID);
    return statement.step() ? statement.int64(0) : 0;
}

// Reads the first two columns of the first row and ignores further rows. The first value is read
// as a 32-bit integer, the second as 64-bit, so a byte sum belongs in the second column. Nothing
// is bound here, so the SQL must be complete as passed.
std::pair<std::int32_t, std::int64_t> CatalogSyncStore::queryIntPair(std::string_view sql) {
    OperationLock lock(*this);
    Statement statement = prepare(sql);
    if (!statement.step()) return {0, 0};
    return {statement.integer(0), statement.int64(1)};
}

// Returns the number of indexed files and their total bytes. Rows whose file is no longer present
// count too, unlike in the volume list, which filters on present=1.
std::pair<std::int64_t, std::int64_t> CatalogSyncStore::measureVolumeIndex(const std::string& volumeUUID) {
    OperationLock lock(*this);
    Statement statement =
        prepare("SELECT count(*),COALESCE(sum(size),0) FROM local_archive_files WHERE volume_uuid=?1;");
    statement.bindText(1, volumeUUID);
    if (!statement.step()) return {0, 0};
    return {statement.int64(0), statement.int64(1)};
}

std::pair<std::int64_t, std::int64_t>
CatalogSyncStore::countFilesNotFoundElsewhere(const std::string& volumeUUID) {
    OperationLock lock(*this);
    // A file counts as found elsewhere if another volume has a present file with the same content
    // hash; names and paths play no part. With three indexed files and one hash present on another
    // disk, the count is 2. A NULL hash equals nothing, so such a file is counted. INDEXED BY
    // makes SQLite refuse the statement if that index does not exist, rather than fall back to a
    // slow scan.
    Statement statement = prepare(
        "SELECT count(*),COALESCE(sum(o.size),0) FROM local_archive_files o WHERE o.volume_uuid=?1 "
        "AND NOT EXISTS(SELECT 1 FROM local_archive_files n INDEXED BY local_archive_files_hash_any "
        "WHERE n.content_hash=o.content_hash AND n.volume_uuid<>o.volume_uuid AND n.present=1);");
    statement.bindText(1, volumeUUID);
    if (!statement.step()) return {0, 0};
    return {statement.int64(0), statement.int64(1)};
}

}  // namespace vandrel
