// One cloud file's way through the queue database: download started, staged for the
// deferred verification, verified, waiting for its disk, failed verification, another
// outcome of its transfer, retry backoff, a new cloud revision taken, a local path
// recovered. Each step is one immediate transaction with its job history row.
#include <chrono>
#include <string>

#include "store/SQLiteStore.h"

namespace vandrel {

namespace {

// A state the manager set; lifecycle steps keep it (see the header).
#define VANDREL_MANAGER_HELD "state IN ('skipped_for_now','paused','pause_requested')"

// An included file of the job (jobs row in scope) in a state that does (not) satisfy `cond`.
#define VANDREL_INCLUDED_FILE_WHERE(cond)                                         \
    "EXISTS (SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id "         \
    "WHERE jf.job_id=jobs.id AND jf.included=1 AND " cond ")"

// The largest durable checkpoint of the file (any partial path), 0 without one.
#define VANDREL_CHECKPOINT_BYTES \
    "(SELECT COALESCE(MAX(bytes_written),0) FROM chunks WHERE file_id=?1 AND state='queued')"

double currentSeconds() { return secondsSince1970(toSystemTime(std::chrono::system_clock::now())); }

bool stopsSampling(TransferState state) {
    return state == TransferState::waiting_for_disk || state == TransferState::waiting_for_network ||
           state == TransferState::paused;
}

constexpr std::string_view kStagedHistoryReason = "size complete; Dropbox content_hash pending";
constexpr std::string_view kVerifiedHistoryReason = "post-download Dropbox content_hash";
constexpr std::string_view kHashVerificationPhase = "hash_verification_active";
constexpr std::string_view kNetworkRetryPhase = "network_retry";

}  // namespace

// ---- Download started ------------------------------------------------------------------

void SQLiteStore::markDownloadStarted(const PendingTransfer& transfer) {
    OperationLock lock(*this);
    runTransaction([&](Tx& tx) { writeDownloadStarted(tx, transfer); });
    const double t = currentSeconds();
    updateThroughputStateLocked(false, t);
    updateTrackThroughputStateLocked(false, transfer.mediaTrack, t);
}

void SQLiteStore::writeDownloadStarted(Tx& tx, const PendingTransfer& transfer) {
    requireOwnTransaction(tx);
    writePendingTelemetryLocked();
    const std::string& fileID = transfer.file.id;
    {
        // A new attempt: a telemetry failure of an earlier one is no longer news.
        std::lock_guard lock(telemetryMutex_);
        telemetryFailures_.erase(fileID);
    }
    {
        Statement job = prepare(
            "UPDATE jobs SET state=CASE WHEN " VANDREL_MANAGER_HELD " THEN state ELSE 'downloading' END,"
            "recovery_decision=CASE WHEN " VANDREL_MANAGER_HELD " THEN recovery_decision ELSE NULL END,"
            "current_file_id=?2,retry_after=NULL,started_at=COALESCE(started_at,datetime('now')),"
            "updated_at=datetime('now') WHERE id=?1;");
        job.bindText(1, transfer.jobID).bindText(2, fileID);
        job.run();
    }
    {
        Statement telemetry = prepare(
            "INSERT INTO transfer_telemetry(file_id,durable_bytes,inflight_bytes,rolling_bps,retry_count,retry_at,"
            "last_error,updated_at) VALUES(?1," VANDREL_CHECKPOINT_BYTES ",0,NULL,0,NULL,NULL,datetime('now')) "
            "ON CONFLICT(file_id) DO UPDATE SET inflight_bytes=0,rolling_bps=NULL,retry_at=NULL,last_error=NULL,"
            "updated_at=datetime('now');");
        telemetry.bindText(1, fileID);
        telemetry.run();
    }
    Statement history = prepare(
        "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries) "
        "VALUES(?2,?1,'started',datetime('now'),"
        "COALESCE((SELECT durable_bytes FROM transfer_telemetry WHERE file_id=?1),0),0);");
    history.bindText(1, fileID).bindText(2, transfer.jobID);
    history.run();
}

// ---- Staged for verification -------------------------------------------------------------

std::int64_t SQLiteStore::stageForVerification(const StagedTransfer& staged) {
    OperationLock lock(*this);
    runTransaction([&](Tx& tx) { writeStagedForVerification(tx, staged); });
    const PendingTransfer& transfer = staged.transfer;
    recordPerformanceSampleLocked(transfer.file.id, std::nullopt, std::nullopt, std::string(kHashVerificationPhase),
                                  transfer.mediaTrack, toSystemTime(std::chrono::system_clock::now()));
    Statement attempts = prepare("SELECT attempts FROM pending_verifications WHERE file_id=?1;");
    attempts.bindText(1, transfer.file.id);
    return attempts.step() ? attempts.int64(0) : 0;
}

void SQLiteStore::writeStagedForVerification(Tx& tx, const StagedTransfer& staged) {
    requireOwnTransaction(tx);
    writePendingTelemetryLocked();
    const PendingTransfer& transfer = staged.transfer;
    const std::string& fileID = transfer.file.id;
    {
        Statement pending = prepare(
            "INSERT INTO pending_verifications(file_id,job_id,media_track,volume_uuid,partial_path,final_path,state,"
            "attempts,last_error,staged_at,updated_at) "
            "VALUES(?1,?2,?3,?4,?5,?6,'pending',0,NULL,datetime('now'),datetime('now')) "
            "ON CONFLICT(file_id) DO UPDATE SET job_id=excluded.job_id,media_track=excluded.media_track,"
            "volume_uuid=excluded.volume_uuid,partial_path=excluded.partial_path,final_path=excluded.final_path,"
            "state='pending',last_error=NULL,staged_at=datetime('now'),updated_at=datetime('now');");
        pending.bindText(1, fileID)
            .bindText(2, transfer.jobID)
            .bindText(3, rawValue(transfer.mediaTrack))
            .bindText(4, transfer.destination.volumeUUID)
            .bindText(5, staged.partialURL.string())
            .bindText(6, staged.finalURL.string());
        pending.run();
    }
    {
        Statement file = prepare(
            "UPDATE files SET verification_state='verifying',verified_rev=NULL,verified_at=NULL WHERE id=?1;");
        file.bindText(1, fileID);
        file.run();
    }
    {
        Statement job = prepare(
            "UPDATE jobs SET state=CASE WHEN " VANDREL_MANAGER_HELD " THEN state WHEN " VANDREL_INCLUDED_FILE_WHERE(
                "f.verification_state NOT IN ('verified','verifying','failed_needs_attention')") " THEN 'queued' "
            "ELSE 'verifying' END,"
            "recovery_decision=CASE WHEN " VANDREL_MANAGER_HELD " THEN recovery_decision ELSE ?2 END,"
            "current_file_id=NULL,current_chunk=NULL,retry_after=NULL,updated_at=datetime('now') WHERE id=?1;");
        job.bindText(1, transfer.jobID).bindText(2, kStagedRecoveryDecision);
        job.run();
    }
    {
        Statement telemetry = prepare(
            "UPDATE transfer_telemetry SET durable_bytes=?2,inflight_bytes=0,rolling_bps=NULL,buffer_bytes=0,"
            "pipeline_phase='verifying_on_disk',updated_at=datetime('now') WHERE file_id=?1;");
        telemetry.bindText(1, fileID).bindInt(2, transfer.file.size);
        telemetry.run();
    }
    Statement history = prepare(
        "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
        "VALUES(?2,?1,'download_staged_for_verification',datetime('now'),?3,"
        "COALESCE((SELECT attempts FROM pending_verifications WHERE file_id=?1),0),?4);");
    history.bindText(1, fileID).bindText(2, transfer.jobID).bindInt(3, transfer.file.size).bindText(4, kStagedHistoryReason);
    history.run();
}

// ---- Verified --------------------------------------------------------------------------

void SQLiteStore::markFileVerified(const StagedTransfer& staged, std::int64_t localSize,
                                   double localModificationTime) {
    inImmediateTransaction([&](Tx& tx) {
        requireOwnTransaction(tx);
        writePendingTelemetryLocked();
        const PendingTransfer& transfer = staged.transfer;
        const std::string& fileID = transfer.file.id;
        {
            Statement file = prepare(
                "UPDATE files SET verification_state='verified',verified_rev=?2,verified_at=datetime('now'),"
                "local_size=?3,local_mtime=?4,local_hash=?5,local_status='downloaded_and_verified',"
                "duplicate_of_path=NULL WHERE id=?1;");
            file.bindText(1, fileID)
                .bindText(2, transfer.file.rev)
                .bindInt(3, localSize)
                .bindDouble(4, localModificationTime)
                .bindText(5, transfer.file.contentHash);
            file.run();
        }
        {
            Statement pending = prepare("DELETE FROM pending_verifications WHERE file_id=?1;");
            pending.bindText(1, fileID);
            pending.run();
        }
        {
            Statement telemetry = prepare(
                "UPDATE transfer_telemetry SET durable_bytes=?2,inflight_bytes=0,rolling_bps=NULL,buffer_bytes=0,"
                "pipeline_phase='verified',last_error=NULL,updated_at=datetime('now') WHERE file_id=?1;");
            telemetry.bindText(1, fileID).bindInt(2, transfer.file.size);
            telemetry.run();
        }
        {
            // Every column is computed from the job row as it was; a manager's state gives way
            // only when nothing of the job is left unverified.
            Statement job = prepare(
                "UPDATE jobs SET state=CASE "
                "WHEN current_file_id IS NOT NULL AND current_file_id<>?2 THEN state "
                "WHEN " VANDREL_MANAGER_HELD " AND " VANDREL_INCLUDED_FILE_WHERE(
                    "f.verification_state<>'verified'") " THEN state "
                "WHEN " VANDREL_INCLUDED_FILE_WHERE("f.verification_state='failed_needs_attention'") " "
                "THEN 'failed_needs_attention' "
                "WHEN " VANDREL_INCLUDED_FILE_WHERE("f.verification_state NOT IN ('verified','verifying')") " "
                "THEN 'queued' "
                "WHEN " VANDREL_INCLUDED_FILE_WHERE("f.verification_state='verifying'") " THEN 'verifying' "
                "ELSE 'verified' END,"
                "current_file_id=CASE WHEN current_file_id=?2 THEN NULL ELSE current_file_id END,"
                "current_chunk=CASE WHEN current_file_id=?2 THEN NULL ELSE current_chunk END,"
                "completed_at=CASE WHEN " VANDREL_INCLUDED_FILE_WHERE(
                    "f.verification_state<>'verified'") " THEN NULL ELSE datetime('now') END,"
                "updated_at=datetime('now') WHERE id=?1;");
            job.bindText(1, transfer.jobID).bindText(2, fileID);
            job.run();
        }
        {
            Statement history = prepare(
                "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
                "VALUES(?2,?1,'verified',datetime('now'),?3,?4,?5);");
            history.bindText(1, fileID)
                .bindText(2, transfer.jobID)
                .bindInt(3, transfer.file.size)
                .bindInt(4, staged.verificationAttempts)
                .bindText(5, kVerifiedHistoryReason);
            history.run();
        }
        writeProjectLocationLocked(transfer.jobID);
    });
}

void SQLiteStore::writeProjectLocationLocked(const std::string& jobID) {
    // One row per job, volume and root, never updated: the first verification of the job on
    // that disk keeps its counts and time (readers take selected_files = verified_files of
    // that row as "the whole project was there").
    Statement location = prepare(
        "INSERT OR IGNORE INTO archived_project_locations(job_id,project_id,media_track,destination_profile_id,volume_uuid,"
        "destination_root,selected_files,verified_files,verified_bytes,verified_at) "
        "SELECT j.id,j.project_id,j.media_track,COALESCE(j.destination_profile_id,j.destination_id),"
        "j.destination_volume_uuid_snapshot,j.destination_root_snapshot,"
        "COALESCE(SUM(CASE WHEN jf.included=1 THEN 1 ELSE 0 END),0),"
        "COALESCE(SUM(CASE WHEN jf.included=1 AND f.verification_state='verified' THEN 1 ELSE 0 END),0),"
        "COALESCE(SUM(CASE WHEN jf.included=1 AND f.verification_state='verified' THEN f.size ELSE 0 END),0),"
        "datetime('now') "
        "FROM jobs j JOIN job_files jf ON jf.job_id=j.id JOIN files f ON f.id=jf.file_id "
        "WHERE j.id=?1 AND j.state='verified' AND j.destination_volume_uuid_snapshot IS NOT NULL "
        "AND j.destination_root_snapshot IS NOT NULL GROUP BY j.id;");
    location.bindText(1, jobID);
    location.run();
}

// ---- Waiting for the disk ------------------------------------------------------------------

void SQLiteStore::deferVerificationForDisk(const StagedTransfer& staged, const std::string& error) {
    inImmediateTransaction([&](Tx& tx) {
        requireOwnTransaction(tx);
        writePendingTelemetryLocked();
        const PendingTransfer& transfer = staged.transfer;
        const std::string& fileID = transfer.file.id;
        {
            Statement pending = prepare(
                "UPDATE pending_verifications SET last_error=?2,updated_at=datetime('now') "
                "WHERE file_id=?1 AND state='pending';");
            pending.bindText(1, fileID).bindText(2, error);
            pending.run();
        }
        {
            Statement telemetry = prepare(
                "UPDATE transfer_telemetry SET pipeline_phase='waiting_for_disk',last_error=?2,"
                "updated_at=datetime('now') WHERE file_id=?1;");
            telemetry.bindText(1, fileID).bindText(2, error);
            telemetry.run();
        }
        {
            Statement job = prepare(
                "UPDATE jobs SET state=CASE WHEN " VANDREL_MANAGER_HELD " THEN state "
                "WHEN current_file_id IS NULL OR current_file_id=?2 THEN 'waiting_for_disk' ELSE state END,"
                "recovery_decision=CASE WHEN " VANDREL_MANAGER_HELD " THEN recovery_decision ELSE ?3 END,"
                "updated_at=datetime('now') WHERE id=?1;");
            job.bindText(1, transfer.jobID).bindText(2, fileID).bindText(3, error);
            job.run();
        }
        Statement history = prepare(
            "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
            "VALUES(?2,?1,'verification_waiting_for_disk',datetime('now'),?3,?4,?5);");
        history.bindText(1, fileID)
            .bindText(2, transfer.jobID)
            .bindInt(3, transfer.file.size)
            .bindInt(4, staged.verificationAttempts)
            .bindText(5, error);
        history.run();
    });
}

// ---- Verification failed -------------------------------------------------------------------

void SQLiteStore::recordVerificationFailure(const StagedTransfer& staged, const std::string& error, bool final) {
    inImmediateTransaction([&](Tx& tx) { writeVerificationFailure(tx, staged, error, final); });
}

void SQLiteStore::writeVerificationFailure(Tx& tx, const StagedTransfer& staged, const std::string& error,
                                           bool final) {
    requireOwnTransaction(tx);
    writePendingTelemetryLocked();
    const PendingTransfer& transfer = staged.transfer;
    const std::string& fileID = transfer.file.id;
    const std::int64_t attempts = staged.verificationAttempts + 1;
    const char* pendingState = final ? "failed" : "retry_required";
    const char* fileState = final ? "failed_needs_attention" : "needs_download";
    const char* localStatus = final ? "integrity_failed" : "verification_retry_required";
    const char* phase = final ? "integrity_failed" : "retry_pending";
    const char* jobState = final ? "failed_needs_attention" : "queued";
    const char* event = final ? "post_download_verification_failed" : "post_download_verification_retry_scheduled";
    {
        Statement pending = prepare(
            "UPDATE pending_verifications SET state=?2,attempts=?3,last_error=?4,updated_at=datetime('now') "
            "WHERE file_id=?1;");
        pending.bindText(1, fileID).bindText(2, pendingState).bindInt(3, attempts).bindText(4, error);
        pending.run();
    }
    {
        Statement file = prepare(
            "UPDATE files SET verification_state=?2,verified_rev=NULL,verified_at=NULL,local_status=?3 WHERE id=?1;");
        file.bindText(1, fileID).bindText(2, fileState).bindText(3, localStatus);
        file.run();
    }
    {
        Statement chunks = prepare("DELETE FROM chunks WHERE file_id=?1;");
        chunks.bindText(1, fileID);
        chunks.run();
    }
    {
        Statement telemetry = prepare(
            "UPDATE transfer_telemetry SET durable_bytes=0,inflight_bytes=0,rolling_bps=NULL,buffer_bytes=0,"
            "pipeline_phase=?2,last_error=?3,updated_at=datetime('now') WHERE file_id=?1;");
        telemetry.bindText(1, fileID).bindText(2, phase).bindText(3, error);
        telemetry.run();
    }
    {
        // A final failure needs the manager's attention whatever state the manager set; a
        // retry keeps a manager's state.
        Statement job = prepare(
            "UPDATE jobs SET state=CASE WHEN current_file_id IS NOT NULL AND current_file_id<>?2 THEN state "
            "WHEN " VANDREL_MANAGER_HELD " AND ?3<>'failed_needs_attention' THEN state ELSE ?3 END,"
            "recovery_decision=CASE WHEN " VANDREL_MANAGER_HELD " AND (?3<>'failed_needs_attention' OR "
            "(current_file_id IS NOT NULL AND current_file_id<>?2)) THEN recovery_decision ELSE ?4 END,"
            "current_file_id=CASE WHEN current_file_id=?2 THEN NULL ELSE current_file_id END,"
            "current_chunk=CASE WHEN current_file_id=?2 THEN NULL ELSE current_chunk END,"
            "updated_at=datetime('now') WHERE id=?1;");
        job.bindText(1, transfer.jobID).bindText(2, fileID).bindText(3, jobState).bindText(4, error);
        job.run();
    }
    Statement history = prepare(
        "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
        "VALUES(?2,?1,?3,datetime('now'),0,?4,?5);");
    history.bindText(1, fileID).bindText(2, transfer.jobID).bindText(3, event).bindInt(4, attempts).bindText(5, error);
    history.run();
}

// ---- Other outcomes of a transfer ------------------------------------------------------------

void SQLiteStore::finishFileTransfer(const PendingTransfer& transfer, TransferState state,
                                     const std::optional<std::string>& reason) {
    OperationLock lock(*this);
    runTransaction([&](Tx& tx) { writeFileTransferOutcome(tx, transfer, state, reason); });
    if (stopsSampling(state)) {
        const double t = currentSeconds();
        updateThroughputStateLocked(true, t);
        updateTrackThroughputStateLocked(true, transfer.mediaTrack, t);
    }
}

void SQLiteStore::writeFileTransferOutcome(Tx& tx, const PendingTransfer& transfer, TransferState state,
                                           const std::optional<std::string>& reason) {
    requireOwnTransaction(tx);
    writePendingTelemetryLocked();
    const std::string& fileID = transfer.file.id;
    const std::string_view word = rawValue(state);
    const bool verified = state == TransferState::verified;
    {
        Statement file = prepare(
            "UPDATE files SET verification_state=?2,"
            "verified_rev=CASE WHEN ?2='verified' THEN ?3 ELSE NULL END,"
            "verified_at=CASE WHEN ?2='verified' THEN datetime('now') ELSE NULL END WHERE id=?1;");
        file.bindText(1, fileID).bindText(2, word).bindText(3, transfer.file.rev);
        file.run();
    }
    std::int64_t historyBytes = 0;
    if (verified) {
        {
            Statement job = prepare(
                "UPDATE jobs SET state=CASE WHEN " VANDREL_INCLUDED_FILE_WHERE("f.verification_state<>'verified'") " "
                "THEN CASE WHEN " VANDREL_MANAGER_HELD " THEN state ELSE 'queued' END ELSE 'verified' END,"
                "current_file_id=NULL,current_chunk=NULL,"
                "completed_at=CASE WHEN " VANDREL_INCLUDED_FILE_WHERE(
                    "f.verification_state<>'verified'") " THEN NULL ELSE datetime('now') END,"
                "updated_at=datetime('now') WHERE id=?1;");
            job.bindText(1, transfer.jobID);
            job.run();
        }
        writeProjectLocationLocked(transfer.jobID);
        {
            Statement retry = prepare("DELETE FROM track_retry_state WHERE media_track=?1;");
            retry.bindText(1, rawValue(transfer.mediaTrack));
            retry.run();
        }
        historyBytes = transfer.file.size;
    } else {
        {
            // The manager's pause completes here; any other manager state stays, unless the
            // file needs the manager's attention.
            Statement job = prepare(
                "UPDATE jobs SET "
                "recovery_decision=CASE WHEN " VANDREL_MANAGER_HELD " AND NOT (?2='paused' AND state='pause_requested') "
                "AND ?2<>'failed_needs_attention' THEN recovery_decision ELSE ?3 END,"
                "state=CASE WHEN " VANDREL_MANAGER_HELD " AND NOT (?2='paused' AND state='pause_requested') "
                "AND ?2<>'failed_needs_attention' THEN state ELSE ?2 END,"
                "retry_after=NULL,updated_at=datetime('now') WHERE id=?1;");
            job.bindText(1, transfer.jobID).bindText(2, word).bindText(3, reason);
            job.run();
        }
        {
            Statement telemetry = prepare(
                "INSERT INTO transfer_telemetry(file_id,durable_bytes,inflight_bytes,retry_count,last_error,updated_at) "
                "VALUES(?1," VANDREL_CHECKPOINT_BYTES ",0,0,?2,datetime('now')) "
                "ON CONFLICT(file_id) DO UPDATE SET inflight_bytes=0,rolling_bps=NULL,retry_at=NULL,"
                "last_error=excluded.last_error,updated_at=datetime('now');");
            telemetry.bindText(1, fileID).bindText(2, reason);
            telemetry.run();
        }
        Statement bytes = prepare("SELECT COALESCE(durable_bytes,0) FROM transfer_telemetry WHERE file_id=?1;");
        bytes.bindText(1, fileID);
        if (bytes.step()) historyBytes = bytes.int64(0);
    }
    Statement history = prepare(
        "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
        "VALUES(?2,?1,?3,datetime('now'),?4,"
        "COALESCE((SELECT retry_count FROM transfer_telemetry WHERE file_id=?1),0),?5);");
    history.bindText(1, fileID).bindText(2, transfer.jobID).bindText(3, word).bindInt(4, historyBytes).bindText(5, reason);
    history.run();
}

// ---- Retry backoff -------------------------------------------------------------------------

void SQLiteStore::scheduleRetryBackoff(const PendingTransfer& transfer, std::int64_t delaySeconds,
                                       std::int64_t attempt, const std::string& error) {
    OperationLock lock(*this);
    runTransaction([&](Tx&) {
        writePendingTelemetryLocked();
        const std::string& fileID = transfer.file.id;
        // One retry time for every row of the step.
        std::string retryAt;
        {
            std::string modifier = std::to_string(delaySeconds);
            modifier.insert(0, 1, '+');
            modifier.append(" seconds");
            Statement time = prepare("SELECT datetime('now',?1);");
            time.bindText(1, modifier);
            if (time.step()) retryAt = time.text(0);
        }
        {
            Statement job = prepare(
                "UPDATE jobs SET state=CASE WHEN " VANDREL_MANAGER_HELD " THEN state ELSE 'retry_backoff' END,"
                "recovery_decision=CASE WHEN " VANDREL_MANAGER_HELD " THEN recovery_decision ELSE ?3 END,"
                "retry_after=?2,updated_at=datetime('now') WHERE id=?1;");
            job.bindText(1, transfer.jobID).bindText(2, retryAt).bindText(3, kRetryRecoveryDecision);
            job.run();
        }
        {
            Statement telemetry = prepare(
                "INSERT INTO transfer_telemetry(file_id,durable_bytes,inflight_bytes,retry_count,retry_at,last_error,"
                "updated_at) VALUES(?1," VANDREL_CHECKPOINT_BYTES ",0,?2,?3,?4,datetime('now')) "
                "ON CONFLICT(file_id) DO UPDATE SET inflight_bytes=0,rolling_bps=NULL,retry_count=excluded.retry_count,"
                "retry_at=excluded.retry_at,last_error=excluded.last_error,updated_at=datetime('now');");
            telemetry.bindText(1, fileID).bindInt(2, attempt).bindText(3, retryAt).bindText(4, error);
            telemetry.run();
        }
        {
            Statement history = prepare(
                "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
                "VALUES(?2,?1,'retry_backoff',datetime('now'),"
                "COALESCE((SELECT durable_bytes FROM transfer_telemetry WHERE file_id=?1),0),?3,?4);");
            history.bindText(1, fileID).bindText(2, transfer.jobID).bindInt(3, attempt).bindText(4, error);
            history.run();
        }
        Statement retryState = prepare(
            "INSERT INTO track_retry_state(media_track,job_id,file_id,attempt,retry_at,last_error,updated_at) "
            "VALUES(?1,?2,?3,?4,?5,?6,datetime('now')) "
            "ON CONFLICT(media_track) DO UPDATE SET job_id=excluded.job_id,file_id=excluded.file_id,"
            "attempt=excluded.attempt,retry_at=excluded.retry_at,last_error=excluded.last_error,"
            "updated_at=excluded.updated_at;");
        retryState.bindText(1, rawValue(transfer.mediaTrack))
            .bindText(2, transfer.jobID)
            .bindText(3, fileID)
            .bindInt(4, attempt)
            .bindText(5, retryAt)
            .bindText(6, error);
        retryState.run();
    });
    recordPerformanceSampleLocked(transfer.file.id, std::nullopt, std::nullopt, std::string(kNetworkRetryPhase),
                                  transfer.mediaTrack, toSystemTime(std::chrono::system_clock::now()));
}

// ---- A new cloud revision ------------------------------------------------------------------

bool SQLiteStore::adoptRemoteRevision(const std::string& fileID, const RemoteFileIdentity& revision) {
    OperationLock lock(*this);
    {
        Statement count = prepare(
            "SELECT count(*) FROM job_history WHERE file_id=?1 AND event=?2 "
            "AND timestamp>=datetime('now','-1 day');");
        count.bindText(1, fileID).bindText(2, kRevisionAdoptedEvent);
        if (count.step() && count.int64(0) >= kMaxRevisionAdoptionsPerDay) return false;
    }
    runTransaction([&](Tx& tx) { writeAdoptedRemoteRevision(tx, fileID, revision); });
    return true;
}

void SQLiteStore::writeAdoptedRemoteRevision(Tx& tx, const std::string& fileID, const RemoteFileIdentity& revision) {
    requireOwnTransaction(tx);
    writePendingTelemetryLocked();
    {
        Statement file = prepare(
            "UPDATE files SET rev=?2,size=?3,content_hash=?4,verification_state='discovered',verified_rev=NULL,"
            "verified_at=NULL,local_size=NULL,local_mtime=NULL,local_hash=NULL,local_status='needs_download' "
            "WHERE id=?1;");
        file.bindText(1, fileID).bindText(2, revision.rev).bindInt(3, revision.size).bindText(4, revision.contentHash);
        file.run();
    }
    {
        Statement chunks = prepare("DELETE FROM chunks WHERE file_id=?1;");
        chunks.bindText(1, fileID);
        chunks.run();
    }
    {
        Statement telemetry = prepare(
            "UPDATE transfer_telemetry SET durable_bytes=0,inflight_bytes=0,rolling_bps=NULL,buffer_bytes=0,"
            "retry_count=0,retry_at=NULL,last_error=NULL,pipeline_phase=?2,updated_at=datetime('now') "
            "WHERE file_id=?1;");
        telemetry.bindText(1, fileID).bindText(2, kRevisionAdoptedEvent);
        telemetry.run();
    }
    {
        Statement pending = prepare("DELETE FROM pending_verifications WHERE file_id=?1;");
        pending.bindText(1, fileID);
        pending.run();
    }
    {
        Statement history = prepare(
            "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
            "SELECT jf.job_id,?1,?2,datetime('now'),?3,0,?4 FROM job_files jf "
            "WHERE jf.file_id=?1 AND jf.included=1 LIMIT 1;");
        history.bindText(1, fileID)
            .bindText(2, kRevisionAdoptedEvent)
            .bindInt(3, revision.size)
            .bindText(4, std::string(kRevisionAdoptedReasonPrefix) + revision.rev);
        history.run();
    }
    Statement jobs = prepare(
        "UPDATE jobs SET state='queued',retry_after=NULL,current_file_id=NULL,current_chunk=NULL,"
        "recovery_decision=?2,updated_at=datetime('now') WHERE state='failed_needs_attention' "
        "AND EXISTS (SELECT 1 FROM job_files jf WHERE jf.job_id=jobs.id AND jf.file_id=?1 AND jf.included=1);");
    jobs.bindText(1, fileID).bindText(2, kRevisionAdoptedEvent);
    jobs.run();
}

// ---- Local path recovery -------------------------------------------------------------------

void SQLiteStore::recordLocalPathRecovery(const std::string& fileID, const std::string& relativePath,
                                          const std::string& expectedPath, const std::string& actualPath,
                                          const std::string& reason) {
    inImmediateTransaction([&](Tx& tx) {
        requireOwnTransaction(tx);
        {
            Statement override = prepare(
                "INSERT INTO local_path_overrides(file_id,relative_path,expected_path,actual_path,reason,created_at,"
                "updated_at) VALUES(?1,?2,?3,?4,?5,datetime('now'),datetime('now')) "
                "ON CONFLICT(file_id) DO UPDATE SET relative_path=excluded.relative_path,"
                "expected_path=excluded.expected_path,actual_path=excluded.actual_path,reason=excluded.reason,"
                "updated_at=excluded.updated_at;");
            override.bindText(1, fileID).bindText(2, relativePath).bindText(3, expectedPath).bindText(4, actualPath).bindText(5, reason);
            override.run();
        }
        Statement audit = prepare(
            "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
            "VALUES(datetime('now'),'system','local_path_recovery_selected','file',?1,"
            "json_object('expectedPath',?2,'actualPath',?3,'reason',?4,'cloudMutation',false));");
        audit.bindText(1, fileID).bindText(2, expectedPath).bindText(3, actualPath).bindText(4, reason);
        audit.run();
    });
}

#undef VANDREL_MANAGER_HELD
#undef VANDREL_INCLUDED_FILE_WHERE
#undef VANDREL_CHECKPOINT_BYTES

}  // namespace vandrel
