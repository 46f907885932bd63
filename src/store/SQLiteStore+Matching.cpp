// Matching disk files to cloud files: the cloud files that still need a home on a disk,
// the indexed files that could be their copies, recording a proven copy, adopting files
// already on a destination, and bringing the jobs of a disk up to date.
//
// Proof is never name and size: a cloud file counts as on a disk only through a match row
// with its current content hash and size whose disk file is still present. A match that
// stopped proving (new cloud revision, disk file gone) stays in the table and proves
// nothing. Nothing here takes a file back out of "verified".
#include "store/ProvingMatch.h"
#include "store/SQLiteStore.h"
#include "store/StoreOperationHelpers.h"
#include "store/JobChanges.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vandrel {

namespace {

// A job's profile (dp) and legacy destination (d).
constexpr std::string_view kDestinationJoins =
    " LEFT JOIN destination_profiles dp ON dp.id=COALESCE(j.destination_profile_id,j.destination_id)"
    " LEFT JOIN destinations d ON d.id=j.destination_id";
// The first volume known wins: the snapshot on the job, then its profile, then the legacy
// destination. With no snapshot, a profile on A and a destination on B, the job belongs to A. When
// all three are NULL, no comparison with a volume holds and the job belongs to none. The text uses
// the aliases j, dp and d, so a query needs kDestinationJoins along with it.
constexpr std::string_view kJobVolume = "COALESCE(j.destination_volume_uuid_snapshot,dp.volume_uuid,d.volume_uuid)";
// The same rule for the row of an UPDATE of jobs.
constexpr std::string_view kUpdatedJobVolume =
    "COALESCE(jobs.destination_volume_uuid_snapshot,"
    "(SELECT p.volume_uuid FROM destination_profiles p WHERE p.id=COALESCE(jobs.destination_profile_id,jobs.destination_id)),"
    "(SELECT x.volume_uuid FROM destinations x WHERE x.id=jobs.destination_id))";

// The thirteen LocalFileCandidate columns; ?2 is the caller's destination root.
constexpr std::string_view kCandidateColumns =
    "f.id,f.project_id,COALESCE(NULLIF(p.archive_folder_name,''),p.title),s.root_kind,"
    "COALESCE(o.relative_path,f.local_relative_path),f.size,f.content_hash,f.rev,"
    "COALESCE(f.verification_state,'discovered'),f.local_size,f.local_mtime,f.local_hash,"
    "COALESCE(?2,j.destination_root_snapshot,dp.destination_path,d.destination_path,d.expected_mount_point,"
    "(SELECT e.destination_path FROM destination_profiles e WHERE e.media_track=f.media_track AND e.enabled=1 "
    "LIMIT 1))";
constexpr std::string_view kCandidateDetailJoins =
    " JOIN projects p ON p.id=f.project_id JOIN sources s ON s.id=f.source_id"
    " LEFT JOIN local_path_overrides o ON o.file_id=f.id";
// Candidates of the jobs on the volume ?1, verified or not.
constexpr std::string_view kJobsOfVolumeSource =
    " FROM jobs j JOIN job_files jf ON jf.job_id=j.id AND jf.included=1 JOIN files f ON f.id=jf.file_id";
// Without a volume: every unverified file, in a job or not.
constexpr std::string_view kUnverifiedFilesSource =
    " FROM files f LEFT JOIN job_files jf ON jf.file_id=f.id AND jf.included=1 LEFT JOIN jobs j ON j.id=jf.job_id";

std::string jobsOfVolumeRestriction() { return " WHERE " + std::string(kJobVolume) + "=?1"; }
constexpr std::string_view kUnverifiedRestriction = " WHERE f.verification_state!='verified'";

// Builds one of four texts from shared parts, so that columns and joins agree and one decoder fits
// them all. The paged form is DISTINCT because a file may be in several jobs; rows that differ in
// the destination path still remain apart. The queue form has no DISTINCT and can return a file
// once for each job holding it.
std::string candidateQuery(bool withVolume, bool byQueueOrder) {
    std::string sql = byQueueOrder ? "SELECT " : "SELECT DISTINCT ";
    sql += kCandidateColumns;
    sql += withVolume ? kJobsOfVolumeSource : kUnverifiedFilesSource;
    sql += kCandidateDetailJoins;
    sql += kDestinationJoins;
    sql += withVolume ? jobsOfVolumeRestriction() : std::string(kUnverifiedRestriction);
    if (byQueueOrder) {
        // Files of jobs in progress or paused come first, then those of other jobs, then files in
        // no job. Within that, lower priority and queue_position numbers come first, and a missing
        // value counts as 1000000. A file of a paused job thus precedes one of a queued job with
        // priority 1. The file id settles ties that the job id leaves.
        sql += " ORDER BY CASE WHEN j.state IN('downloading','verifying','pause_requested','paused') THEN 0 "
               "WHEN j.id IS NOT NULL THEN 1 ELSE 2 END,COALESCE(j.priority,1000000),"
               "COALESCE(j.queue_position,1000000),COALESCE(j.id,''),f.id LIMIT ?4;";
    } else {
        // Pages continue after the last file id seen, with a NULL for the first page. Files that
        // leave the result between two pages, because they were verified meanwhile, do not shift
        // the next page as they would with a row offset.
        sql += " AND (?3 IS NULL OR f.id>?3) ORDER BY f.id LIMIT ?4;";
    }
    return sql;
}

// The job states in which the current file is in use.
constexpr std::string_view kActiveOrWaitingStates =
    "('downloading','verifying','pause_requested','retry_backoff','waiting_for_disk','waiting_for_network')";

// Matches that prove a file of `files` on a disk that no completed replacement retired.
const std::string kEligibleProofs =
    provingMatchesOf("files") +
    " AND m.volume_uuid NOT IN(SELECT old_volume_uuid FROM archive_volume_replacements WHERE state='completed')";
// Three separate subqueries use this order to fill one files row. Volume and path break a tie in
// verified_at, so all three pick the same match, and the time, status and path recorded belong to
// one copy.
constexpr std::string_view kNewestEligibleProof = " ORDER BY m.verified_at DESC,m.volume_uuid,m.local_path LIMIT 1";

// Unverified included files of the job row `jobs`.
constexpr std::string_view kJobHasUnverifiedFile =
    "EXISTS(SELECT 1 FROM job_files u JOIN files uf ON uf.id=u.file_id WHERE u.job_id=jobs.id AND u.included=1 "
    "AND uf.verification_state!='verified')";
// The sum over no rows is NULL, which COALESCE turns into 0 for a finished job. With included
// files of 10, 20 and 30 bytes and only the second verified, the result is 40.
constexpr std::string_view kJobRemainingBytes =
    "(SELECT COALESCE(sum(uf.size),0) FROM job_files u JOIN files uf ON uf.id=u.file_id WHERE u.job_id=jobs.id "
    "AND u.included=1 AND uf.verification_state!='verified')";
// Correlated: an IN over the verified files would gather all of them at every run.
constexpr std::string_view kCurrentFileVerified =
    "EXISTS(SELECT 1 FROM files cf WHERE cf.id=jobs.current_file_id AND cf.verification_state='verified')";

}  // namespace

