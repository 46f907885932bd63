#pragma once
// TransferLifecycleStore: the operations of SQLiteStore on pending transfer work lists, the
// file transfer lifecycle and the transfer journal.
// SQLiteStore inherits them; callers spell them store.name(...) and SQLiteStore::name.
// They share the store's one connection and lock (store/StoreCore.h): every public
// operation takes the lock for its whole run, and the bodies below assume it is held.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/MediaTrack.h"
#include "model/TransferContracts.h"
#include "model/UpdateRecords.h"
#include "store/QueueSummaryRecords.h"
#include "store/Statement.h"
#include "store/StoreCore.h"
#include "store/StoreError.h"
#include "store/TransferLifecycleConstants.h"

namespace vandrel {

class TransferLifecycleStore : public TransferJournal, public virtual StoreCore, public TransferLifecycleConstants {
public:
    // ==== Pending transfer work lists (SQLiteStore+WorkLists.cpp) =======================
    // Reads only. A job's remaining files are its included files that are not "verified",
    // "verifying" or "failed_needs_attention". Destinations come from the job's snapshot
    // columns, else from its destinations row.
    // The next file to download (of one track, or of both): jobs queued, in retry backoff or
    // waiting, whose retry time has come, whose volume is not being scanned and that stand
    // behind no verifying job of their track; by priority (highest first), queue position,
    // job id, file order and display path.
    std::optional<PendingTransfer> nextPendingTransfer(std::optional<MediaTrack> track);
    // Further remaining files of one job (any state) in file order, leaving out
    // `excludedFileIDs`: taken while each is at most `maxFileSize` bytes, at most `limit`.
    std::vector<PendingTransfer> nextPendingTransferBatch(const std::string& jobID,
                                                          const std::set<std::string>& excludedFileIDs,
                                                          std::int64_t limit, std::int64_t maxFileSize);
    RemainingJobFiles countRemainingJobFiles(const std::string& jobID);
    // One page (limit clamped to 1...500) of the job's remaining files after a queue order
    // (from the first when absent), by queue order and file id.
    std::vector<QueuedPendingTransfer> loadPendingTransfersAfter(const std::string& jobID,
                                                                 std::optional<std::int64_t> afterQueueOrder,
                                                                 std::int64_t limit);
    // Failed jobs of the track whose unverified current file has an indexed file of the
    // same size on the job's volume (limit clamped to 1...20), by queue position.
    std::vector<PendingTransfer> loadVerifiablePendingTransfers(MediaTrack track, std::int64_t limit);
    // The smallest included file of a present source whose display or canonical path equals
    // `cloudPath` (ASCII letters folded) within the sizes, on the most recently seen
    // destinations row; job id "acceptance", video track, profile "destination:video".
    std::optional<PendingTransfer> findAcceptanceTransfer(const std::string& cloudPath, std::int64_t minimumSize,
                                                          std::int64_t maximumSize);
    // Pending verifications (of one track, or of both), oldest staging first.
    std::vector<StagedTransfer> loadStagedTransfers(std::optional<MediaTrack> track);

    // ==== File transfer lifecycle (SQLiteStore+Lifecycle.cpp) ===========================
    // Each step is one immediate transaction with its job history row; the write<Step>
    // forms are the bodies (they begin none). A job state the manager set
    // ("skipped_for_now", "paused", "pause_requested") and its recovery decision survive
    // every step; only a finished job ("verified"), a file that needs attention
    // ("failed_needs_attention") or the pause completed at a checkpoint
    // (finishFileTransfer with paused on a "pause_requested" job) replace it.

