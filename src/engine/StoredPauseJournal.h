#pragma once
// The journal of one job's download: every call goes to the store, and after each durable
// checkpoint the job's stored state is read again, so a pause that another process (or
// another engine on the same database) stored for the job reaches the running transfer:
// the track's control is asked to pause, and the transfer stops right at that checkpoint.
// A skip of the job waiting for its checkpoint is not such a pause. A failed read changes
// nothing (the checkpoint itself is recorded; the next one reads again).
#include <string>

#include "model/TransferContracts.h"
#include "store/SQLiteStore.h"
#include "transfer/TransferControl.h"

namespace vandrel {

class StoredPauseJournal final : public TransferJournal {
public:
    // `store` and `control` must outlive the journal.
    StoredPauseJournal(SQLiteStore& store, std::string jobID, TransferControl& control)
        : store_(store), jobID_(std::move(jobID)), control_(control) {}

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

private:
    // After a durable checkpoint: a pause stored for the job asks the track's control to pause.
    void pauseIfStored();

    SQLiteStore& store_;
    std::string jobID_;
    TransferControl& control_;
};

}  // namespace vandrel