// ---- Candidates ----------------------------------------------------------------------------

std::int64_t
ArchiveIndexStore::countReconciliationCandidates(const std::optional<std::string>& jobsVolumeUUID) {
    // Counts each file once, however many jobs include it. With a volume, verified files count
    // too; without one only unverified files do. The projects and sources joins of the candidate
    // queries are left out, as no column of theirs is needed.
    static const std::string withVolume = "SELECT count(DISTINCT f.id)" + std::string(kJobsOfVolumeSource) +
                                          std::string(kDestinationJoins) + jobsOfVolumeRestriction() + ";";
    static const std::string withoutVolume = "SELECT count(DISTINCT f.id)" + std::string(kUnverifiedFilesSource) +
                                             std::string(kDestinationJoins) + std::string(kUnverifiedRestriction) + ";";
    OperationLock lock(*this);
    Statement statement = prepare(jobsVolumeUUID ? withVolume : withoutVolume);
    if (jobsVolumeUUID) statement.bindText(1, *jobsVolumeUUID);
    return statement.step() ? statement.int64(0) : 0;
}

// Estimates from the index how much of one volume's jobs lies on another, scanned volume: the
// number of files and their total bytes. Name and size are all that is compared, so the result is
// a forecast and marks nothing as verified.
std::pair<std::int64_t, std::int64_t>
ArchiveIndexStore::countNameSizeMatches(const std::string& scannedVolumeUUID,
                                        const std::string& jobsVolumeUUID) {
    // The name is what follows the last slash. For a/b/clip.mov, replace gives abclip.mov, rtrim
    // strips those characters from the right down to a/b/, and substr starts at 4+1. Without a
    // slash everything is stripped and the whole path is the name. The NOCASE comparison is there
    // for the named index, and the plain one after it drops names that differ in case. INDEXED BY
    // makes the statement fail to prepare if that index is missing.
    static const std::string sql =
        "WITH c AS (SELECT DISTINCT f.id AS id,f.size AS size,COALESCE(o.relative_path,f.local_relative_path) AS rel" +
        std::string(kJobsOfVolumeSource) + " LEFT JOIN local_path_overrides o ON o.file_id=f.id" +
        std::string(kDestinationJoins) + " WHERE " + std::string(kJobVolume) +
        "=?2),n AS (SELECT size,substr(rel,length(rtrim(rel,replace(rel,'/','')))+1) AS name FROM c) "
        "SELECT count(*),COALESCE(sum(n.size),0) FROM n WHERE EXISTS(SELECT 1 FROM local_archive_files l "
        "INDEXED BY local_archive_files_name_nocase_size "
        "WHERE l.volume_uuid=?1 AND l.file_name=n.name COLLATE NOCASE AND l.size=n.size AND l.present=1 "
        "AND l.file_name=n.name);";
    OperationLock lock(*this);
    Statement statement = prepare(sql);
    statement.bindText(1, scannedVolumeUUID).bindText(2, jobsVolumeUUID);
    if (!statement.step()) return {0, 0};
    return {statement.int64(0), statement.int64(1)};
}

