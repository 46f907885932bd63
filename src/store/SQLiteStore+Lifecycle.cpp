// One cloud file's way through the queue database: download started, staged for the
// deferred verification, verified, waiting for its disk, failed verification, another
// outcome of its transfer, retry backoff, a new cloud revision taken, a local path
// recovered. Each step is one immediate transaction with its job history row.
#include "platform/FileOps.h"
#include "store/SQLiteStore.h"
#include "store/StoreOperationHelpers.h"
#include "store/JobChanges.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

namespace {

// A state the manager set; lifecycle steps keep it (see the header).
#define VANDREL_MANAGER_HELD "state IN ('skipped_for_now','paused','pause_requested')"

// An included file of the job (jobs row in scope) in a state that does (not) satisfy `cond`.
#define VANDREL_INCLUDED_FILE_WHERE(cond)                                         \
    "EXISTS (SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id "         \
    "WHERE jf.job_id=jobs.id AND jf.included=1 AND " cond ")"

// Seconds since 1970 by the system clock. Callers read it once per step and pass the same value to
// the whole-store and the per-track throughput update, so the two agree on when sampling changed.
double currentSeconds() { return secondsSince1970(toSystemTime(std::chrono::system_clock::now())); }

// Outcomes after which finishFileTransfer tells the throughput state that sampling has stopped.
// With other outcomes, such as verified, it makes no throughput call at all.
bool stopsSampling(TransferState state) {
    return state == TransferState::waiting_for_disk || state == TransferState::waiting_for_network ||
           state == TransferState::paused;
}

constexpr std::string_view kStagedHistoryReason = "size complete; Dropbox content_hash pending";
constexpr std::string_view kVerifiedHistoryReason = "post-download Dropbox content_hash";
// Phase names handed to recordPerformanceSampleLocked: this one by stageForVerification, the next
// by scheduleRetryBackoff.
constexpr std::string_view kHashVerificationPhase = "hash_verification_active";
constexpr std::string_view kNetworkRetryPhase = "network_retry";

// ---- Statements every step shares ------------------------------------------------------

void bindValue(Statement& statement, int index, std::string_view value) { statement.bindText(index, value); }
// Needed beside the string_view overload: a std::string converts equally well to string_view and
// to optional<std::string>, so without an exact match the call in run would be ambiguous.
void bindValue(Statement& statement, int index, const std::string& value) { statement.bindText(index, value); }
// Serves the const char* words of writeVerificationFailure. A char pointer converts to each of the
// string types above and below, so it needs its own exact match too.
void bindValue(Statement& statement, int index, const char* value) { statement.bindText(index, value); }
void bindValue(Statement& statement, int index, const std::optional<std::string>& value) {
    statement.bindText(index, value);
}
void bindValue(Statement& statement, int index, std::int64_t value) { statement.bindInt(index, value); }
// An empty optional has to reach the SQL as NULL, because openTelemetry tells "no retry count
// given" from a real 0 with COALESCE(?2,...).
void bindValue(Statement& statement, int index, const std::optional<std::int64_t>& value) {
    statement.bindInt(index, value);
}
void bindValue(Statement& statement, int index, double value) { statement.bindDouble(index, value); }

// Runs `sql` with the values bound to ?1, ?2, … in order.
template <class... Values>
void run(sqlite3* db, std::string_view sql, const Values&... values) {
    Statement statement(db, sql);
    // The comma fold evaluates left to right, so the first value goes to ?1, the second to ?2 and
    // so on. A number used several times in the SQL is still passed once; reordering the arguments
    // silently changes which column they land in.
    int index = 0;
    (bindValue(statement, ++index, values), ...);
    statement.run();
}

// The first column of the file's row of `sql` (bound as ?1), 0 without a row.
std::int64_t fileNumber(sqlite3* db, std::string_view sql, const std::string& fileID) {
    // A missing row and a stored 0 give the same result, so callers can use the number for history
    // rows but not to learn whether the row exists.
    Statement statement(db, sql);
    statement.bindText(1, fileID);
    return statement.step() ? statement.int64(0) : 0;
}
constexpr std::string_view kTelemetryBytesSQL =
    "SELECT COALESCE(durable_bytes,0) FROM transfer_telemetry WHERE file_id=?1;";
constexpr std::string_view kTelemetryRetriesSQL =
    "SELECT COALESCE(retry_count,0) FROM transfer_telemetry WHERE file_id=?1;";
// Counts failed verifications of the file. writeStagedForVerification inserts the row with 0 and
// keeps the count when it stages again; writeVerificationFailure raises it.
constexpr std::string_view kVerificationAttemptsSQL = "SELECT attempts FROM pending_verifications WHERE file_id=?1;";

// One job_history row of the step, timed now.
struct HistoryRow {
    // The three views borrow their text. A HistoryRow is built as a temporary in the insertHistory
    // call, so the strings outlive it; storing one for later would leave the views dangling.
    std::string_view jobID;
    std::string_view fileID;
    std::string_view event;
    std::int64_t bytes = 0;
    std::int64_t retries = 0;
    // Owned, unlike the views above, so a reason put together in the call stays alive with the
    // row.
    std::optional<std::string> reason;
};
// The timestamp is SQLite's own UTC text. The daily limit in adoptRemoteRevision compares it as
// text with another datetime() value, so the format must stay the same.
void insertHistory(sqlite3* db, const HistoryRow& row) {
    run(db,
        "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
        "VALUES(?1,?2,?3,datetime('now'),?4,?5,?6);",
        row.jobID, row.fileID, row.event, row.bytes, row.retries, row.reason);
}

// The telemetry row of a file whose transfer starts or stops: nothing in flight and no live
// rate, the retry time and last error as given. A new row starts at the file's largest
// durable checkpoint (any partial path) with the given retries or 0; an existing row keeps
// its durable bytes, and its retries unless some are given.
void openTelemetry(sqlite3* db, const std::string& fileID, std::optional<std::int64_t> retries,
                   const std::optional<std::string>& retryAt, const std::optional<std::string>& lastError) {
    // ?2 appears twice because excluded.retry_count has already turned a missing count into 0.
    // With a stored count of 3, no given count keeps 3 and a given 5 writes 5. MAX over no queued
    // chunks is NULL, hence the COALESCE to 0; checkpoints of 400 and 900 bytes start a new row at
    // 900.
    run(db,
        "INSERT INTO transfer_telemetry(file_id,durable_bytes,inflight_bytes,rolling_bps,retry_count,retry_at,"
        "last_error,updated_at) VALUES(?1,"
        "(SELECT COALESCE(MAX(bytes_written),0) FROM chunks WHERE file_id=?1 AND state='queued'),"
        "0,NULL,COALESCE(?2,0),?3,?4,datetime('now')) "
        "ON CONFLICT(file_id) DO UPDATE SET inflight_bytes=0,rolling_bps=NULL,retry_count=COALESCE(?2,retry_count),"
        "retry_at=excluded.retry_at,last_error=excluded.last_error,updated_at=datetime('now');",
        fileID, retries, retryAt, lastError);
}

// The telemetry row (when there is one) of a file whose bytes are settled: `durableBytes`
// durable, nothing in flight or buffered, no live rate, the phase given.
struct SettledTelemetry {
    // Left at 0 by the steps that also delete the chunks (failed verification, new revision),
    // since the file then starts again from its first byte.
    std::int64_t durableBytes = 0;
    std::string_view phase{};
    bool replaceLastError = false;  // otherwise the last error stays
    // Read only with replaceLastError. That flag with no text here clears the stored error, which
    // is how the verified step and the new revision wipe it.
    std::optional<std::string> lastError{};
    // Set for a new cloud revision, whose retries have nothing to do with those of the old one.
    bool clearRetries = false;  // retry count 0 and no retry time
};
void settleTelemetry(sqlite3* db, const std::string& fileID, const SettledTelemetry& settled) {
    // A plain UPDATE, so a file without a telemetry row stays without one. The flags are widened
    // to int64 because a bool converts equally well to int64 and double, which would make
    // bindValue ambiguous.
    run(db,
        "UPDATE transfer_telemetry SET durable_bytes=?2,inflight_bytes=0,rolling_bps=NULL,buffer_bytes=0,"
        "pipeline_phase=?3,last_error=CASE WHEN ?4 THEN ?5 ELSE last_error END,"
        "retry_count=CASE WHEN ?6 THEN 0 ELSE retry_count END,retry_at=CASE WHEN ?6 THEN NULL ELSE retry_at END,"
        "updated_at=datetime('now') WHERE file_id=?1;",
        fileID, settled.durableBytes, settled.phase, std::int64_t{settled.replaceLastError}, settled.lastError,
        std::int64_t{settled.clearRetries});
}

// Deleting the checkpoints is half of starting over: openTelemetry looks at chunks only when it
// creates a row, so an existing telemetry row must also be set to 0 bytes by settleTelemetry.
constexpr std::string_view kDeleteChunksSQL = "DELETE FROM chunks WHERE file_id=?1;";
// The attempts count goes with the row, so a later staging of the file begins at 0 again. Steps
// that must remember failures update the row instead.
constexpr std::string_view kDeleteVerificationSQL = "DELETE FROM pending_verifications WHERE file_id=?1;";

}  // namespace

