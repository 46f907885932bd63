#pragma once
// The journal of one job's download: every call goes to the store, and after each durable
// checkpoint the job's stored state is read again, so a pause that another process (or
// another engine on the same database) stored for the job reaches the running transfer:
// the track's control is asked to pause, and the transfer stops right at that checkpoint.
// A skip of the job waiting for its checkpoint is not such a pause. A failed read changes
// nothing (the checkpoint itself is recorded; the next one reads again).
//
// A pause taken from the store is remembered by the track's StoredPauseLatch, which
// outlives the transfers: once no pause is stored for that job any more (another process
// resumed it), the latch lifts the pause again, so a resume stored elsewhere reaches this
// process as a pause does. The manager's own pause or resume in this process replaces it.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/TransferContracts.h"
#include "store/SQLiteStore.h"
#include "transfer/TransferControl.h"

namespace vandrel {

// The stored pause of one track's control. Every change of the control made on behalf of
// the store, or by the manager, happens under one lock, so a journal's look at the store
// never crosses a resume: a resume writes the store first and lifts the control after.
class StoredPauseLatch {
public:
    // `control` must outlive the latch.
    explicit StoredPauseLatch(TransferControl& control) : control_(control) {}
    StoredPauseLatch(const StoredPauseLatch&) = delete;
    StoredPauseLatch& operator=(const StoredPauseLatch&) = delete;

    TransferControl& control() const { return control_; }
    // After a durable checkpoint of `jobID`'s download: a pause taken earlier whose stored
    // pause is gone is lifted; then a pause stored for `jobID` asks the control to pause
    // (unless it holds work already) and is remembered. A failed read changes nothing.
    void followStoredPause(SQLiteStore& store, const std::string& jobID);
    // Lifts a pause taken from the store once no pause is stored for its job; a failed
    // read keeps it. The queue runner asks at its loop head.
    void liftIfStoredPauseGone(SQLiteStore& store);
    // The manager's pause: the control asked to pause, then `storeWrite`.
    void pauseByManager(const std::function<void()>& storeWrite);
    // The manager's resume: `storeWrite` first, the control lifted only after it
    // succeeded; a failing write is thrown with the control unchanged.
    void resumeByManager(const std::function<void()>& storeWrite);

private:
    void liftLocked(SQLiteStore& store);

    TransferControl& control_;
    std::mutex mutex_;
    std::optional<std::string> takenForJob_;  // the job whose stored pause paused the control
};

// Carrying (a small file's download, whose staging follows its last range within moments):
// the journal writes that promise nothing the staging does not keep are held back and
// written in order with the staging's own transaction: the record of a range being fetched
// (or with the range's checkpoint, for a range before the last), the checkpoint of the last
// range and its event (its bytes are synchronised; until the staging commits, a crash
// costs that range again, as a crash just before any checkpoint does), the "verifying"
// record and the staged event. Any other write or read of the journal writes what it
// holds first, so the rows and their order are those of the journal that does not carry.
// A pause stored for the job is still looked at after every checkpoint, carried or not.
// A new partial file's folder entry is made durable when the first held record is
// written or taken for the staging (at once when the journal does not carry): by then a
// sync of the folder made for other files has usually covered it already.
class StoredPauseJournal final : public TransferJournal {
public:
    // `store` and `latch` must outlive the journal.
    StoredPauseJournal(SQLiteStore& store, std::string jobID, StoredPauseLatch& latch, bool carry = false)
        : store_(store), jobID_(std::move(jobID)), latch_(latch), carry_(carry) {}

    // The records held back, in order, for the staging's transaction (copied; they stay
    // held until forgotten or written). A new partial's folder entry is made durable
    // first; its failure is thrown.
    std::vector<SQLiteStore::CarriedJournalRecord> carriedForStaging();
    // After the staging wrote them.
    void forgetCarried();
    // Writes what is held back in one transaction (nothing when nothing is held).
    void writeCarried();

    std::int64_t durableOffset(const std::string& fileID, const std::string& partialPath) override;
    std::optional<RemoteFileIdentity> checkpointIdentity(const std::string& fileID,
                                                         const std::string& partialPath) override;
    void relocateCheckpoint(const std::string& fileID, const std::string& fromPath, const std::string& toPath) override;
    void resetCheckpoint(const std::string& fileID, const std::string& partialPath) override;
    void recordChunk(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                     std::int64_t offset, std::int64_t length, TransferState state, std::int64_t retries,
                     const std::optional<std::string>& lastError) override;
    void recordTransferEvent(const std::string& fileID, const std::string& event, std::int64_t bytes,
                             const std::optional<std::string>& reason) override;
    void recordCheckpoint(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                          std::int64_t offset, std::int64_t length, const std::string& event,
                          const std::optional<std::string>& reason) override;
    void recordSpeedSample(const std::string& fileID, double bytesPerSecond) override;
    void recordDurableWriteRate(const std::string& fileID, double bytesPerSecond) override;
    void recordNetworkProgress(const std::string& fileID, std::int64_t durableBytes, std::int64_t inFlightBytes,
                               double networkBytesPerSecond) override;
    void recordBufferState(const std::string& fileID, std::int64_t bufferedBytes, std::int64_t bufferCapacity,
                           const std::string& pipelinePhase) override;
    void recordMemoryUsage(const std::string& fileID, std::int64_t streamTailBytes, std::int64_t reservedBytes,
                           std::int64_t budgetBytes, std::int64_t peakReservedBytes) override;
    void partialCreated(const std::function<void()>& makeDurable) override;

private:
    // true when the record was held back.
    bool carry(SQLiteStore::CarriedJournalRecord record);
    // carriedMutex_ held: the new partial's entry made durable, once (kept on failure).
    void makeEntryDurableLocked();

    SQLiteStore& store_;
    std::string jobID_;
    StoredPauseLatch& latch_;
    const bool carry_;
    mutable std::mutex carriedMutex_;  // the engine's threads call one after another
    std::vector<SQLiteStore::CarriedJournalRecord> carried_;
    std::function<void()> entryNotDurable_;  // set from a partial's creation until its entry is durable
};

}  // namespace vandrel