// Returns one page in file id order; the caller passes the id of the last candidate to get the
// next. The limit is brought into 1 to 1000: 0 becomes 1 and 5000 becomes 1000. A negative one
// must not reach SQLite, where it would mean no limit.
std::vector<LocalFileCandidate> ArchiveIndexStore::loadReconciliationCandidatesPage(
    const std::optional<std::string>& jobsVolumeUUID, const std::optional<std::string>& destinationRoot,
    const std::optional<std::string>& afterFileID, std::int64_t limit) {
    OperationLock lock(*this);
    return loadReconciliationCandidatesLocked(false, jobsVolumeUUID, destinationRoot, afterFileID,
                                              std::clamp<std::int64_t>(limit, 1, 1000));
}

std::vector<LocalFileCandidate>
ArchiveIndexStore::loadReconciliationCandidatesByQueueOrder(const std::optional<std::string>& jobsVolumeUUID,
                                                            const std::optional<std::string>& destinationRoot,
                                                            std::int64_t limit) {
    OperationLock lock(*this);
    return loadReconciliationCandidatesLocked(true, jobsVolumeUUID, destinationRoot, std::nullopt,
                                              std::clamp<std::int64_t>(limit, 1, 20000));
}

std::vector<LocalFileCandidate> ArchiveIndexStore::loadReconciliationCandidatesLocked(
    bool byQueueOrder, const std::optional<std::string>& jobsVolumeUUID,
    const std::optional<std::string>& destinationRoot, const std::optional<std::string>& afterFileID,
    std::int64_t limit) {
    static const std::string queries[2][2] = {{candidateQuery(false, false), candidateQuery(false, true)},
                                              {candidateQuery(true, false), candidateQuery(true, true)}};
    Statement statement = prepare(queries[jobsVolumeUUID ? 1 : 0][byQueueOrder ? 1 : 0]);
    // Parameters are numbered so that every text has ?4: an unused lower number binds harmlessly.
    statement.bindText(1, jobsVolumeUUID).bindText(2, destinationRoot).bindText(3, afterFileID).bindInt(4, limit);
    std::vector<LocalFileCandidate> candidates;
    while (statement.step()) candidates.push_back(decodeLocalFileCandidateRow(statement));
    return candidates;
}

// Reads by position, so the order has to stay that of kCandidateColumns. The cached size, time and
// hash are optional, which keeps a file never measured apart from one of size 0. The state is
// passed on because the volume form also returns verified files.
LocalFileCandidate ArchiveIndexStore::decodeLocalFileCandidateRow(const Statement& row) {
    LocalFileCandidate candidate;
    candidate.fileID = row.text(0);
    candidate.projectID = row.text(1);
    candidate.projectName = row.text(2);
    candidate.sourceLabel = row.text(3);
    candidate.relativePath = row.text(4);
    candidate.expectedSize = row.int64(5);
    candidate.expectedHash = row.text(6);
    candidate.expectedRev = row.text(7);
    candidate.verificationState = row.text(8);
    candidate.cachedSize = row.optionalInt64(9);
    candidate.cachedModificationTime = row.optionalReal(10);
    candidate.cachedHash = row.optionalText(11);
    candidate.destinationPath = row.text(12);
    return candidate;
}