// ---- Download started ------------------------------------------------------------------

void TransferLifecycleStore::markDownloadStarted(const PendingTransfer& transfer) {
    // Taken before the transaction and held past its end, so the Locked calls on the whole store
    // run under the same lock as the rows they belong to.
    OperationLock lock(*this);
    // The sampling state with the step, in its one transaction (one sync instead of three).
    runTransaction([&](Tx& tx) {
        writeDownloadStarted(tx, transfer);
        const double t = currentSeconds();
        // False means sampling goes on; finishFileTransfer passes true to stop it. The track gets
        // the same call, since its state is kept separately from the overall one.
        store_detail::wholeStore(*this).updateThroughputStateLocked(false, t);
        store_detail::wholeStore(*this).updateTrackThroughputStateLocked(false, transfer.mediaTrack, t);
    });
}

// Joins a transaction the caller has already opened, and requireOwnTransaction checks that tx is
// this store's. The other write... methods taking a Tx follow the same pattern, so steps can be
// combined into one commit.
void TransferLifecycleStore::writeDownloadStarted(Tx& tx, const PendingTransfer& transfer) {
    requireOwnTransaction(tx);
    // Buffered telemetry goes out before the step changes the telemetry row, so the step's own
    // values are written last. The other steps that touch telemetry keep this order.
    writePendingTelemetryLocked();
    {
        // A new attempt: a telemetry failure of an earlier one is no longer news.
        std::lock_guard lock(telemetryMutex_);
        // The failure map has its own mutex, held just for the erase and released before the rows
        // are written.
        telemetryFailures_.erase(transfer.file.id);
    }
    writeDownloadStartedRowsLocked(transfer);
}

void TransferLifecycleStore::writeDownloadStartedRowsLocked(const PendingTransfer& transfer) {
    const std::string& fileID = transfer.file.id;
    sqlite3* db = connection();
    // Both CASE tests read the state from before the update, so state and recovery_decision are
    // kept or replaced together. A paused job stays paused with its decision, yet still gets the
    // current file and loses its retry time. COALESCE keeps the time of the job's first start when
    // a later file or attempt begins.
    run(db,
        "UPDATE jobs SET state=CASE WHEN " VANDREL_MANAGER_HELD " THEN state ELSE 'downloading' END,"
        "recovery_decision=CASE WHEN " VANDREL_MANAGER_HELD " THEN recovery_decision ELSE NULL END,"
        "current_file_id=?2,retry_after=NULL,started_at=COALESCE(started_at,datetime('now')),"
        "updated_at=datetime('now') WHERE id=?1;",
        transfer.jobID, fileID);
    // No retry count is given, so an existing row keeps its count, while the retry time and last
    // error of the previous attempt are cleared.
    openTelemetry(db, fileID, std::nullopt, std::nullopt, std::nullopt);
    // Read after openTelemetry, when the row is sure to exist. A download resumed at 900 durable
    // bytes is logged as started with 900, not 0.
    insertHistory(db, {transfer.jobID, fileID, "started", fileNumber(db, kTelemetryBytesSQL, fileID), 0, std::nullopt});
}

