#include "engine/StoredPauseJournal.h"

#include <exception>

namespace vandrel {

void StoredPauseLatch::followStoredPause(SQLiteStore& store, const std::string& jobID) {
    std::lock_guard lock(mutex_);
    liftLocked(store);
    try {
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
        if (store.isJobPauseStored(*takenForJob_)) return;
    } catch (const std::exception&) {
        return;  // kept until a read succeeds
    }
    takenForJob_.reset();
    control_.resume();
}

void StoredPauseLatch::pauseByManager(const std::function<void()>& storeWrite) {
    std::lock_guard lock(mutex_);
    takenForJob_.reset();
    control_.requestPause();
    storeWrite();
}

void StoredPauseLatch::resumeByManager(const std::function<void()>& storeWrite) {
    std::lock_guard lock(mutex_);
    storeWrite();
    takenForJob_.reset();
    control_.resume();
}

std::int64_t StoredPauseJournal::durableOffset(const std::string& fileID, const std::string& partialPath) {
    return store_.durableOffset(fileID, partialPath);
}

std::optional<RemoteFileIdentity> StoredPauseJournal::checkpointIdentity(const std::string& fileID,
                                                                         const std::string& partialPath) {
    return store_.checkpointIdentity(fileID, partialPath);
}

void StoredPauseJournal::relocateCheckpoint(const std::string& fileID, const std::string& fromPath,
                                            const std::string& toPath) {
    store_.relocateCheckpoint(fileID, fromPath, toPath);
}

void StoredPauseJournal::resetCheckpoint(const std::string& fileID, const std::string& partialPath) {
    store_.resetCheckpoint(fileID, partialPath);
}

void StoredPauseJournal::recordChunk(const RemoteFileIdentity& file, const std::string& partialPath,
                                     std::int64_t chunkIndex, std::int64_t offset, std::int64_t length,
                                     TransferState state, std::int64_t retries,
                                     const std::optional<std::string>& lastError) {
    store_.recordChunk(file, partialPath, chunkIndex, offset, length, state, retries, lastError);
    // A "queued" record is a durable checkpoint: the transfer's pause point follows it.
    if (state == TransferState::queued) latch_.followStoredPause(store_, jobID_);
}

void StoredPauseJournal::recordTransferEvent(const std::string& fileID, const std::string& event, std::int64_t bytes,
                                             const std::optional<std::string>& reason) {
    store_.recordTransferEvent(fileID, event, bytes, reason);
}

void StoredPauseJournal::recordCheckpoint(const RemoteFileIdentity& file, const std::string& partialPath,
                                          std::int64_t chunkIndex, std::int64_t offset, std::int64_t length,
                                          const std::string& event, const std::optional<std::string>& reason) {
    store_.recordCheckpoint(file, partialPath, chunkIndex, offset, length, event, reason);
    latch_.followStoredPause(store_, jobID_);
}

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