// ---- Disk files offered as copies ----------------------------------------------------------

std::vector<LocalArchiveHashCandidate> ArchiveIndexStore::queryLocalFileCandidates(Statement& statement) {
    // Shared by the searches by name and by size, so both queries have to yield the same six
    // columns in this order. The caller binds the parameters first. The hash stays empty when the
    // query gives NULL.
    std::vector<LocalArchiveHashCandidate> candidates;
    while (statement.step()) {
        candidates.push_back({statement.text(0), statement.text(1), statement.text(2), statement.int64(3),
                              statement.real(4), statement.optionalText(5)});
    }
    return candidates;
}

namespace {
// The stored hash is handed out only if it was taken at the file's present size and time. A file
// hashed at 100 bytes that is now indexed with 120 yields NULL, as the CASE has no ELSE, and so
// counts as having no known hash.
constexpr std::string_view kHashCandidateColumns =
    "SELECT volume_uuid,absolute_path,file_name,size,modification_time,"
    "CASE WHEN hash_size=size AND hash_modification_time=modification_time THEN content_hash END "
    "FROM local_archive_files ";
}  // namespace

std::vector<LocalArchiveHashCandidate>
ArchiveIndexStore::findLocalFilesByNameAndSize(const std::string& volumeUUID, const std::string& fileName,
                                               std::int64_t size, const std::string& expectedPath) {
    OperationLock lock(*this);
    Statement statement = prepare(kLocalFilesByNameAndSizeQuery);
    statement.bindText(1, volumeUUID).bindText(2, fileName).bindInt(3, size).bindText(4, expectedPath);
    return queryLocalFileCandidates(statement);
}

std::vector<LocalArchiveHashCandidate> ArchiveIndexStore::findLocalFilesBySize(const std::string& volumeUUID,
                                                                               std::int64_t size) {
    // Ignores the name, so it also finds renamed copies; equal size is only a reason to compare
    // hashes. Rows whose file is no longer present are left out.
    static const std::string sql = std::string(kHashCandidateColumns) +
                                   "INDEXED BY local_archive_files_size WHERE volume_uuid=?1 AND size=?2 "
                                   "AND present=1 ORDER BY absolute_path COLLATE NOCASE;";
    OperationLock lock(*this);
    Statement statement = prepare(sql);
    statement.bindText(1, volumeUUID).bindInt(2, size);
    return queryLocalFileCandidates(statement);
}

// ---- Recording proof ---------------------------------------------------------------------------

void ArchiveIndexStore::markLocalFileVerifiedAnyPath(
    Tx& tx, bool markVerified, const LocalFileCandidate& candidate, const LocalArchiveHashCandidate& disk,
    const std::string& contentHash, const std::string& localStatus, const std::string& matchKind) {
    // Records a copy the caller has already proven: nothing here compares contentHash with the
    // hash expected. With markVerified the file itself becomes verified; without it only the match
    // and an audit row are written, so the proof is on record while the file's state and its jobs
    // stay as they are.
    requireOwnTransaction(tx);
    if (markVerified) {
        Statement file = prepare(
            "UPDATE files SET verification_state='verified',verified_rev=?2,verified_at=datetime('now'),local_size=?3,"
            "local_mtime=?4,local_hash=?5,local_status=?6,duplicate_of_path=?7,exclusion_reason=NULL WHERE id=?1;");
        file.bindText(1, candidate.fileID)
            .bindText(2, candidate.expectedRev)
            .bindInt(3, disk.size)
            .bindDouble(4, disk.modificationTime)
            .bindText(5, contentHash)
            .bindText(6, localStatus)
            .bindText(7, disk.absolutePath);
        file.run();
        store_detail::markJobsOfFileChanged(connection(), candidate.fileID);
    }
    {
        // The key is file, volume and path, so one cloud file can have several copies on record,
        // and proving the same copy again renews its hash, size, kind and time instead of adding a
        // row.
        Statement match = prepare(
            "INSERT INTO local_cloud_matches(cloud_file_id,volume_uuid,local_path,content_hash,size,match_kind,"
            "verified_at) VALUES(?1,?2,?3,?4,?5,?6,datetime('now')) "
            "ON CONFLICT(cloud_file_id,volume_uuid,local_path) DO UPDATE SET content_hash=excluded.content_hash,"
            "size=excluded.size,match_kind=excluded.match_kind,verified_at=excluded.verified_at;");
        match.bindText(1, candidate.fileID)
            .bindText(2, disk.volumeUUID)
            .bindText(3, disk.absolutePath)
            .bindText(4, contentHash)
            .bindInt(5, disk.size)
            .bindText(6, matchKind);
        match.run();
    }
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','existing_local_file_verified_any_path','file',?1,"
        "json_object('localPath',?2,'matchKind',?3,'size',?4,'hashVerified',true,'cloudMutation',false,"
        "'replacementPreflight',?5,'downloadSkipped',?6));");
    audit.bindText(1, candidate.fileID)
        .bindText(2, disk.absolutePath)
        .bindText(3, matchKind)
        .bindInt(4, disk.size)
        .bindBool(5, !markVerified)
        .bindBool(6, markVerified);
    audit.run();
}

