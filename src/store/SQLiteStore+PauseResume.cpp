// Whole-job state changes for the manager and the engine: a graceful pause of a track or of
// all, the resume (with another chance for jobs that failed on a checkpoint mismatch), the
// return of interrupted jobs after a restart, the release of jobs that failed on expired
// cloud access, the failed-job reasons and the manager's retry from the durable checkpoint.
// Nothing here deletes chunks or durable byte counts.
#include "store/SQLiteStore.h"
#include "store/StoreOperationHelpers.h"

#include <exception>
#include <string>

namespace vandrel {

namespace {

// The last failure of the job says its partial file does not match the durable checkpoint.
#define VANDREL_CHECKPOINT_MISMATCH(j)                                                                   \
    "(" j ".state='failed_needs_attention' AND " j ".current_file_id IS NOT NULL AND "                   \
    "(SELECT h.reason FROM job_history h WHERE h.job_id=" j ".id AND h.event='failed_needs_attention' "  \
    "ORDER BY h.id DESC LIMIT 1) LIKE '%Незавершённый файл не соответствует durable checkpoint%')"

// The job failed because the cloud account's access expired or was revoked (the texts of
// the service's answer and of the URL error -1013, in both wordings it has had).
#define VANDREL_CREDENTIAL_FAILURE(j)                                                        \
    "(" j ".state='failed_needs_attention' AND ("                                            \
    "COALESCE(" j ".recovery_decision,'') LIKE '%Dropbox-сессия истекла или отозвана%' OR "  \
    "COALESCE(" j ".recovery_decision,'') LIKE '%expired_access_token%' OR "                 \
    "COALESCE(" j ".recovery_decision,'') LIKE '%NSURLErrorDomain%ошибка -1013%' OR "        \
    "COALESCE(" j ".recovery_decision,'') LIKE '%Требуется аутентификация пользователя%' OR " \
    "COALESCE(" j ".recovery_decision,'') LIKE '%user authentication required%'))"

// Skips that must survive a restart: the manager's own, immediate or completed at the
// durable checkpoint (by the engine or by restart recovery).
#define VANDREL_MANAGER_SKIP_DECISIONS \
    "('skipped_for_now_by_manager','project_deferred_at_durable_checkpoint','project_deferred_after_restart_checkpoint')"

// A paused job, or one the program itself put aside that still has files to download.
#define VANDREL_RESUMABLE_AFTER_RESTART(j)                                                               \
    "(" j ".media_track=?1 AND (" j ".state='paused' OR (" j ".state='skipped_for_now' AND "             \
    "COALESCE(" j ".recovery_decision,'') NOT IN " VANDREL_MANAGER_SKIP_DECISIONS " AND "                \
    "EXISTS(SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id WHERE jf.job_id=" j ".id "        \
    "AND jf.included=1 AND f.verification_state<>'verified'))))"

// The job filter of the pause and resume statements: every track when ?1 is NULL.
#define VANDREL_TRACK_FILTER(j) "(?1 IS NULL OR " j ".media_track=?1)"

// The durable bytes of the job's current file (0 without telemetry).
#define VANDREL_CURRENT_DURABLE_BYTES(j) \
    "COALESCE((SELECT t.durable_bytes FROM transfer_telemetry t WHERE t.file_id=" j ".current_file_id),0)"

// No track stays an empty optional; bound as ?1, it makes VANDREL_TRACK_FILTER accept the jobs of
// every track.
std::optional<std::string> trackValue(std::optional<MediaTrack> track) {
    if (!track) return std::nullopt;
    return std::string(rawValue(*track));
}

}  // namespace

// ---- Pause ---------------------------------------------------------------------------------

void QueueCommandStore::requestPause(std::optional<MediaTrack> track, SystemTime now) {
    OperationLock lock(*this);
    const std::optional<std::string> trackText = trackValue(track);
    {
        // A running download goes on to its next durable checkpoint; the others stop now.
        Statement jobs = prepare(
            "UPDATE jobs SET state=CASE WHEN state='downloading' THEN 'pause_requested' ELSE 'paused' END,"
            "paused_at=CASE WHEN state='downloading' THEN paused_at ELSE datetime('now') END,"
            "updated_at=datetime('now') "
            "WHERE state IN('queued','downloading','waiting_for_disk','waiting_for_network','retry_backoff') "
            "AND " VANDREL_TRACK_FILTER("jobs") ";");
        // SQLite evaluates every SET expression against the old row, so the CASE for paused_at
        // still sees the state from before the update. A downloading job becomes pause_requested
        // and keeps its paused_at; a queued one becomes paused and gets the current time. A job in
        // a state outside the list, such as verifying, is left alone.
        jobs.bindText(1, trackText);
        jobs.run();
    }
    // The jobs are paused from here on; a failure below is thrown with them left paused.
    if (track) {
        // The flag is stored per track, so only a pause that names a track sets it. While it is
        // set, resumeAfterRestart leaves the track's jobs paused.
        setTrackPausedLocked(*track, true);
        store_detail::wholeStore(*this).updateTrackThroughputStateLocked(true, *track, secondsSince1970(now));
    }
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','pause_requested','queue',NULL,"
        "json_object('graceful',true,'mediaTrack',?1));");
    // The row is written even when no job changed state. For a pause of all tracks, mediaTrack is
    // a JSON null.
    audit.bindText(1, trackText);
    audit.run();
}