// ---- Staged for verification -------------------------------------------------------------

std::int64_t TransferLifecycleStore::stageForVerification(const StagedTransfer& staged) {
    // The plain form: the same step with no journal records to write first.
    return stageForVerification(staged, {});
}

std::int64_t TransferLifecycleStore::stageForVerification(const StagedTransfer& staged,
                                                          const std::vector<CarriedJournalRecord>& carried) {
    OperationLock lock(*this);
    const PendingTransfer& transfer = staged.transfer;
    // Lives outside the lambda so that a failure can be carried past the end of the transaction
    // and thrown there.
    std::optional<StoreError> telemetryFailure;
    // The performance sample with the step, in its one transaction (one sync instead of three).
    runTransaction([&](Tx& tx) {
        // The carried records go first, and a failure among them leaves the staging rows
        // unwritten. It is returned, not thrown, so runTransaction sees a normal end of the lambda
        // instead of an exception to roll back for.
        telemetryFailure = writeCarriedJournalLocked(tx, carried);
        if (telemetryFailure) return;
        writeStagedForVerification(tx, staged);
        store_detail::wholeStore(*this).recordPerformanceSampleLocked(
            transfer.file.id, std::nullopt, std::nullopt, std::string(kHashVerificationPhase),
            transfer.mediaTrack, toSystemTime(std::chrono::system_clock::now()));
    });
    // Thrown before the attempts are read: the caller gets either the error or a count, and the
    // error means that the file was not staged.
    if (telemetryFailure) throw std::move(*telemetryFailure);
    // Still under the lock from the top of the method. The result is the number of failed
    // verifications so far: 0 at a first staging, 1 when the file was downloaded again after one
    // failure.
    return fileNumber(connection(), kVerificationAttemptsSQL, transfer.file.id);
}

void TransferLifecycleStore::writeStagedForVerification(Tx& tx, const StagedTransfer& staged) {
    requireOwnTransaction(tx);
    writePendingTelemetryLocked();
    const PendingTransfer& transfer = staged.transfer;
    const std::string& fileID = transfer.file.id;
    sqlite3* db = connection();
    // attempts is left out of the conflict branch on purpose of the count: a first staging stores
    // 0, a failed verification makes it 1, and staging the new download sets the row back to
    // 'pending' with 1 still there. Paths, job and volume are replaced, since the new download may
    // have gone elsewhere.
    run(db,
        "INSERT INTO pending_verifications(file_id,job_id,media_track,volume_uuid,partial_path,final_path,state,"
        "attempts,last_error,staged_at,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,?6,'pending',0,NULL,datetime('now'),datetime('now')) "
        "ON CONFLICT(file_id) DO UPDATE SET job_id=excluded.job_id,media_track=excluded.media_track,"
        "volume_uuid=excluded.volume_uuid,partial_path=excluded.partial_path,final_path=excluded.final_path,"
        "state='pending',last_error=NULL,staged_at=datetime('now'),updated_at=datetime('now');",
        fileID, transfer.jobID, rawValue(transfer.mediaTrack), transfer.destination.volumeUUID,
        staged.partialURL.string(), staged.finalURL.string());
    // Must come before the jobs update below, whose CASE reads the verification states of the
    // job's files and has to see this one as 'verifying'.
    run(db, "UPDATE files SET verification_state='verifying',verified_rev=NULL,verified_at=NULL WHERE id=?1;", fileID);
    // Called after the files row has changed. job_files can tie a file to other jobs than the
    // transfer's own, and the jobs update below reaches just that one.
    store_detail::markJobsOfFileChanged(db, fileID);
    // The job goes back to 'queued' while an included file still has to be downloaded. With files
    // verified, verifying and discovered it becomes 'queued'; once the third is staged as well it
    // becomes 'verifying'. A file in failed_needs_attention does not count as work left here. The
    // current file is cleared in any case, which frees the job for its next download.
    run(db,
        "UPDATE jobs SET state=CASE WHEN " VANDREL_MANAGER_HELD " THEN state WHEN " VANDREL_INCLUDED_FILE_WHERE(
            "f.verification_state NOT IN ('verified','verifying','failed_needs_attention')") " THEN 'queued' "
        "ELSE 'verifying' END,"
        "recovery_decision=CASE WHEN " VANDREL_MANAGER_HELD " THEN recovery_decision ELSE ?2 END,"
        "current_file_id=NULL,current_chunk=NULL,retry_after=NULL,updated_at=datetime('now') WHERE id=?1;",
        transfer.jobID, kStagedRecoveryDecision);
    // The whole size counts as durable now. The last error and the retry count stay, since the
    // bytes have yet to pass the hash check.
    settleTelemetry(db, fileID, {.durableBytes = transfer.file.size, .phase = "verifying_on_disk"});
    // The attempts are read back after the upsert, so the history shows the count that survived
    // earlier failures.
    insertHistory(db, {transfer.jobID, fileID, "download_staged_for_verification", transfer.file.size,
                       fileNumber(db, kVerificationAttemptsSQL, fileID), std::string(kStagedHistoryReason)});
}

// ---- Verified --------------------------------------------------------------------------