// Turns matches already on record into verified files for the disk of the track's destination
// profile. Returns how many files were adopted, which is 0 when the track has no profile or the
// profile has no identity to take a volume from.
std::int64_t ArchiveIndexStore::adoptFilesAlreadyOnDestination(MediaTrack track) {
    OperationLock lock(*this);
    const auto profile = store_detail::wholeStore(*this).loadDestinationProfileLocked(track);
    if (!profile || !profile->identity) return 0;
    const std::string volumeUUID = profile->identity->volumeUUID;
    std::int64_t adopted = 0;
    runTransaction(
        [&](Tx&) { adopted = markFilesAlreadyOnDestinationVerifiedLocked(track, profile->id, volumeUUID); });
    // Job states are derived from the file states, so they follow once the files are marked. With
    // nothing adopted there is nothing new to derive and the second transaction is saved.
    if (adopted > 0) runTransaction([&](Tx&) { refreshJobStatesForVolumeLocked(volumeUUID); });
    return adopted;
}

// Covers the included files of one track on one volume. Size and hash are copied from the file's
// own cloud columns, which works because a proving match carries the same two values. Files
// already verified are not touched, so running it again at once returns 0 and keeps their first
// verified_at.
std::int64_t ArchiveIndexStore::markFilesAlreadyOnDestinationVerifiedLocked(MediaTrack track,
                                                                            const std::string& profileID,
                                                                            const std::string& volumeUUID) {
    // The recorded copy is the proving match's disk file (the newest when several prove it),
    // never a match row that stopped proving.
    static const std::string sql =
        "UPDATE files SET verification_state='verified',verified_rev=rev,verified_at=datetime('now'),"
        "local_hash=content_hash,local_size=size,local_status='existing_local_content_hash_verified',"
        "duplicate_of_path=(SELECT m.local_path " + provingMatchesOn("files", "?2") +
        " ORDER BY m.verified_at DESC,m.local_path LIMIT 1),exclusion_reason=NULL "
        "WHERE media_track=?1 AND included=1 AND verification_state!='verified' AND EXISTS(SELECT 1 " +
        provingMatchesOn("files", "?2") + ");";
    Statement update = prepare(sql);
    update.bindText(1, rawValue(track)).bindText(2, volumeUUID);
    const std::int64_t adopted = update.run();
    // The update tells how many files changed but not which, so every job is marked.
    if (adopted > 0) store_detail::markEveryJobChanged(connection());
    if (adopted > 0) {
        Statement audit = prepare(
            "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
            "VALUES(datetime('now'),'system','files_already_on_destination_verified','destination_profile',?1,"
            "json_object('mediaTrack',?2,'volumeUUID',?3,'files',?4,'cloudMutation',false));");
        audit.bindText(1, profileID).bindText(2, rawValue(track)).bindText(3, volumeUUID).bindInt(4, adopted);
        audit.run();
    }
    return adopted;
}

// ---- Job states ----------------------------------------------------------------------------------

void ArchiveIndexStore::refreshJobsAfterReconciliation(const std::string& volumeUUID) {
    OperationLock lock(*this);
    runTransaction([&](Tx&) { refreshJobStatesForVolumeLocked(volumeUUID); });
}

void ArchiveIndexStore::refreshJobStatesForVolume(Tx& tx, const std::string& volumeUUID) {
    requireOwnTransaction(tx);
    refreshJobStatesForVolumeLocked(volumeUUID);
}