// ---- Resume --------------------------------------------------------------------------------

void QueueCommandStore::resumeQueue(std::optional<MediaTrack> track, SystemTime now) {
    OperationLock lock(*this);
    // The transaction covers only the job, file and history changes, which must take effect
    // together. The flag, throughput and audit writes follow it and cannot undo the resume.
    runTransaction([&](Tx&) { resumePausedJobsLocked(track); });
    // The jobs are back in the queue from here on; a failure below is thrown with them queued.
    const double t = secondsSince1970(now);
    if (track) {
        // Clearing the flag lets resumeAfterRestart requeue this track again, provided its two
        // switches are on.
        setTrackPausedLocked(*track, false);
        store_detail::wholeStore(*this).updateTrackThroughputStateLocked(false, *track, t);
    }
    {
        Statement audit = prepare(
            "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
            "VALUES(datetime('now'),'manager','queue_resumed','queue',NULL,json_object('mediaTrack',?1));");
        audit.bindText(1, trackValue(track));
        audit.run();
    }
    store_detail::wholeStore(*this).updateThroughputStateLocked(false, t);
}

void QueueCommandStore::resumePausedJobs(Tx& tx, std::optional<MediaTrack> track) {
    // For a caller that already has a transaction open: the changes commit or roll back with the
    // caller's other work, and the flag, throughput and audit steps of resumeQueue are not done
    // here.
    requireOwnTransaction(tx);
    resumePausedJobsLocked(track);
}

// Runs inside a transaction opened by the caller. The last three statements pick their jobs with
// the same checkpoint mismatch test, which requires the failed state. The final UPDATE removes
// that state, so the file reset and the history rows have to come before it or they would match
// nothing.
void QueueCommandStore::resumePausedJobsLocked(std::optional<MediaTrack> track) {
    const std::optional<std::string> trackText = trackValue(track);
    auto run = [&](const char* sql, bool withReason = false) {
        Statement statement = prepare(sql);
        statement.bindText(1, trackText);
        // Only the history statement contains ?2; SQLite rejects a bind to a parameter that the
        // statement does not have.
        if (withReason) statement.bindText(2, kCheckpointRecoveryReason);
        statement.run();
    };
    // A pause_requested job is requeued as well, so a pause that has not yet reached its
    // checkpoint is withdrawn.
    run("UPDATE jobs SET state='queued',paused_at=NULL,updated_at=datetime('now') "
        "WHERE state IN('paused','pause_requested') AND " VANDREL_TRACK_FILTER("jobs") ";");
    run("UPDATE files SET verification_state='discovered' WHERE verification_state='failed_needs_attention' "
        "AND id IN(SELECT j.current_file_id FROM jobs j WHERE " VANDREL_CHECKPOINT_MISMATCH("j") " AND "
        VANDREL_TRACK_FILTER("j") ");");
    // This event name differs from failed_needs_attention, so the new row does not become the last
    // failure that the mismatch test reads in the UPDATE below. The bytes come from telemetry: a
    // file with 4096 durable bytes is logged with 4096, one without a telemetry row with 0.
    run("INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
        "SELECT j.id,j.current_file_id,'manager_resume_checkpoint_recovery',datetime('now'),"
        VANDREL_CURRENT_DURABLE_BYTES("j") ",0,?2 FROM jobs j WHERE " VANDREL_CHECKPOINT_MISMATCH("j") " AND "
        VANDREL_TRACK_FILTER("j") " ORDER BY j.queue_position,j.id;",
        true);
    run("UPDATE jobs SET state='queued',retry_after=NULL,recovery_decision=NULL,paused_at=NULL,"
        "updated_at=datetime('now') WHERE " VANDREL_CHECKPOINT_MISMATCH("jobs") " AND " VANDREL_TRACK_FILTER("jobs") ";");
}