void TransferLifecycleStore::markFileVerified(const StagedTransfer& staged, std::int64_t localSize,
                                              double localModificationTime) {
    // The short form: file, job and history rows without the audit entry, transfer events and
    // archive index that commitVerifiedStagedFile adds.
    inImmediateTransaction([&](Tx& tx) { writeFileVerified(tx, staged, localSize, localModificationTime); });
}

void TransferLifecycleStore::commitVerifiedStagedFile(const StagedTransfer& staged, std::int64_t localSize,
                                                      double localModificationTime, const std::string& rootPath,
                                                      const std::string& reason,
                                                      const std::vector<VerificationEvent>& events) {
    // The commit holds a pointer to staged, so it must not outlive this call; the transaction
    // below finishes before it goes out of scope.
    const VerifiedStagedCommit commit{&staged, localSize, localModificationTime, rootPath, reason, events};
    inImmediateTransaction([&](Tx& tx) { writeVerifiedStagedFileLocked(tx, commit); });
}

// Commits a group in one transaction. The result has one entry per input file, in the same order,
// and a null entry means that file was committed.
std::vector<std::exception_ptr> TransferLifecycleStore::commitVerifiedStagedFiles(
    const std::vector<VerifiedStagedCommit>& files) {
    std::vector<std::exception_ptr> errors(files.size());
    // An empty group opens no transaction and returns an empty result.
    if (files.empty()) return errors;
    try {
        inImmediateTransaction([&](Tx& tx) {
            for (std::size_t i = 0; i < files.size(); ++i) {
                // A savepoint per file limits a failure to that file. If the second of three
                // fails, its rows are undone and entry 1 holds the exception, while files 0 and 2
                // are committed and their entries stay null.
                executeLocked("SAVEPOINT verified_file;");
                try {
                    writeVerifiedStagedFileLocked(tx, files[i]);
                } catch (const std::exception&) {
                    // Saved before the rollback, which may throw as well and would otherwise be
                    // the only error left to report.
                    errors[i] = std::current_exception();
                    // A failure SQLite ended the transaction for fails these, and the group with them.
                    executeLocked("ROLLBACK TO verified_file;");
                }
                // Runs after a rollback too: ROLLBACK TO undoes the work but leaves the savepoint
                // open, and the next file would nest inside it.
                executeLocked("RELEASE verified_file;");
            }
        });
    } catch (const std::exception&) {
        // Nothing of the group was committed, so every entry gets the group's error, including
        // those of files whose own writes had succeeded and those that had already recorded an
        // error.
        std::fill(errors.begin(), errors.end(), std::current_exception());
    }
    return errors;
}

// Writes one verified download in the caller's transaction. The order matters: the existing-copy
// step and writeFileVerified both set the file's local_status, and the later one must win. The job
// is settled last, from the final state of its files.
void TransferLifecycleStore::writeVerifiedStagedFileLocked(Tx& tx, const VerifiedStagedCommit& commit) {
    const StagedTransfer& staged = *commit.staged;
    const RemoteFileIdentity& file = staged.transfer.file;
    const std::string finalPath = staged.finalURL.string();
    for (const VerificationEvent& event : commit.events)
        insertTransferEventLocked(file.id, {event.event, event.bytes, event.reason});
    // Used here for its audit entry and for clearing exclusion_reason. The
    // 'already_present_verified' status it sets is replaced by 'downloaded_and_verified' at the
    // end of this method. Both path arguments are the final path, so no duplicate path is
    // recorded.
    markFileVerifiedByExistingCopy(tx, file.id, file.rev, commit.localSize, commit.localModificationTime,
                                   file.contentHash, finalPath, finalPath, commit.reason);
    // The index row saves a later hash; the verification stands without it.
    executeLocked("SAVEPOINT archive_index;");
    try {
        SQLiteStore& whole = store_detail::wholeStore(*this);
        // A volume that is not registered as an archive gets no index or match row; the
        // verification goes ahead in the same way.
        if (whole.isArchiveVolumeRegisteredLocked(staged.transfer.destination.volumeUUID)) {
            whole.writeVerifiedArchiveFileLocked(staged.transfer.destination.volumeUUID, commit.rootPath, finalPath,
                                                 commit.localModificationTime, commit.localSize, file.contentHash);
            // The disk's catalog counts the download among its files matched to the cloud.
            whole.writeDownloadMatchLocked(staged.transfer.destination.volumeUUID, finalPath, file.id,
                                           file.contentHash, commit.localSize);
        }
    } catch (const std::exception&) {
        // Takes back both index writes together: if the match row fails after the archive row was
        // written, neither stays. The exception ends here, so the file is still marked verified
        // below.
        executeLocked("ROLLBACK TO archive_index;");
    }
    executeLocked("RELEASE archive_index;");
    writeFileVerified(tx, staged, commit.localSize, commit.localModificationTime);
}