void ArchiveIndexStore::refreshJobStatesOfFiles(Tx& tx, const std::string& volumeUUID,
                                                const std::vector<std::string>& fileIDs) {
    requireOwnTransaction(tx);
    // An empty list means no jobs. It must not be passed on as a missing argument, which would
    // refresh every job of the volume.
    if (fileIDs.empty()) return;
    refreshJobStatesForVolumeLocked(volumeUUID, store_detail::jsonIDArray(fileIDs));
}

// Brings the jobs of a volume in line with their files and then records where finished ones lie.
// The update has to run first, because the insert takes the jobs whose state is verified,
// including those that just became so. Without fileIDsJSON all jobs of the volume are covered.
void ArchiveIndexStore::refreshJobStatesForVolumeLocked(const std::string& volumeUUID,
                                                        const std::optional<std::string>& fileIDsJSON) {
    // Restricted to the jobs holding one of the files (?2, a JSON array of ids), the same
    // statements write the same values to those jobs and nothing to the others.
    static const std::string kOfTheFiles =
        " IN(SELECT jf.job_id FROM job_files jf WHERE jf.file_id IN(SELECT value FROM json_each(?2)))";
    // Every CASE reads the row as it was before the update.
    static const std::string jobs =
        "UPDATE jobs SET state=CASE WHEN NOT " + std::string(kJobHasUnverifiedFile) +
        " THEN 'verified' WHEN state='verified' THEN 'queued' "
        "WHEN state IN('downloading','verifying','pause_requested','failed_needs_attention') AND " +
        std::string(kCurrentFileVerified) + " THEN 'queued' ELSE state END,"
        "current_file_id=CASE WHEN " + std::string(kCurrentFileVerified) + " THEN NULL ELSE current_file_id END,"
        "current_chunk=CASE WHEN " + std::string(kCurrentFileVerified) + " THEN NULL ELSE current_chunk END,"
        "completed_at=CASE WHEN NOT " + std::string(kJobHasUnverifiedFile) + " THEN datetime('now') END,"
        "recovery_decision=CASE WHEN state='failed_needs_attention' "
        "OR recovery_decision='skipped_for_now_by_manager' THEN recovery_decision "
        "ELSE 'local_archive_content_hash_reconciliation' END,"
        "expected_remaining_bytes=" + std::string(kJobRemainingBytes) + ",updated_at=datetime('now') "
        "WHERE " + std::string(kUpdatedJobVolume) + "=?1";
    // A job whose root is unknown has no place to record.
    static const std::string locations =
        "INSERT INTO archived_project_locations(job_id,project_id,media_track,destination_profile_id,volume_uuid,"
        "destination_root,selected_files,verified_files,verified_bytes,verified_at) "
        "SELECT j.id,j.project_id,j.media_track,COALESCE(j.destination_profile_id,j.destination_id),?1,"
        "COALESCE(j.destination_root_snapshot,dp.destination_path),"
        "(SELECT count(*) FROM job_files x WHERE x.job_id=j.id AND x.included=1),"
        "(SELECT count(*) FROM job_files x JOIN files xf ON xf.id=x.file_id WHERE x.job_id=j.id AND x.included=1 "
        "AND xf.verification_state='verified'),"
        "(SELECT COALESCE(sum(xf.size),0) FROM job_files x JOIN files xf ON xf.id=x.file_id WHERE x.job_id=j.id "
        "AND x.included=1 AND xf.verification_state='verified'),datetime('now') FROM jobs j" +
        std::string(kDestinationJoins) + " WHERE j.state='verified' AND " + std::string(kJobVolume) +
        "=?1 AND COALESCE(j.destination_root_snapshot,dp.destination_path) IS NOT NULL";
    // A job already recorded at the same volume and root keeps its first row, with the counts and
    // time of then; running the refresh again adds no duplicate.
    static const std::string kKeepFirst = " ON CONFLICT(job_id,volume_uuid,destination_root) DO NOTHING;";
    static const std::string jobsOfFiles = jobs + " AND jobs.id" + kOfTheFiles + ";";
    static const std::string locationsOfFiles = locations + " AND j.id" + kOfTheFiles + kKeepFirst;
    static const std::string everyJob = jobs + ";";
    static const std::string everyLocation = locations + kKeepFirst;
    // Examples of the state rule: a verified job that has an unverified file again goes to queued
    // and loses completed_at; a failed_needs_attention job whose current file is now verified,
    // with others left, goes to queued but keeps its recovery_decision; a skipped_for_now job with
    // files left stays skipped, and turns verified once none is left.
    Statement update = prepare(fileIDsJSON ? jobsOfFiles : everyJob);
    update.bindText(1, volumeUUID);
    if (fileIDsJSON) update.bindText(2, *fileIDsJSON);
    update.run();
    Statement insert = prepare(fileIDsJSON ? locationsOfFiles : everyLocation);
    insert.bindText(1, volumeUUID);
    if (fileIDsJSON) insert.bindText(2, *fileIDsJSON);
    insert.run();
}