// ---- After a restart -----------------------------------------------------------------------

std::int64_t QueueCommandStore::resumeAfterRestart(MediaTrack track) {
    OperationLock lock(*this);
    const TrackSettingsSnapshot settings = store_detail::wholeStore(*this).loadTrackSettingsLocked(track);
    // All three conditions must hold: continuous work on, automatic resume on and the track not
    // paused. Otherwise nothing is written and the result is 0.
    if (!settings.continuousEnabled || !settings.autoResumeEnabled || settings.paused) return 0;
    std::int64_t requeued = 0;
    runTransaction([&](Tx&) { requeued = requeueResumableJobsLocked(track); });
    return requeued;
}

std::int64_t QueueCommandStore::requeueResumableJobs(Tx& tx, MediaTrack track) {
    // This entry does not look at the track settings; a caller that wants the switches and the
    // pause flag respected has to check them first, as resumeAfterRestart does.
    requireOwnTransaction(tx);
    return requeueResumableJobsLocked(track);
}

std::int64_t QueueCommandStore::requeueResumableJobsLocked(MediaTrack track) {
    {
        // The history goes first because both the job test and the choice of reason read the state
        // that the UPDATE below overwrites. A paused job gets ?2, a deferred one ?3. A deferred
        // job with three included files, two of them verified, qualifies; with all three verified
        // it does not. A NULL recovery_decision is turned into an empty string, since NULL NOT
        // IN(...) is not true in SQL and would drop the job.
        Statement history = prepare(
            "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
            "SELECT j.id,j.current_file_id,'resumed_after_restart',datetime('now'),0,0,"
            "CASE WHEN j.state='paused' THEN ?2 ELSE ?3 END "
            "FROM jobs j WHERE " VANDREL_RESUMABLE_AFTER_RESTART("j") " ORDER BY j.queue_position,j.id;");
        history.bindText(1, rawValue(track))
            .bindText(2, kResumedPausedReason)
            .bindText(3, kResumedDeferredReason);
        history.run();
    }
    // This repeats the test of the history INSERT within the same transaction, so the jobs
    // requeued are the ones just logged.
    Statement requeue = prepare(
        "UPDATE jobs SET state='queued',paused_at=NULL,updated_at=datetime('now') "
        "WHERE " VANDREL_RESUMABLE_AFTER_RESTART("jobs") ";");
    requeue.bindText(1, rawValue(track));
    return requeue.run();
}

// ---- Expired cloud access ------------------------------------------------------------------

std::int64_t QueueCommandStore::restoreDropboxCredentialFailures() {
    OperationLock lock(*this);
    const std::int64_t count =
        queryIntLocked("SELECT count(*) FROM jobs j WHERE " VANDREL_CREDENTIAL_FAILURE("j") ";");
    // With no matching job there is no transaction and no audit row, so repeated calls leave no
    // trace.
    if (count == 0) return 0;
    runTransaction([&](Tx&) { releaseCredentialFailedJobsLocked(count); });
    return count;
}

void QueueCommandStore::releaseCredentialFailedJobs(Tx& tx, std::int64_t jobCount) {
    // The count goes into the audit row only. It does not limit which jobs are released; the
    // statements select those again by the failure test.
    requireOwnTransaction(tx);
    releaseCredentialFailedJobsLocked(jobCount);
}