// Records a verification that has already succeeded; no hash is compared here, so the caller must
// have done that. The job's CASE takes the first branch that fits: a job busy with another file
// keeps its state, then come held, failed, queued, verifying and verified. With this file
// verified, one discovered and one verifying, the job becomes 'queued'; if one has failed, it
// becomes 'failed_needs_attention'. completed_at is filled only when no included file is left
// unverified.
void TransferLifecycleStore::writeFileVerified(Tx& tx, const StagedTransfer& staged, std::int64_t localSize,
                                               double localModificationTime) {
    requireOwnTransaction(tx);
    writePendingTelemetryLocked();
    const PendingTransfer& transfer = staged.transfer;
    const std::string& fileID = transfer.file.id;
    sqlite3* db = connection();
    // local_hash takes the cloud's content hash, as a verified file has the same one. The size and
    // modification time describe the copy on disk. Runs before the jobs update, which reads this
    // state.
    run(db,
        "UPDATE files SET verification_state='verified',verified_rev=?2,verified_at=datetime('now'),"
        "local_size=?3,local_mtime=?4,local_hash=?5,local_status='downloaded_and_verified',"
        "duplicate_of_path=NULL WHERE id=?1;",
        fileID, transfer.file.rev, localSize, localModificationTime, transfer.file.contentHash);
    store_detail::markJobsOfFileChanged(db, fileID);
    // The attempts count disappears here, which is why the history row below takes it from staged
    // and not from the table.
    run(db, kDeleteVerificationSQL, fileID);
    // Asking to replace the last error without giving one clears it, so a file that failed earlier
    // shows no old error once verified.
    settleTelemetry(db, fileID,
                    {.durableBytes = transfer.file.size, .phase = "verified", .replaceLastError = true});
    // Every column is computed from the job row as it was; a manager's state gives way
    // only when nothing of the job is left unverified.
    run(db,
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
        "updated_at=datetime('now') WHERE id=?1;",
        transfer.jobID, fileID);
    insertHistory(db, {transfer.jobID, fileID, "verified", transfer.file.size, staged.verificationAttempts,
                       std::string(kVerifiedHistoryReason)});
    // Has to follow the jobs update: its query finds the job only in state 'verified', so it adds
    // nothing while other files of the job are outstanding.
    writeProjectLocationLocked(transfer.jobID);
}

// Marks the file alone as verified, for a copy found at localPath. It changes no job state and
// writes no job history; a caller that needs those must write them in the same transaction, as
// writeVerifiedStagedFileLocked does.
void TransferLifecycleStore::markFileVerifiedByExistingCopy(
    Tx& tx, const std::string& fileID, const std::string& revision, std::int64_t localSize,
    double localModificationTime, const std::string& contentHash, const std::string& localPath,
    const std::string& expectedFinalPath, const std::string& reason) {
    requireOwnTransaction(tx);
    // Both sides are standardized first, so two spellings of one path do not make the copy look
    // like a duplicate stored elsewhere.
    const bool atExpectedPath = platform::standardizedPath(localPath) == platform::standardizedPath(expectedFinalPath);
    Statement file = prepare(
        "UPDATE files SET verification_state='verified',verified_rev=?2,verified_at=datetime('now'),local_size=?3,"
        "local_mtime=?4,local_hash=?5,local_status='already_present_verified',duplicate_of_path=?6,"
        "exclusion_reason=NULL WHERE id=?1;");
    file.bindText(1, fileID).bindText(2, revision).bindInt(3, localSize).bindDouble(4, localModificationTime);
    // duplicate_of_path is NULL for a copy at the expected place and holds its actual path
    // otherwise. A copy at /A/x for a file expected at /B/x stores /A/x.
    file.bindText(5, contentHash).bindText(6, atExpectedPath ? std::nullopt : std::optional<std::string>(localPath));
    file.run();
    store_detail::markJobsOfFileChanged(connection(), fileID);
    // The audit entry shares the transaction with the files row, so neither can exist without the
    // other. json_object does the quoting, so the reason may contain quotes or backslashes.
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','existing_local_file_verified','file',?1,"
        "json_object('reason',?2,'size',?3,'hashVerified',true,'cloudMutation',false));");
    audit.bindText(1, fileID).bindText(2, reason).bindInt(3, localSize);
    audit.run();
}

// Adds the job's location row once the job is verified. Files that are not included count for
// nothing: with five files, four included and all four verified, the row says 4 selected and 4
// verified, with the sum of those four sizes. A job without a volume or root snapshot gets no row,
// and the method returns quietly.
void TransferLifecycleStore::writeProjectLocationLocked(const std::string& jobID) {
    // One row per job, volume and root, never updated: the first verification of the job on
    // that disk keeps its counts and time (readers take selected_files = verified_files of
    // that row as "the whole project was there").
    run(connection(),
        "INSERT OR IGNORE INTO archived_project_locations(job_id,project_id,media_track,destination_profile_id,"
        "volume_uuid,destination_root,selected_files,verified_files,verified_bytes,verified_at) "
        "SELECT j.id,j.project_id,j.media_track,COALESCE(j.destination_profile_id,j.destination_id),"
        "j.destination_volume_uuid_snapshot,j.destination_root_snapshot,"
        "COALESCE(SUM(CASE WHEN jf.included=1 THEN 1 ELSE 0 END),0),"
        "COALESCE(SUM(CASE WHEN jf.included=1 AND f.verification_state='verified' THEN 1 ELSE 0 END),0),"
        "COALESCE(SUM(CASE WHEN jf.included=1 AND f.verification_state='verified' THEN f.size ELSE 0 END),0),"
        "datetime('now') "
        "FROM jobs j JOIN job_files jf ON jf.job_id=j.id JOIN files f ON f.id=jf.file_id "
        "WHERE j.id=?1 AND j.state='verified' AND j.destination_volume_uuid_snapshot IS NOT NULL "
        "AND j.destination_root_snapshot IS NOT NULL GROUP BY j.id;",
        jobID);
}

// ---- Waiting for the disk ------------------------------------------------------------------