// Rebuilds the verified state of a whole track from the recorded matches: files first, then jobs,
// then locations, each step reading what the ones before wrote. Unlike the adoption for one
// destination it takes proofs from any volume not retired by a completed replacement, and also
// covers files that are not included. Returns the number of files restored.
std::int64_t ArchiveIndexStore::restoreVerifiedStateFromArchiveIndex(Tx& tx, MediaTrack track) {
    requireOwnTransaction(tx);
    // The copy recorded is the newest eligible proof, the one that made the file count.
    static const std::string files =
        "UPDATE files SET verification_state='verified',verified_rev=rev,verified_at=datetime('now'),"
        "local_size=size,local_hash=content_hash,"
        "local_mtime=(SELECT l.modification_time " + kEligibleProofs + std::string(kNewestEligibleProof) +
        "),local_status=(SELECT CASE WHEN m.match_kind='expected_path' THEN 'already_present_verified' "
        "ELSE 'already_present_elsewhere_verified' END " + kEligibleProofs +
        std::string(kNewestEligibleProof) + "),duplicate_of_path=(SELECT m.local_path " + kEligibleProofs +
        std::string(kNewestEligibleProof) + "),exclusion_reason=NULL "
        "WHERE media_track=?1 AND verification_state!='verified' AND EXISTS(SELECT 1 " + kEligibleProofs +
        ") AND id NOT IN(SELECT current_file_id FROM jobs WHERE current_file_id IS NOT NULL AND state IN" +
        std::string(kActiveOrWaitingStates) + ");";
    // Differs from refreshJobStatesForVolumeLocked in that it leaves the state of running,
    // stopping and retrying jobs alone, sends no job back to queued, and keeps an existing
    // completed_at. The jobs chosen are those of the track with at least one included file whose
    // local_status is one of the two that the files update writes.
    static const std::string jobs =
        "UPDATE jobs SET state=CASE WHEN state IN('downloading','verifying','pause_requested','retry_backoff') "
        "THEN state WHEN NOT " + std::string(kJobHasUnverifiedFile) + " THEN 'verified' ELSE state END,"
        "completed_at=CASE WHEN state IN('downloading','verifying','pause_requested','retry_backoff') "
        "THEN completed_at WHEN NOT " + std::string(kJobHasUnverifiedFile) +
        " THEN COALESCE(completed_at,datetime('now')) ELSE completed_at END,"
        "current_file_id=CASE WHEN " + std::string(kCurrentFileVerified) + " THEN NULL ELSE current_file_id END,"
        "current_chunk=CASE WHEN " + std::string(kCurrentFileVerified) + " THEN NULL ELSE current_chunk END,"
        "recovery_decision=CASE WHEN state='failed_needs_attention' THEN recovery_decision "
        "ELSE 'catalog_verified_state_restored' END,"
        "expected_remaining_bytes=" + std::string(kJobRemainingBytes) + ",updated_at=datetime('now') "
        "WHERE media_track=?1 AND EXISTS(SELECT 1 FROM job_files r JOIN files rf ON rf.id=r.file_id "
        "WHERE r.job_id=jobs.id AND r.included=1 "
        "AND rf.local_status IN('already_present_verified','already_present_elsewhere_verified'));";
    // Per verified file and disk the smallest root of its present proving copies.
    static const std::string locations =
        "INSERT INTO archived_project_locations(job_id,project_id,media_track,destination_profile_id,volume_uuid,"
        "destination_root,selected_files,verified_files,verified_bytes,verified_at) "
        "SELECT j.id,j.project_id,j.media_track,COALESCE(j.destination_profile_id,j.destination_id),"
        "placed.volume_uuid,placed.root,"
        "(SELECT count(*) FROM job_files x WHERE x.job_id=j.id AND x.included=1),count(DISTINCT placed.file_id),"
        "(SELECT COALESCE(sum(xf.size),0) FROM job_files x JOIN files xf ON xf.id=x.file_id WHERE x.job_id=j.id "
        "AND x.included=1 AND xf.verification_state='verified'),datetime('now') "
        "FROM (SELECT jf.job_id AS job_id,f.id AS file_id,m.volume_uuid AS volume_uuid,min(l.root_path) AS root "
        "FROM jobs vj JOIN job_files jf ON jf.job_id=vj.id AND jf.included=1 "
        "JOIN files f ON f.id=jf.file_id AND f.verification_state='verified' "
        "JOIN " + std::string(kProvingMatchTables) + " AND " + provesFile("f") + " "
        "WHERE vj.media_track=?1 AND vj.state='verified' AND m.volume_uuid NOT IN(SELECT old_volume_uuid "
        "FROM archive_volume_replacements WHERE state='completed') "
        "GROUP BY jf.job_id,f.id,m.volume_uuid) placed JOIN jobs j ON j.id=placed.job_id "
        "WHERE 1 GROUP BY placed.job_id,placed.volume_uuid,placed.root "
        "ON CONFLICT(job_id,volume_uuid,destination_root) DO NOTHING;";
    const std::string trackName(rawValue(track));
    std::int64_t restored = 0;
    {
        // A file that an active or waiting job is working on is left to that job. The subquery has
        // to drop NULL current files: one NULL in the list would make NOT IN true for no row, and
        // nothing would be restored.
        Statement update = prepare(files);
        update.bindText(1, trackName);
        restored = update.run();
    }
    // With no file restored, jobs and locations are not touched and no audit row is written, so a
    // repeated run with nothing to do leaves no trace.
    if (restored == 0) return 0;
    store_detail::markEveryJobChanged(connection());
    {
        Statement update = prepare(jobs);
        update.bindText(1, trackName);
        update.run();
    }
    {
        // Example for the grouping: a file with copies under the roots A and B of one disk counts
        // once, under A, the smaller. A job of three files, two placed under A and one under B,
        // gets two rows, with verified_files 2 and 1 and selected_files 3 in both. WHERE 1 filters
        // nothing; it is the usual SQLite way to keep the ON of an upsert after a SELECT from
        // being read as a join condition.
        Statement insert = prepare(locations);
        insert.bindText(1, trackName);
        insert.run();
    }
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','catalog_verified_state_restored','archive_catalog',NULL,"
        "json_object('track',?1,'restoredFiles',?2,'cloudMutation',false,'localMutation',false));");
    audit.bindText(1, trackName).bindInt(2, restored);
    audit.run();
    return restored;
}