    // Job "downloading" with the file current; with it, in the same transaction, the overall
    // and the track's throughput sampling count again.
    void markDownloadStarted(const PendingTransfer& transfer);
    void writeDownloadStarted(Tx& tx, const PendingTransfer& transfer);
    // The same handed over instead of written (a small file, whose download follows at
    // once): the start shares the commit of the store's next write of any file, or of the
    // telemetry flusher at most kTelemetryWriteInterval later, instead of a commit of its
    // own. Every lifecycle step, journal write and telemetry write lands the starts handed
    // over first, in the order they came, so no row of the file precedes its start. Nothing
    // durable rests on a start: until its first durable checkpoint a partial file's bytes
    // count for nothing. A start that cannot be written is kept as the file's telemetry
    // failure (its next checkpoint call or its staging throws it).
    void handOverDownloadStarted(const PendingTransfer& transfer);
    // A "pending" verification row (its attempts kept), file "verifying", job "queued" while
    // it has files left to download, else "verifying", and the track's hash-verification
    // performance sample, in one transaction. Returns the file's attempts so far.
    std::int64_t stageForVerification(const StagedTransfer& staged);
    // The same with the journal records a small file's download carried to its staging
    // (below), written first and in order, in the staging's one transaction. A telemetry
    // failure kept for the file commits what was pending before it and is thrown, with
    // neither the carried records nor the staging written.
    struct CarriedJournalRecord;
    std::int64_t stageForVerification(const StagedTransfer& staged, const std::vector<CarriedJournalRecord>& carried);
    void writeStagedForVerification(Tx& tx, const StagedTransfer& staged);
    // File verified with its local size, modification time (seconds since 1970) and hash;
    // the job's state recomputed; a verified job gets its archived-location row, unless one
    // for its job, volume and root exists (that first row keeps its counts and time).
    void markFileVerified(const StagedTransfer& staged, std::int64_t localSize, double localModificationTime);
    void writeFileVerified(Tx& tx, const StagedTransfer& staged, std::int64_t localSize, double localModificationTime);
    // A staged file verified at its final path below the destination folder `rootPath`, in
    // one transaction: markFileVerifiedByExistingCopy with `reason` (the final path as the
    // copy and the expected path), its indexVerifiedArchiveFile rows under a savepoint (a
    // failure of those alone is dropped, as is an unregistered volume), then
    // markFileVerified's writes. Any other failure leaves none of it and is thrown.
    // `events` are the verification's own job_history rows of job "native-transfer" (as
    // recordTransferEvent writes them), written first and in order, in the same transaction.
    struct VerificationEvent {
        std::string event;
        std::int64_t bytes = 0;
        std::optional<std::string> reason;
    };
    void commitVerifiedStagedFile(const StagedTransfer& staged, std::int64_t localSize, double localModificationTime,
                                  const std::string& rootPath, const std::string& reason,
                                  const std::vector<VerificationEvent>& events = {});
    // Several staged files' commitVerifiedStagedFile in one transaction (one sync), each
    // file's writes under a savepoint of its own: a file whose writes fail leaves none of
    // them and gets its error, the others commit. A failed BEGIN or COMMIT is every file's
    // error. The result holds one entry per file, in order: nullptr when it was committed.
    struct VerifiedStagedCommit {
        const StagedTransfer* staged = nullptr;
        std::int64_t localSize = 0;
        double localModificationTime = 0;
        std::string rootPath;
        std::string reason;
        std::vector<VerificationEvent> events;
    };
    std::vector<std::exception_ptr> commitVerifiedStagedFiles(const std::vector<VerifiedStagedCommit>& files);
    // Body (begins none): the cloud file is verified from a copy on the disk whose size and
    // content hash were proved (local status "already_present_verified"; duplicate_of_path
    // the copy's path unless it is the expected final path in standard form, then NULL),
    // audited "existing_local_file_verified" with the reason. Job states are the caller's.
    void markFileVerifiedByExistingCopy(Tx& tx, const std::string& fileID, const std::string& revision,
                                        std::int64_t localSize, double localModificationTime,
                                        const std::string& contentHash, const std::string& localPath,
                                        const std::string& expectedFinalPath, const std::string& reason);
    void deferVerificationForDisk(const StagedTransfer& staged, const std::string& error);
    // The file's chunks are deleted; not final: downloaded again; final: gives up.
    void recordVerificationFailure(const StagedTransfer& staged, const std::string& error, bool final);
    void writeVerificationFailure(Tx& tx, const StagedTransfer& staged, const std::string& error, bool final);
    // The transfer ended in `state` (verified: an existing local copy was accepted; the
    // archived-location row as markFileVerified writes it).
    // waiting_for_disk, waiting_for_network and paused stop the throughput sampling.
    void finishFileTransfer(const PendingTransfer& transfer, TransferState state,
                            const std::optional<std::string>& reason);
    void writeFileTransferOutcome(Tx& tx, const PendingTransfer& transfer, TransferState state,
                                  const std::optional<std::string>& reason);
    // Job "retry_backoff" until now + delaySeconds; the track's retry state replaced.
    void scheduleRetryBackoff(const PendingTransfer& transfer, std::int64_t delaySeconds, std::int64_t attempt,
                              const std::string& error);
    // Takes the cloud's new revision of the file (its chunks and verification deleted); false
    // and nothing written when the file adopted three revisions within the last day.
    bool adoptRemoteRevision(const std::string& fileID, const RemoteFileIdentity& revision);
    void writeAdoptedRemoteRevision(Tx& tx, const std::string& fileID, const RemoteFileIdentity& revision);
    // The file's path below its project folder is `relativePath` from now on; audited.
    void recordLocalPathRecovery(const std::string& fileID, const std::string& relativePath,
                                 const std::string& expectedPath, const std::string& actualPath,
                                 const std::string& reason);