void TransferLifecycleStore::deferVerificationForDisk(const StagedTransfer& staged,
                                                      const std::string& error) {
    // Waiting for a disk is not a failed verification: the files row, the chunks and the attempts
    // count are left alone, so the check can be taken up later without a new download.
    inImmediateTransaction([&](Tx& tx) {
        requireOwnTransaction(tx);
        writePendingTelemetryLocked();
        const PendingTransfer& transfer = staged.transfer;
        const std::string& fileID = transfer.file.id;
        sqlite3* db = connection();
        // The state test keeps the error away from a row that a failure has already moved to
        // 'failed' or 'retry_required'.
        run(db,
            "UPDATE pending_verifications SET last_error=?2,updated_at=datetime('now') "
            "WHERE file_id=?1 AND state='pending';",
            fileID, error);
        // Not settleTelemetry, because the durable bytes and the other counters still hold; just
        // the phase and the error change.
        run(db,
            "UPDATE transfer_telemetry SET pipeline_phase='waiting_for_disk',last_error=?2,"
            "updated_at=datetime('now') WHERE file_id=?1;",
            fileID, error);
        // Staging cleared current_file_id, so the job may have started another file since. In that
        // case it keeps its state and goes on downloading, though the disk error still becomes its
        // recovery decision unless the manager holds the job.
        run(db,
            "UPDATE jobs SET state=CASE WHEN " VANDREL_MANAGER_HELD " THEN state "
            "WHEN current_file_id IS NULL OR current_file_id=?2 THEN 'waiting_for_disk' ELSE state END,"
            "recovery_decision=CASE WHEN " VANDREL_MANAGER_HELD " THEN recovery_decision ELSE ?3 END,"
            "updated_at=datetime('now') WHERE id=?1;",
            transfer.jobID, fileID, error);
        // The attempts are passed on unchanged, as no verification was completed.
        insertHistory(db, {transfer.jobID, fileID, "verification_waiting_for_disk", transfer.file.size,
                           staged.verificationAttempts, error});
    });
}

// ---- Verification failed -------------------------------------------------------------------

void TransferLifecycleStore::recordVerificationFailure(const StagedTransfer& staged, const std::string& error,
                                                       bool final) {
    inImmediateTransaction([&](Tx& tx) { writeVerificationFailure(tx, staged, error, final); });
}

// A failure either sends the file back to be downloaded from the start or, when final, leaves it
// for the manager. A job busy with another file keeps its state in both cases. Otherwise a retry
// turns a job that is not held into 'queued' and leaves a paused one paused, while a final failure
// turns either into 'failed_needs_attention'.
void TransferLifecycleStore::writeVerificationFailure(Tx& tx, const StagedTransfer& staged,
                                                      const std::string& error, bool final) {
    requireOwnTransaction(tx);
    writePendingTelemetryLocked();
    const PendingTransfer& transfer = staged.transfer;
    const std::string& fileID = transfer.file.id;
    // Counted from the staged record, not from the table: staged with 0, the first failure stores
    // 1. The record must therefore carry the current count, or the stored one falls back.
    const std::int64_t attempts = staged.verificationAttempts + 1;
    // These words describe one outcome and must change together. The SQL below also compares the
    // job word with 'failed_needs_attention' literally, so a different spelling here would make a
    // final failure act like a retry on a held job.
    const char* pendingState = final ? "failed" : "retry_required";
    const char* fileState = final ? "failed_needs_attention" : "needs_download";
    const char* localStatus = final ? "integrity_failed" : "verification_retry_required";
    const char* phase = final ? "integrity_failed" : "retry_pending";
    const char* jobState = final ? "failed_needs_attention" : "queued";
    const char* event = final ? "post_download_verification_failed" : "post_download_verification_retry_scheduled";
    sqlite3* db = connection();
    // The row is updated and not deleted, so the attempts count is still there when the file is
    // downloaded and staged again.
    run(db,
        "UPDATE pending_verifications SET state=?2,attempts=?3,last_error=?4,updated_at=datetime('now') "
        "WHERE file_id=?1;",
        fileID, pendingState, attempts, error);
    run(db, "UPDATE files SET verification_state=?2,verified_rev=NULL,verified_at=NULL,local_status=?3 WHERE id=?1;",
        fileID, fileState, localStatus);
    store_detail::markJobsOfFileChanged(db, fileID);
    // The downloaded bytes failed the hash check, so no checkpoint may let the next attempt resume
    // from them.
    run(db, kDeleteChunksSQL, fileID);
    // durableBytes stays at its default 0, in line with the chunks just deleted. The retry count
    // and retry time are kept.
    settleTelemetry(db, fileID, {.phase = phase, .replaceLastError = true, .lastError = error});
    // A final failure needs the manager's attention whatever state the manager set; a
    // retry keeps a manager's state.
    run(db,
        "UPDATE jobs SET state=CASE WHEN current_file_id IS NOT NULL AND current_file_id<>?2 THEN state "
        "WHEN " VANDREL_MANAGER_HELD " AND ?3<>'failed_needs_attention' THEN state ELSE ?3 END,"
        "recovery_decision=CASE WHEN " VANDREL_MANAGER_HELD " AND (?3<>'failed_needs_attention' OR "
        "(current_file_id IS NOT NULL AND current_file_id<>?2)) THEN recovery_decision ELSE ?4 END,"
        "current_file_id=CASE WHEN current_file_id=?2 THEN NULL ELSE current_file_id END,"
        "current_chunk=CASE WHEN current_file_id=?2 THEN NULL ELSE current_chunk END,"
        "updated_at=datetime('now') WHERE id=?1;",
        transfer.jobID, fileID, jobState, error);
    // Bytes are 0 since nothing of the download is kept; the count is the raised one.
    insertHistory(db, {transfer.jobID, fileID, event, 0, attempts, error});
}

// ---- Other outcomes of a transfer ------------------------------------------------------------

void TransferLifecycleStore::finishFileTransfer(const PendingTransfer& transfer, TransferState state,
                                                const std::optional<std::string>& reason) {
    OperationLock lock(*this);
    runTransaction([&](Tx& tx) { writeFileTransferOutcome(tx, transfer, state, reason); });
    // Comes after the transaction has returned, so sampling stops only for an outcome whose rows
    // were written. The lock is still held.
    if (stopsSampling(state)) {
        const double t = currentSeconds();
        store_detail::wholeStore(*this).updateThroughputStateLocked(true, t);
        store_detail::wholeStore(*this).updateTrackThroughputStateLocked(true, transfer.mediaTrack, t);
    }
}

