/*
 * Passes a transfer's journal writes to the store, holding some back in memory when carrying is
 * enabled, and lets a pause stored for a job reach the running transfer. Carried records keep
 * their order and are written before later reads or ordinary journal writes, or handed to the
 * staging through carriedForStaging and then dropped by forgetCarried. The partial file's
 * directory entry is made durable before records that depend on it. After each durable checkpoint
 * the journal asks the latch to follow the stored pause.
 */
#include "engine/StoredPauseJournal.h"

#include <exception>

#include "transfer/RangeTransferEngine.h"

namespace vandrel {

void StoredPauseLatch::followStoredPause(SQLiteStore& store, const std::string& jobID) {
    std::lock_guard lock(mutex_);
    // A pause taken earlier, perhaps for another job, is lifted first if its stored mark has gone;
    // otherwise it would hold this job too.
    liftLocked(store);
    try {
        // When the control already holds work, the latch does not claim that pause, so a later
        // lift will not resume what it did not stop.
        if (!store.isJobPauseStored(jobID) || control_.holdsWork()) return;
    } catch (const std::exception&) {
        return;  // read again at the next checkpoint
    }
    control_.requestPause();
    takenForJob_ = jobID;
}

void StoredPauseLatch::liftIfStoredPauseGone(SQLiteStore& store) {
    std::lock_guard lock(mutex_);
    liftLocked(store);
}

void StoredPauseLatch::liftLocked(SQLiteStore& store) {
    if (!takenForJob_) return;
    try {
        // The job asked about is the one the pause was taken for, which may differ from the job
        // now running.
        if (store.isJobPauseStored(*takenForJob_)) return;
    } catch (const std::exception&) {
        return;  // kept until a read succeeds
    }
    takenForJob_.reset();
    control_.resume();
}

void StoredPauseLatch::pauseByManager(const std::function<void()>& storeWrite) {
    std::lock_guard lock(mutex_);
    // Ownership is dropped so that liftLocked cannot undo the manager's pause. The control pauses
    // before the write, so work is held even if storeWrite throws.
    takenForJob_.reset();
    control_.requestPause();
    storeWrite();
}

void StoredPauseLatch::resumeByManager(const std::function<void()>& storeWrite) {
    std::lock_guard lock(mutex_);
    // The reverse order of pauseByManager: if the write throws, the control stays paused and
    // takenForJob_ is kept. The mutex spans both steps, so followStoredPause cannot read the old
    // stored pause in between and take it up again.
    storeWrite();
    takenForJob_.reset();
    control_.resume();
}

std::vector<SQLiteStore::CarriedJournalRecord> StoredPauseJournal::carriedForStaging() {
    std::lock_guard lock(carriedMutex_);
    makeEntryDurableLocked();
    // Returns a copy; the records stay here until forgetCarried, so a staging that fails loses
    // none of them.
    return carried_;
}

void StoredPauseJournal::forgetCarried() {
    std::lock_guard lock(carriedMutex_);
    carried_.clear();
}

void StoredPauseJournal::writeCarried() {
    std::lock_guard lock(carriedMutex_);
    if (carried_.empty()) return;
    makeEntryDurableLocked();                // kept when it fails, as the records are
    store_.recordCarriedJournal(carried_);  // kept when it fails: the next write tries again
    // Reached only when the store accepted the whole batch, so a failure above leaves every record
    // for the next attempt.
    carried_.clear();
}

void StoredPauseJournal::partialCreated(const std::function<void()>& makeDurable) {
    if (!carry_) {
        makeDurable();
        return;
    }
    std::lock_guard lock(carriedMutex_);
    // While carrying, the directory synchronisation is postponed until records are staged or
    // written.
    entryNotDurable_ = makeDurable;
}

void StoredPauseJournal::makeEntryDurableLocked() {
    if (!entryNotDurable_) return;
    entryNotDurable_();
    // Cleared only after the call returned; if it throws, the next caller tries again.
    entryNotDurable_ = nullptr;
}

bool StoredPauseJournal::carry(SQLiteStore::CarriedJournalRecord record) {
    // False tells the caller to write to the store itself.
    if (!carry_) return false;
    std::lock_guard lock(carriedMutex_);
    carried_.push_back(std::move(record));
    return true;
}

std::int64_t StoredPauseJournal::durableOffset(const std::string& fileID, const std::string& partialPath) {
    // Carried records may hold a newer checkpoint than the store, so they are written before the
    // read.
    writeCarried();
    return store_.durableOffset(fileID, partialPath);
}

std::optional<RemoteFileIdentity> StoredPauseJournal::checkpointIdentity(const std::string& fileID,
                                                                         const std::string& partialPath) {
    writeCarried();
    return store_.checkpointIdentity(fileID, partialPath);
}

void StoredPauseJournal::relocateCheckpoint(const std::string& fileID, const std::string& fromPath,
                                            const std::string& toPath) {
    writeCarried();
    store_.relocateCheckpoint(fileID, fromPath, toPath);
}

void StoredPauseJournal::resetCheckpoint(const std::string& fileID, const std::string& partialPath) {
    writeCarried();
    store_.resetCheckpoint(fileID, partialPath);
}

void StoredPauseJournal::recordChunk(const RemoteFileIdentity& file, const std::string& partialPath,
                                     std::int64_t chunkIndex, std::int64_t offset, std::int64_t length,
                                     TransferState state, std::int64_t retries,
                                     const std::optional<std::string>& lastError) {
    // Only plain progress is carried; a retry, an error or another state is written at once, after
    // the carried records so that the order holds.
    const bool carriable =
        retries == 0 && !lastError && (state == TransferState::downloading || state == TransferState::verifying);
    if (carriable && carry({SQLiteStore::CarriedJournalRecord::Kind::chunk, file, partialPath, chunkIndex, offset,
                            length, state, std::nullopt}))
        return;
    writeCarried();
    // writeCarried returns early when nothing is carried, so a postponed directory entry can still
    // be pending here.
    if (state == TransferState::queued) {
        std::lock_guard lock(carriedMutex_);
        makeEntryDurableLocked();  // a "queued" record claims bytes of the file
    }
    store_.recordChunk(file, partialPath, chunkIndex, offset, length, state, retries, lastError);
    // A "queued" record is a durable checkpoint: the transfer's pause point follows it.
    if (state == TransferState::queued) latch_.followStoredPause(store_, jobID_);
}

void StoredPauseJournal::recordTransferEvent(const std::string& fileID, const std::string& event, std::int64_t bytes,
                                             const std::optional<std::string>& reason) {
    // The one event that may wait. Its record is filled with just the file ID and the event, the
    // chunk fields staying empty or zero.
    if (event == transfer_event::kDownloadStagedForVerification) {
        RemoteFileIdentity file;
        file.id = fileID;
        if (carry({SQLiteStore::CarriedJournalRecord::Kind::event, std::move(file), {}, 0, 0, 0,
                   TransferState::queued, SQLiteStore::VerificationEvent{event, bytes, reason}}))
            return;
    }
    writeCarried();
    store_.recordTransferEvent(fileID, event, bytes, reason);
}

void StoredPauseJournal::recordCheckpoint(const RemoteFileIdentity& file, const std::string& partialPath,
                                          std::int64_t chunkIndex, std::int64_t offset, std::int64_t length,
                                          const std::string& event, const std::optional<std::string>& reason) {
    if (carry({SQLiteStore::CarriedJournalRecord::Kind::chunk, file, partialPath, chunkIndex, offset, length,
               TransferState::queued, SQLiteStore::VerificationEvent{event, offset, reason}})) {
        // Only the last range's checkpoint waits for the staging.
        if (offset < file.size) writeCarried();
    } else {
        store_.recordCheckpoint(file, partialPath, chunkIndex, offset, length, event, reason);
    }
    // Runs after the checkpoint is recorded or carried, so a pause taken here has a point to
    // continue from.
    latch_.followStoredPause(store_, jobID_);
}

// This and the samples below bypass the carried records and do not force them out, since they
// claim no checkpoint.
void StoredPauseJournal::recordSpeedSample(const std::string& fileID, double bytesPerSecond) {
    store_.recordSpeedSample(fileID, bytesPerSecond);
}

void StoredPauseJournal::recordDurableWriteRate(const std::string& fileID, double bytesPerSecond) {
    store_.recordDurableWriteRate(fileID, bytesPerSecond);
}

void StoredPauseJournal::recordNetworkProgress(const std::string& fileID, std::int64_t durableBytes,
                                               std::int64_t inFlightBytes, double networkBytesPerSecond) {
    store_.recordNetworkProgress(fileID, durableBytes, inFlightBytes, networkBytesPerSecond);
}

void StoredPauseJournal::recordBufferState(const std::string& fileID, std::int64_t bufferedBytes,
                                           std::int64_t bufferCapacity, const std::string& pipelinePhase) {
    store_.recordBufferState(fileID, bufferedBytes, bufferCapacity, pipelinePhase);
}

void StoredPauseJournal::recordMemoryUsage(const std::string& fileID, std::int64_t streamTailBytes,
                                           std::int64_t reservedBytes, std::int64_t budgetBytes,
                                           std::int64_t peakReservedBytes) {
    store_.recordMemoryUsage(fileID, streamTailBytes, reservedBytes, budgetBytes, peakReservedBytes);
}

}  // namespace vandrel