    // ==== Transfer journal (SQLiteStore+Journal.cpp) ====================================
    // The store is the journal of every real transfer. Checkpoint operations write and are
    // durable before they return. Telemetry (speed, durable-write rate, network progress,
    // buffer state, memory usage) is handed over without waiting: the newest values per
    // file are kept in memory and written together at most every kTelemetryWriteInterval
    // (by the call that finds them due, or by the store's own flusher thread, so nothing
    // waits longer than about one interval after its hand-over), before any checkpoint or
    // lifecycle step, and by flushTelemetry(). Values are written with the time of their call.
    // When a file's values cannot be written they are dropped and the failure is kept: the
    // file's next recordChunk, recordSpeedSample or recordDurableWriteRate (the calls whose
    // failure ends a transfer's attempt) throws it, once; the display-only calls (network
    // progress, buffer state, memory usage) never throw it, and markDownloadStarted of the
    // file (a new attempt) forgets it.

    std::int64_t durableOffset(const std::string& fileID, const std::string& partialPath) override;
    std::optional<RemoteFileIdentity> checkpointIdentity(const std::string& fileID,
                                                         const std::string& partialPath) override;
    // Equal paths change nothing; a target path that has rows of the file is refused with
    // kCheckpointTargetHasRowsMessage.
    void relocateCheckpoint(const std::string& fileID, const std::string& fromPath, const std::string& toPath) override;
    void moveCheckpointRows(Tx& tx, const std::string& fileID, const std::string& fromPath, const std::string& toPath);
    void resetCheckpoint(const std::string& fileID, const std::string& partialPath) override;
    // One job_history row with job_id "native-transfer" (autocommit).
    void recordTransferEvent(const std::string& fileID, const std::string& event, std::int64_t bytes,
                             const std::optional<std::string>& reason) override;
    void deleteCheckpointRows(Tx& tx, const std::string& fileID, const std::string& partialPath);
    // One immediate transaction (the record, its job and telemetry rows and its samples land
    // together or not at all, with one sync); a "queued" or "verifying" record samples the
    // durable progress since the file's previous durable bytes.
    void recordChunk(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                     std::int64_t offset, std::int64_t length, TransferState state, std::int64_t retries,
                     const std::optional<std::string>& lastError) override;
    // The "queued" record and then its event's job_history row (as recordTransferEvent
    // writes it) in recordChunk's one transaction.
    void recordCheckpoint(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                          std::int64_t offset, std::int64_t length, const std::string& event,
                          const std::optional<std::string>& reason) override;
    // A journal record carried instead of written at once: a recordChunk with no retries and
    // no error (with `event`: recordCheckpoint's record and event), or with kind event a
    // recordTransferEvent of file.id. Written later exactly as the call would have written
    // it, in the order carried.
    struct CarriedJournalRecord {
        enum class Kind { chunk, event };
        Kind kind = Kind::chunk;
        RemoteFileIdentity file;
        std::string partialPath;
        std::int64_t chunkIndex = 0;
        std::int64_t offset = 0;
        std::int64_t length = 0;
        TransferState state = TransferState::queued;
        std::optional<VerificationEvent> event;
    };
    // Carried records written on their own, in one transaction (nothing when empty); a
    // telemetry failure kept for a record's file is handled as by stageForVerification.
    void recordCarriedJournal(const std::vector<CarriedJournalRecord>& records);
    void recordSpeedSample(const std::string& fileID, double bytesPerSecond) override;
    void addSpeedSample(Tx& tx, const std::string& fileID, double bytesPerSecond);
    void recordDurableWriteRate(const std::string& fileID, double bytesPerSecond) override;
    void recordNetworkProgress(const std::string& fileID, std::int64_t durableBytes, std::int64_t inFlightBytes,
                               double networkBytesPerSecond) override;
    void recordBufferState(const std::string& fileID, std::int64_t bufferedBytes, std::int64_t bufferCapacity,
                           const std::string& pipelinePhase) override;
    void recordMemoryUsage(const std::string& fileID, std::int64_t streamTailBytes, std::int64_t reservedBytes,
                           std::int64_t budgetBytes, std::int64_t peakReservedBytes) override;
    // Writes the telemetry handed over so far; returns when it is in the database.
    void flushTelemetry();

protected:
    TransferLifecycleStore() = default;