// Writes the outcome the caller names. A job in 'pause_requested' becomes 'paused' with a paused
// outcome but keeps its state with waiting_for_network; a job in 'skipped_for_now' stays so with
// either. An outcome of failed_needs_attention overrides all three held states. When a state is
// kept, its recovery decision is kept with it.
void TransferLifecycleStore::writeFileTransferOutcome(Tx& tx, const PendingTransfer& transfer,
                                                      TransferState state,
                                                      const std::optional<std::string>& reason) {
    requireOwnTransaction(tx);
    writePendingTelemetryLocked();
    const std::string& fileID = transfer.file.id;
    // One word serves as the file's verification_state, the job's state and the history event, so
    // a new TransferState value shows up in all three.
    const std::string_view word = rawValue(state);
    sqlite3* db = connection();
    run(db,
        "UPDATE files SET verification_state=?2,"
        "verified_rev=CASE WHEN ?2='verified' THEN ?3 ELSE NULL END,"
        "verified_at=CASE WHEN ?2='verified' THEN datetime('now') ELSE NULL END WHERE id=?1;",
        fileID, word, transfer.file.rev);
    store_detail::markJobsOfFileChanged(db, fileID);
    std::int64_t historyBytes = 0;
    if (state == TransferState::verified) {
        // Simpler than the CASE in writeFileVerified: any included file not yet verified, even one
        // being verified or failed, makes a job that is not held 'queued'. It relies on the files
        // row updated above.
        run(db,
            "UPDATE jobs SET state=CASE WHEN " VANDREL_INCLUDED_FILE_WHERE("f.verification_state<>'verified'") " "
            "THEN CASE WHEN " VANDREL_MANAGER_HELD " THEN state ELSE 'queued' END ELSE 'verified' END,"
            "current_file_id=NULL,current_chunk=NULL,"
            "completed_at=CASE WHEN " VANDREL_INCLUDED_FILE_WHERE(
                "f.verification_state<>'verified'") " THEN NULL ELSE datetime('now') END,"
            "updated_at=datetime('now') WHERE id=?1;",
            transfer.jobID);
        // After the jobs update, since the location row is written only for a job already in state
        // 'verified'.
        writeProjectLocationLocked(transfer.jobID);
        // A verified file ends the backoff of its media track, whichever file had caused it.
        run(db, "DELETE FROM track_retry_state WHERE media_track=?1;", rawValue(transfer.mediaTrack));
        historyBytes = transfer.file.size;
    } else {
        // The manager's pause completes here; any other manager state stays, unless the
        // file needs the manager's attention.
        run(db,
            "UPDATE jobs SET "
            "recovery_decision=CASE WHEN " VANDREL_MANAGER_HELD " AND NOT (?2='paused' AND state='pause_requested') "
            "AND ?2<>'failed_needs_attention' THEN recovery_decision ELSE ?3 END,"
            "state=CASE WHEN " VANDREL_MANAGER_HELD " AND NOT (?2='paused' AND state='pause_requested') "
            "AND ?2<>'failed_needs_attention' THEN state ELSE ?2 END,"
            "retry_after=NULL,updated_at=datetime('now') WHERE id=?1;",
            transfer.jobID, word, reason);
        // The reason becomes the last error and any retry time is cleared, while the retry count
        // stays. The bytes are read afterwards, when the row exists even for a file that had none.
        openTelemetry(db, fileID, std::nullopt, std::nullopt, reason);
        historyBytes = fileNumber(db, kTelemetryBytesSQL, fileID);
    }
    insertHistory(db,
                  {transfer.jobID, fileID, word, historyBytes, fileNumber(db, kTelemetryRetriesSQL, fileID), reason});
}

// ---- Retry backoff -------------------------------------------------------------------------

void TransferLifecycleStore::scheduleRetryBackoff(const PendingTransfer& transfer, std::int64_t delaySeconds,
                                                  std::int64_t attempt, const std::string& error) {
    // Covers the performance sample after the transaction as well as the rows inside it.
    OperationLock lock(*this);
    runTransaction([&](Tx&) {
        writePendingTelemetryLocked();
        const std::string& fileID = transfer.file.id;
        sqlite3* db = connection();
        // One retry time for every row of the step.
        std::string retryAt;
        {
            // Builds an SQLite time modifier: a delay of 30 gives "+30 seconds". The delay must
            // not be negative, because "+-30 seconds" is not a valid modifier.
            std::string modifier = std::to_string(delaySeconds);
            modifier.insert(0, 1, '+');
            modifier.append(" seconds");
            // SQLite computes the time, so it has the same UTC text format as the datetime('now')
            // columns and can be compared with them as text.
            Statement time(db, "SELECT datetime('now',?1);");
            time.bindText(1, modifier);
            if (time.step()) retryAt = time.text(0);
        }
        // retry_after is set even when the manager holds the job; just the state and the decision
        // are kept then.
        run(db,
            "UPDATE jobs SET state=CASE WHEN " VANDREL_MANAGER_HELD " THEN state ELSE 'retry_backoff' END,"
            "recovery_decision=CASE WHEN " VANDREL_MANAGER_HELD " THEN recovery_decision ELSE ?3 END,"
            "retry_after=?2,updated_at=datetime('now') WHERE id=?1;",
            transfer.jobID, retryAt, kRetryRecoveryDecision);
        // Here the attempt is given, so it replaces the stored retry count instead of leaving it
        // as the other callers do.
        openTelemetry(db, fileID, attempt, retryAt, error);
        insertHistory(db, {transfer.jobID, fileID, "retry_backoff", fileNumber(db, kTelemetryBytesSQL, fileID),
                           attempt, error});
        // One row per media track: a later backoff on the same track replaces the earlier one,
        // with its job and file. writeFileTransferOutcome deletes the row when a file of the track
        // is verified.
        run(db,
            "INSERT INTO track_retry_state(media_track,job_id,file_id,attempt,retry_at,last_error,updated_at) "
            "VALUES(?1,?2,?3,?4,?5,?6,datetime('now')) "
            "ON CONFLICT(media_track) DO UPDATE SET job_id=excluded.job_id,file_id=excluded.file_id,"
            "attempt=excluded.attempt,retry_at=excluded.retry_at,last_error=excluded.last_error,"
            "updated_at=excluded.updated_at;",
            rawValue(transfer.mediaTrack), transfer.jobID, fileID, attempt, retryAt, error);
    });
    // Written after the transaction, so a failure here cannot undo the scheduled retry.
    store_detail::wholeStore(*this).recordPerformanceSampleLocked(
        transfer.file.id, std::nullopt, std::nullopt, std::string(kNetworkRetryPhase), transfer.mediaTrack,
        toSystemTime(std::chrono::system_clock::now()));
}