void ArchiveIndexStore::markLocalFileConflict(const std::string& fileID,
                                              std::optional<std::int64_t> localSize,
                                              std::optional<double> localModificationTime,
                                              const std::optional<std::string>& localHash, bool exclude) {
    OperationLock lock(*this);
    markLocalFileConflictLocked(fileID, localSize, localModificationTime, localHash, exclude);
}

void ArchiveIndexStore::markLocalFileConflict(Tx& tx, const std::string& fileID,
                                              std::optional<std::int64_t> localSize,
                                              std::optional<double> localModificationTime,
                                              const std::optional<std::string>& localHash, bool exclude) {
    requireOwnTransaction(tx);
    markLocalFileConflictLocked(fileID, localSize, localModificationTime, localHash, exclude);
}

// Notes what was found on disk and flags the file for review. verification_state is not changed,
// and neither are the file's rows in job_files. With exclude the file also loses its inclusion and
// gets the conflict reason; without it both keep their values. The three local values are
// overwritten in either case.
void ArchiveIndexStore::markLocalFileConflictLocked(const std::string& fileID,
                                                    std::optional<std::int64_t> localSize,
                                                    std::optional<double> localModificationTime,
                                                    const std::optional<std::string>& localHash,
                                                    bool exclude) {
    Statement update = prepare(
        "UPDATE files SET local_size=?2,local_mtime=?3,local_hash=?4,local_status='conflict_review',"
        "included=CASE WHEN ?5 THEN 0 ELSE included END,"
        "exclusion_reason=CASE WHEN ?5 THEN ?6 ELSE exclusion_reason END WHERE id=?1;");
    update.bindText(1, fileID)
        .bindInt(2, localSize)
        .bindDouble(3, localModificationTime)
        .bindText(4, localHash)
        .bindBool(5, exclude)
        .bindText(6, kLocalConflictExclusionReason);
    update.run();
}

}  // namespace vandrel