// Each step finds its jobs by the failed state and the text in recovery_decision. The jobs UPDATE
// changes both, so it has to follow the file, telemetry and history steps.
void QueueCommandStore::releaseCredentialFailedJobsLocked(std::int64_t jobCount) {
    executeLocked(
        "UPDATE files SET verification_state='discovered' WHERE verification_state='failed_needs_attention' "
        "AND id IN(SELECT j.current_file_id FROM jobs j WHERE " VANDREL_CREDENTIAL_FAILURE("j") " "
        "AND j.current_file_id IS NOT NULL);");
    // Here retry_count restarts at 0, unlike in resetFailedJobForRetryLocked. The durable_bytes
    // column is not touched, so the history INSERT below still reads the right value.
    executeLocked(
        "UPDATE transfer_telemetry SET inflight_bytes=0,rolling_bps=NULL,retry_at=NULL,last_error=NULL,"
        "retry_count=0,updated_at=datetime('now') "
        "WHERE file_id IN(SELECT j.current_file_id FROM jobs j WHERE " VANDREL_CREDENTIAL_FAILURE("j") " "
        "AND j.current_file_id IS NOT NULL);");
    {
        Statement history = prepare(
            "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
            "SELECT j.id,j.current_file_id,'dropbox_credential_restored',datetime('now'),"
            VANDREL_CURRENT_DURABLE_BYTES("j") ",0,?1 FROM jobs j WHERE " VANDREL_CREDENTIAL_FAILURE("j") " "
            "ORDER BY j.queue_position,j.id;");
        history.bindText(1, kCredentialRestoredReason);
        history.run();
    }
    {
        // The jobs go to waiting_for_network, not straight to queued. The reason replaces the old
        // failure text, and with the failed state gone a second call no longer finds them.
        Statement jobs = prepare(
            "UPDATE jobs SET state='waiting_for_network',retry_after=NULL,recovery_decision=?1,"
            "updated_at=datetime('now') WHERE " VANDREL_CREDENTIAL_FAILURE("jobs") ";");
        jobs.bindText(1, kCredentialRestoredReason);
        jobs.run();
    }
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','dropbox_credential_failures_restored','queue',NULL,"
        "json_object('jobCount',?1,'checkpointPreserved',true,'cloudMutation',false));");
    audit.bindInt(1, jobCount);
    audit.run();
}

// ---- Failed jobs ---------------------------------------------------------------------------

std::vector<FailedJobReason> QueueCommandStore::loadFailedJobReasons(MediaTrack track) {
    OperationLock lock(*this);
    // The newest reason that is not NULL wins: with history rows 5 (a text) and 9 (NULL), the text
    // of row 5 is returned. A failed job without such a row is still listed, with an empty reason.
    Statement statement = prepare(
        "SELECT j.id,COALESCE((SELECT h.reason FROM job_history h WHERE h.job_id=j.id "
        "AND h.event='failed_needs_attention' AND h.reason IS NOT NULL ORDER BY h.id DESC LIMIT 1),'') "
        "FROM jobs j WHERE j.media_track=?1 AND j.state='failed_needs_attention' ORDER BY j.queue_position;");
    statement.bindText(1, rawValue(track));
    std::vector<FailedJobReason> reasons;
    while (statement.step()) reasons.push_back({statement.text(0), statement.text(1)});
    return reasons;
}

void QueueCommandStore::retryFailedTransfer(const std::string& jobID) {
    OperationLock lock(*this);
    {
        // A retry needs a failed job with something to start from: a current file, an included
        // file that failed or a failed pending verification. The block ends the check statement
        // before the transaction opens.
        Statement check = prepare(
            "SELECT count(*) FROM jobs j WHERE j.id=?1 AND j.state='failed_needs_attention' AND ("
            "j.current_file_id IS NOT NULL OR "
            "EXISTS(SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id WHERE jf.job_id=j.id "
            "AND jf.included=1 AND f.verification_state='failed_needs_attention') OR "
            "EXISTS(SELECT 1 FROM pending_verifications pv WHERE pv.job_id=j.id AND pv.state='failed'));");
        check.bindText(1, jobID);
        // An unknown job ID counts 0 and gets the same error as a job that cannot be retried.
        // Nothing has been changed at this point.
        if (!check.step() || check.int64(0) != 1) throw StoreError::execute(std::string(kRetryUnavailableMessage));
    }
    runTransaction([&](Tx&) { resetFailedJobForRetryLocked(jobID); });
}