// ---- A new cloud revision ------------------------------------------------------------------

bool TransferLifecycleStore::adoptRemoteRevision(const std::string& fileID,
                                                 const RemoteFileIdentity& revision) {
    // Held over both the count and the write, so no other step under this lock can add an adoption
    // between them.
    OperationLock lock(*this);
    {
        // A sliding window of 24 hours, not a calendar day. Both timestamps are datetime() text,
        // which sorts in time order.
        Statement count = prepare(
            "SELECT count(*) FROM job_history WHERE file_id=?1 AND event=?2 "
            "AND timestamp>=datetime('now','-1 day');");
        count.bindText(1, fileID).bindText(2, kRevisionAdoptedEvent);
        // The limit itself is the number allowed: with a limit of 3, the third adoption passes and
        // the fourth returns false. Nothing has been written at that point.
        if (count.step() && count.int64(0) >= kMaxRevisionAdoptionsPerDay) return false;
    }
    runTransaction([&](Tx& tx) { writeAdoptedRemoteRevision(tx, fileID, revision); });
    return true;
}

void TransferLifecycleStore::writeAdoptedRemoteRevision(Tx& tx, const std::string& fileID,
                                                        const RemoteFileIdentity& revision) {
    requireOwnTransaction(tx);
    writePendingTelemetryLocked();
    sqlite3* db = connection();
    // Everything known about the local copy belonged to the old revision, so it is cleared along
    // with the verification, and the file starts over as 'discovered'.
    run(db,
        "UPDATE files SET rev=?2,size=?3,content_hash=?4,verification_state='discovered',verified_rev=NULL,"
        "verified_at=NULL,local_size=NULL,local_mtime=NULL,local_hash=NULL,local_status='needs_download' "
        "WHERE id=?1;",
        fileID, revision.rev, revision.size, revision.contentHash);
    store_detail::markJobsOfFileChanged(db, fileID);
    // The checkpoints describe bytes of the old revision; resuming from them would join parts of
    // two revisions in one file.
    run(db, kDeleteChunksSQL, fileID);
    settleTelemetry(db, fileID,
                    {.phase = kRevisionAdoptedEvent, .replaceLastError = true, .clearRetries = true});
    // Drops the attempts count too, so failures of the old revision do not count against the new
    // one.
    run(db, kDeleteVerificationSQL, fileID);
    // LIMIT 1 writes a single row even when several jobs include the file, because
    // adoptRemoteRevision counts these rows per file and one adoption must count once. A file
    // included in no job gets no row and so does not count toward the limit.
    run(db,
        "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
        "SELECT jf.job_id,?1,?2,datetime('now'),?3,0,?4 FROM job_files jf "
        "WHERE jf.file_id=?1 AND jf.included=1 LIMIT 1;",
        fileID, kRevisionAdoptedEvent, revision.size, std::string(kRevisionAdoptedReasonPrefix) + revision.rev);
    // Requeues the jobs including this file that had stopped in 'failed_needs_attention', possibly
    // more than one. Jobs in other states, among them those held by the manager, keep their state.
    run(db,
        "UPDATE jobs SET state='queued',retry_after=NULL,current_file_id=NULL,current_chunk=NULL,"
        "recovery_decision=?2,updated_at=datetime('now') WHERE state='failed_needs_attention' "
        "AND EXISTS (SELECT 1 FROM job_files jf WHERE jf.job_id=jobs.id AND jf.file_id=?1 AND jf.included=1);",
        fileID, kRevisionAdoptedEvent);
}

// ---- Local path recovery -------------------------------------------------------------------

void TransferLifecycleStore::recordLocalPathRecovery(const std::string& fileID,
                                                     const std::string& relativePath,
                                                     const std::string& expectedPath,
                                                     const std::string& actualPath,
                                                     const std::string& reason) {
    inImmediateTransaction([&](Tx& tx) {
        requireOwnTransaction(tx);
        sqlite3* db = connection();
        // One override per file: choosing again replaces the paths and the reason, while
        // created_at keeps the time of the first choice.
        run(db,
            "INSERT INTO local_path_overrides(file_id,relative_path,expected_path,actual_path,reason,created_at,"
            "updated_at) VALUES(?1,?2,?3,?4,?5,datetime('now'),datetime('now')) "
            "ON CONFLICT(file_id) DO UPDATE SET relative_path=excluded.relative_path,"
            "expected_path=excluded.expected_path,actual_path=excluded.actual_path,reason=excluded.reason,"
            "updated_at=excluded.updated_at;",
            fileID, relativePath, expectedPath, actualPath, reason);
        // Added on each call, so the audit log still shows earlier choices after the override row
        // has been replaced.
        run(db,
            "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
            "VALUES(datetime('now'),'system','local_path_recovery_selected','file',?1,"
            "json_object('expectedPath',?2,'actualPath',?3,'reason',?4,'cloudMutation',false));",
            fileID, expectedPath, actualPath, reason);
    });
}

#undef VANDREL_MANAGER_HELD
#undef VANDREL_INCLUDED_FILE_WHERE

}  // namespace vandrel