    // Bodies (the lock is held by the caller); other topics reach them through the whole
    // store.
    // ==== Pending transfer work lists (bodies) ==========================================
    // Decodes the first row of an acceptance lookup (video track, "destination:video").
    std::optional<PendingTransfer> queryPendingTransferLocked(Statement& statement);

    // ==== File transfer lifecycle and transfer journal (bodies) =========================
    void writeProjectLocationLocked(const std::string& jobID);
    // markDownloadStarted's rows of the file (no sampling state, no telemetry).
    void writeDownloadStartedRowsLocked(const PendingTransfer& transfer);
    // The starts handed over, each under a savepoint (a failure is kept for its file), in a
    // transaction of their own when none is open; nothing when there are none.
    void writeHandedOverStartsLocked();
    // One job_history row of job "native-transfer" (recordTransferEvent's).
    struct TransferEventRow {
        const std::string& event;
        std::int64_t bytes;
        const std::optional<std::string>& reason;
    };
    void insertTransferEventLocked(const std::string& fileID, const TransferEventRow& event);
    void addSpeedSampleLocked(const std::string& fileID, double bytesPerSecond, const std::string& at);
    // Telemetry waiting to be written (SQLiteStore+Journal.cpp).
    struct PendingTelemetry;
    // Adds a value of the file under the telemetry lock, wakes the flusher, writes the pending
    // values when they are due; a checkpoint call then throws the file's kept failure.
    void handOverTelemetry(const std::string& fileID, bool checkpointCall,
                           const std::function<void(PendingTelemetry&)>& merge);
    // Writes every pending value (lock held): inside the open transaction, or in one of its
    // own; each file under a savepoint so that one file's failure drops only its values and
    // is kept for that file.
    void writePendingTelemetryLocked();
    // The file's kept telemetry failure, if any, forgotten by the store from now on.
    std::optional<StoreError> takeKeptTelemetryFailure(const std::string& fileID);
    // The flusher thread: writes pending values once they are due when no call does.
    void runTelemetryFlusher(std::stop_token stop);
    void stopTelemetryFlusher() noexcept;

private:
    // recordChunk's operation, its transaction followed inside by `event`'s row when one is given.
    void writeChunkRecord(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                          std::int64_t offset, std::int64_t length, TransferState state, std::int64_t retries,
                          const std::optional<std::string>& lastError, const TransferEventRow* event);
    // Its body, without the pending telemetry and the kept failure (the caller's).
    void writeChunkRecordLocked(Tx& tx, const RemoteFileIdentity& file, const std::string& partialPath,
                                std::int64_t chunkIndex, std::int64_t offset, std::int64_t length, TransferState state,
                                std::int64_t retries, const std::optional<std::string>& lastError,
                                const TransferEventRow* event);
    // Pending telemetry, then `records` (after the kept telemetry failures of their files
    // were looked at: the first is returned, and then nothing is written).
    std::optional<StoreError> writeCarriedJournalLocked(Tx& tx, const std::vector<CarriedJournalRecord>& records);
    void writeVerifiedStagedFileLocked(Tx& tx, const VerifiedStagedCommit& commit);

    std::mutex telemetryMutex_;
    std::condition_variable_any telemetryWake_;
    std::shared_ptr<PendingTelemetry> pendingTelemetry_;      // guarded by telemetryMutex_
    std::map<std::string, StoreError> telemetryFailures_;    // guarded by telemetryMutex_
    std::jthread telemetryFlusher_;  // started by the first hand-over; stopped before the connection closes
};

}  // namespace vandrel