void QueueCommandStore::resetFailedJobForRetry(Tx& tx, const std::string& jobID) {
    // The eligibility check of retryFailedTransfer is not repeated here. The last UPDATE matches
    // the ID alone and would queue a job in any state, so the caller must have made sure that the
    // job failed.
    requireOwnTransaction(tx);
    resetFailedJobForRetryLocked(jobID);
}

// Runs inside the caller's transaction. The telemetry step finds its files by their failed state,
// so it has to come before the files UPDATE that clears it.
void QueueCommandStore::resetFailedJobForRetryLocked(const std::string& jobID) {
    auto run = [&](const char* sql, bool withReason = false) {
        Statement statement = prepare(sql);
        statement.bindText(1, jobID);
        if (withReason) statement.bindText(2, kRetryFromCheckpointReason);
        statement.run();
    };
    // The durable bytes and the retry count of the telemetry stay.
    run("UPDATE transfer_telemetry SET inflight_bytes=0,rolling_bps=NULL,retry_at=NULL,last_error=NULL,"
        "updated_at=datetime('now') WHERE file_id IN("
        "SELECT jf.file_id FROM job_files jf JOIN files f ON f.id=jf.file_id WHERE jf.job_id=?1 AND jf.included=1 "
        "AND f.verification_state='failed_needs_attention' "
        "UNION SELECT current_file_id FROM jobs WHERE id=?1 AND current_file_id IS NOT NULL);");
    // The telemetry reset above left durable_bytes alone, so this logs the checkpoint from which
    // the job can go on.
    run("INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
        "SELECT j.id,j.current_file_id,'manager_retry_from_checkpoint',datetime('now'),"
        VANDREL_CURRENT_DURABLE_BYTES("j") ",0,?2 FROM jobs j WHERE j.id=?1;",
        true);
    // Only failed verifications are removed; the job's rows in other states stay.
    run("DELETE FROM pending_verifications WHERE job_id=?1 AND state='failed';");
    // The current file is named separately because it is reset even when it is not an included
    // file of the job. Files in other states, such as verified ones, are not touched.
    run("UPDATE files SET verification_state='discovered' WHERE verification_state='failed_needs_attention' AND ("
        "id IN(SELECT file_id FROM job_files WHERE job_id=?1 AND included=1) "
        "OR id=(SELECT current_file_id FROM jobs WHERE id=?1));");
    run("UPDATE jobs SET state='queued',retry_after=NULL,recovery_decision=NULL,paused_at=NULL,"
        "updated_at=datetime('now') WHERE id=?1;");
}

// ---- Helpers -------------------------------------------------------------------------------

void QueueCommandStore::setTrackPausedLocked(MediaTrack track, bool paused) {
    // The track's other switches keep their stored values (off for a track without a row).
    Statement upsert = prepare(
        "INSERT INTO track_settings(media_track,continuous_enabled,auto_resume_enabled,paused,updated_at) "
        "VALUES(?1,0,0,?2,datetime('now')) ON CONFLICT(media_track) DO UPDATE SET "
        "paused=excluded.paused,updated_at=excluded.updated_at;");
    // The upsert relies on media_track being unique; SQLite refuses an ON CONFLICT target that has
    // no unique constraint behind it.
    upsert.bindText(1, rawValue(track)).bindBool(2, paused);
    upsert.run();
}

bool QueueCommandStore::isQueueQuietForInstall() {
    OperationLock lock(*this);
    // Both parts must hold. Queued, paused and waiting jobs do not count as activity, but one
    // verifying job makes the answer false. Both the photo and the video row must exist with
    // paused set: if video has no row yet, the count is 1, not 2, and the queue is not quiet.
    Statement statement = prepare(
        "SELECT NOT EXISTS(SELECT 1 FROM jobs "
        "WHERE state IN('downloading','pause_requested','verifying','retry_backoff')) "
        "AND (SELECT count(*) FROM track_settings WHERE media_track IN('photo','video') AND paused<>0)=2;");
    return statement.step() && statement.int64(0) != 0;
}

}  // namespace vandrel
