// The store as the transfer engine's journal: durable checkpoints of partial files (chunk
// rows), their identity, relocation and reset, and the live telemetry of a transfer.
//
// Checkpoints are written at once and are durable when the call returns. Telemetry arrives
// for every block of a stream; it is kept in memory (the newest value per file and kind)
// and written in one transaction at most every kTelemetryWriteInterval, so the stream
// never waits for a disk sync per block. A flusher thread of the store writes what a
// stalled stream left pending; a failed write is kept for the file's next checkpoint call.
#include "store/SQLiteStore.h"
#include "store/StoreOperationHelpers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace vandrel {

namespace {

// Stamps that end up in rows use wall time. The spacing of writes is measured with steady_clock
// instead, so a change of the system clock can shift a stored timestamp but not stall or rush the
// writing.
SystemTime wallNow() { return toSystemTime(std::chrono::system_clock::now()); }

// Zero passes, since a stalled stream is a real reading. Negative values, infinities and NaN do
// not; SQLite stores a bound NaN as NULL, which would read as no measurement at all.
bool acceptableRate(double rate) { return std::isfinite(rate) && rate >= 0; }

}  // namespace

// The values handed over and not yet written, newest per file and kind. `sequence` orders
// the writes of one file as the calls came (two kinds write rolling_bps).
struct TransferLifecycleStore::PendingTelemetry {
    // One struct per kind of telemetry, so a value that is replaced is replaced as a whole: fields
    // measured together stay together in one slot and are written by one statement.
    struct Speed {
        double rate = 0;
    };
    struct DurableRate {
        double rate = 0;
    };
    struct Network {
        std::int64_t durableBytes = 0;
        std::int64_t inFlightBytes = 0;
        double rate = 0;
    };
    struct Buffer {
        std::int64_t bytes = 0;
        std::int64_t capacity = 0;
        std::string phase;
    };
    struct Memory {
        std::int64_t streamTail = 0;
        std::int64_t reserved = 0;
        std::int64_t budget = 0;
        std::int64_t peak = 0;
    };
    // A value with the time and the number of the call that brought it. The row gets this time,
    // not the time of the later write, so a delayed write does not shift the sample.
    template <class T>
    struct Slot {
        T value;
        SystemTime at;
        std::uint64_t sequence = 0;
    };
    struct File {
        // Number of the first value since the file's entry was created. It stays put when a slot
        // is replaced, so a busy file keeps its place among the files of a batch.
        std::uint64_t firstSequence = 0;
        std::optional<Slot<Speed>> speed;
        std::optional<Slot<DurableRate>> durableRate;
        std::optional<Slot<Network>> network;
        std::optional<Slot<Buffer>> buffer;
        std::optional<Slot<Memory>> memory;
    };

    // Entries leave as a whole when writePendingTelemetryLocked swaps the map out. Like the other
    // members here, the map is touched only under telemetryMutex_.
    std::map<std::string, File> files;
    // Starts handed over (handOverDownloadStarted), in the order they came, with their time.
    struct Start {
        PendingTransfer transfer;
        double at = 0;
    };
    std::vector<Start> starts;
    std::uint64_t nextSequence = 0;
    // Begins at the clock's epoch, so the first value handed over normally counts as overdue and
    // is written at once instead of waiting an interval.
    std::chrono::steady_clock::time_point lastWrite{};
    // Set while a hand-over or the flusher thread has claimed the scheduled write, so that the two
    // do not both start one. Checkpoint calls ignore it and write whenever they need to.
    bool writing = false;

    // Replaces whatever the slot held. Suppose file A hands over a speed (0), file B a network
    // value (1) and A another speed (2): A keeps firstSequence 0 and is written before B, and its
    // speed slot holds only the value numbered 2. The caller must hold telemetryMutex_, because
    // the counter and the map change together.
    template <class T>
    void put(const std::string& fileID, std::optional<Slot<T>> File::*slot, T value) {
        auto [entry, inserted] = files.try_emplace(fileID);
        const std::uint64_t sequence = nextSequence++;
        if (inserted) entry->second.firstSequence = sequence;
        entry->second.*slot = Slot<T>{std::move(value), wallNow(), sequence};
    }
};

// ---- Checkpoints -----------------------------------------------------------------------

std::int64_t TransferLifecycleStore::durableOffset(const std::string& fileID,
                                                   const std::string& partialPath) {
    // Only queued rows count, and a row's offset equals its bytes_written. With queued rows at 4
    // MiB and 8 MiB and a row in another state at 12 MiB, the answer is 8 MiB. No matching row
    // gives 0, a start from the beginning. Pending telemetry need not be written first, as the
    // answer comes from chunks alone.
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT COALESCE(MAX(\"offset\"),0) FROM chunks WHERE file_id=?1 AND partial_path=?2 AND state='queued';");
    statement.bindText(1, fileID).bindText(2, partialPath);
    return statement.step() ? statement.int64(0) : 0;
}

std::optional<RemoteFileIdentity> TransferLifecycleStore::checkpointIdentity(const std::string& fileID,
                                                                             const std::string& partialPath) {
    OperationLock lock(*this);
    // The row with the highest chunk index speaks for the whole partial file; rows without a
    // source revision are passed over. Revision, size and hash come from that one row, so they
    // describe the same state of the remote file.
    Statement statement = prepare(
        "SELECT source_rev,expected_size,source_hash FROM chunks WHERE file_id=?1 AND partial_path=?2 "
        "AND source_rev IS NOT NULL ORDER BY chunk_index DESC LIMIT 1;");
    statement.bindText(1, fileID).bindText(2, partialPath);
    if (!statement.step()) return std::nullopt;
    RemoteFileIdentity identity;
    identity.id = fileID;
    identity.rev = statement.text(0);
    identity.size = statement.int64(1);
    identity.contentHash = statement.text(2);
    return identity;
}

void TransferLifecycleStore::relocateCheckpoint(const std::string& fileID, const std::string& fromPath,
                                                const std::string& toPath) {
    // This has to come before the count below: with equal paths the count would find the
    // checkpoint's own rows and refuse the move.
    if (fromPath == toPath) return;
    OperationLock lock(*this);
    {
        Statement count = prepare("SELECT count(*) FROM chunks WHERE file_id=?1 AND partial_path=?2;");
        count.bindText(1, fileID).bindText(2, toPath);
        // Rows under the target path would become indistinguishable from the moved ones. If the
        // old path had reached 4 MiB and the target held a row at 9 MiB, durableOffset would
        // afterwards report 9 MiB for a file that has only 4.
        if (count.step() && count.int64(0) > 0) {
            throw StoreError::execute(std::string(kCheckpointTargetHasRowsMessage));
        }
    }
    runTransaction([&](Tx& tx) {
        writeHandedOverStartsLocked();
        moveCheckpointRows(tx, fileID, fromPath, toPath);
    });
}

// Changes only the path stored in the rows; the partial file itself is not touched, which the
// audit entry records as well. The entry is written even if no row matched. Both statements belong
// to the caller's transaction, so neither is kept without the other.
void TransferLifecycleStore::moveCheckpointRows(Tx& tx, const std::string& fileID,
                                                const std::string& fromPath, const std::string& toPath) {
    requireOwnTransaction(tx);
    {
        Statement move = prepare(
            "UPDATE chunks SET partial_path=?3,updated_at=datetime('now') WHERE file_id=?1 AND partial_path=?2;");
        move.bindText(1, fileID).bindText(2, fromPath).bindText(3, toPath);
        move.run();
    }
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','checkpoint_path_relocated','file',?1,"
        "json_object('oldPath',?2,'newPath',?3,'cloudMutation',false,'localFileMoved',false));");
    audit.bindText(1, fileID).bindText(2, fromPath).bindText(3, toPath);
    audit.run();
}

void TransferLifecycleStore::resetCheckpoint(const std::string& fileID, const std::string& partialPath) {
    inImmediateTransaction([&](Tx& tx) {
        writeHandedOverStartsLocked();
        deleteCheckpointRows(tx, fileID, partialPath);
    });
}

// Forgets the chunks of one partial file and returns the file's telemetry row to its starting
// values. The telemetry row is found by file alone, so it is cleared whichever partial path is
// given. The history of earlier chunks survives only in the audit log and job_history.
void TransferLifecycleStore::deleteCheckpointRows(Tx& tx, const std::string& fileID,
                                                  const std::string& partialPath) {
    requireOwnTransaction(tx);
    // Values still in memory must land before the reset. Written later, an old network value would
    // put its durable_bytes and rate back over the zeros set below.
    writePendingTelemetryLocked();
    {
        Statement chunks = prepare("DELETE FROM chunks WHERE file_id=?1 AND partial_path=?2;");
        chunks.bindText(1, fileID).bindText(2, partialPath);
        chunks.run();
    }
    {
        Statement telemetry = prepare(
            "UPDATE transfer_telemetry SET durable_bytes=0,inflight_bytes=0,rolling_bps=NULL,network_bps=NULL,"
            "durable_write_bps=NULL,buffer_bytes=0,retry_count=0,retry_at=NULL,last_error=NULL,"
            "pipeline_phase='checkpoint_recovery_restart',updated_at=datetime('now') WHERE file_id=?1;");
        telemetry.bindText(1, fileID);
        telemetry.run();
    }
    {
        // Jobs that have this file as their current one would otherwise go on naming a chunk whose
        // row has just been deleted.
        Statement jobs =
            prepare("UPDATE jobs SET current_chunk=NULL,updated_at=datetime('now') WHERE current_file_id=?1;");
        jobs.bindText(1, fileID);
        jobs.run();
    }
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'system','current_file_checkpoint_reset','file',?1,"
        "json_object('partialPath',?2,'currentFileOnly',true,'queueReset',false,'cloudMutation',false));");
    audit.bindText(1, fileID).bindText(2, partialPath);
    audit.run();
}

// Records a chunk in any state, with its retries and error but no history event. recordCheckpoint
// is the sibling for a chunk that is safely queued: no retries, no error, but an event in the same
// transaction.
void TransferLifecycleStore::recordChunk(const RemoteFileIdentity& file, const std::string& partialPath,
                                         std::int64_t chunkIndex, std::int64_t offset, std::int64_t length,
                                         TransferState state, std::int64_t retries,
                                         const std::optional<std::string>& lastError) {
    writeChunkRecord(file, partialPath, chunkIndex, offset, length, state, retries, lastError, nullptr);
}

void TransferLifecycleStore::recordCheckpoint(const RemoteFileIdentity& file, const std::string& partialPath,
                                              std::int64_t chunkIndex, std::int64_t offset, std::int64_t length,
                                              const std::string& event, const std::optional<std::string>& reason) {
    // The event reports the checkpoint's offset as its byte count, that is the total reached and
    // not the length of this chunk. The row lives on this stack frame, which is enough because the
    // callee uses the pointer only during the call.
    const TransferEventRow row{event, offset, reason};
    writeChunkRecord(file, partialPath, chunkIndex, offset, length, TransferState::queued, 0, std::nullopt, &row);
}

void TransferLifecycleStore::writeChunkRecord(const RemoteFileIdentity& file, const std::string& partialPath,
                                              std::int64_t chunkIndex, std::int64_t offset, std::int64_t length,
                                              TransferState state, std::int64_t retries,
                                              const std::optional<std::string>& lastError,
                                              const TransferEventRow* event) {
    OperationLock lock(*this);
    std::optional<StoreError> telemetryFailure;
    // One transaction, one sync: the record with everything it changes, or nothing of it.
    runTransaction([&](Tx& tx) {
        // Telemetry handed over earlier lands first, as if it had been written when it came;
        // a failure to write it ends the transfer's attempt here, before this record.
        writePendingTelemetryLocked();
        // Asked for after the write above, so a failure that has just happened is found as well as
        // one kept from earlier.
        telemetryFailure = takeKeptTelemetryFailure(file.id);
        // Returns instead of throwing, so the transaction still commits the telemetry of the other
        // files that was written above. Throwing here would roll it back, although it has already
        // left memory. The error is thrown once the transaction is over.
        if (telemetryFailure) return;
        writeChunkRecordLocked(tx, file, partialPath, chunkIndex, offset, length, state, retries, lastError, event);
    });
    if (telemetryFailure) throw std::move(*telemetryFailure);
}

void TransferLifecycleStore::writeChunkRecordLocked(Tx& tx, const RemoteFileIdentity& file,
                                                    const std::string& partialPath, std::int64_t chunkIndex,
                                                    std::int64_t offset, std::int64_t length, TransferState state,
                                                    std::int64_t retries, const std::optional<std::string>& lastError,
                                                    const TransferEventRow* event) {
    requireOwnTransaction(tx);
    const std::string& fileID = file.id;
    // Only these two states may move durable_bytes of an existing telemetry row. Any other state,
    // such as a failed chunk, leaves the stored figure as it was while still updating retries and
    // error.
    const bool durable = state == TransferState::queued || state == TransferState::verifying;
    // Narrower than durable: only a queued chunk with an offset above zero stamps last_byte_at. A
    // record at offset 0 has brought no byte, and verifying receives none.
    const bool fresh = state == TransferState::queued && offset > 0;
    {
        // Has to be read before the upsert below overwrites it; read afterwards it would equal the
        // new offset and the progress would come out as 0. A file without a telemetry row counts
        // from 0.
        std::int64_t previousDurableBytes = 0;
        {
            Statement previous =
                prepare("SELECT COALESCE(durable_bytes,0) FROM transfer_telemetry WHERE file_id=?1;");
            previous.bindText(1, fileID);
            if (previous.step()) previousDurableBytes = previous.int64(0);
        }
        {
            // The key is file and chunk index without the path, so recording the same index again
            // replaces the row, even when the partial path is different. Parameter 3 fills both
            // offset and bytes_written, which keeps the two equal.
            Statement chunk = prepare(
                "INSERT INTO chunks(file_id,chunk_index,\"offset\",length,state,bytes_written,retries,retry_after,"
                "etag,partial_path,updated_at,source_rev,source_hash,expected_size) "
                "VALUES(?1,?2,?3,?4,?5,?3,?6,NULL,NULL,?7,datetime('now'),?8,?9,?10) "
                "ON CONFLICT(file_id,chunk_index) DO UPDATE SET \"offset\"=excluded.\"offset\",length=excluded.length,"
                "state=excluded.state,bytes_written=excluded.bytes_written,retries=excluded.retries,"
                "partial_path=excluded.partial_path,updated_at=excluded.updated_at,source_rev=excluded.source_rev,"
                "source_hash=excluded.source_hash,expected_size=excluded.expected_size;");
            chunk.bindText(1, fileID)
                .bindInt(2, chunkIndex)
                .bindInt(3, offset)
                .bindInt(4, length)
                .bindText(5, rawValue(state))
                .bindInt(6, retries)
                .bindText(7, partialPath)
                .bindText(8, file.rev)
                .bindText(9, file.contentHash)
                .bindInt(10, file.size);
            chunk.run();
        }
        {
            Statement jobs =
                prepare("UPDATE jobs SET current_chunk=?2,updated_at=datetime('now') WHERE current_file_id=?1;");
            jobs.bindText(1, fileID).bindInt(2, chunkIndex);
            jobs.run();
        }
        {
            // Parameter 6 guards durable_bytes and parameter 3 guards last_byte_at, each keeping
            // the stored value when false. In-flight bytes drop to 0 and a pending retry time is
            // cleared with every record, and last_error becomes NULL when the record carries no
            // error.
            Statement telemetry = prepare(
                "INSERT INTO transfer_telemetry(file_id,durable_bytes,inflight_bytes,last_byte_at,rolling_bps,"
                "retry_count,retry_at,last_error,updated_at) "
                "VALUES(?1,?2,0,CASE WHEN ?3 THEN datetime('now') END,NULL,?4,NULL,?5,datetime('now')) "
                "ON CONFLICT(file_id) DO UPDATE SET "
                "durable_bytes=CASE WHEN ?6 THEN excluded.durable_bytes ELSE durable_bytes END,inflight_bytes=0,"
                "last_byte_at=CASE WHEN ?3 THEN excluded.last_byte_at ELSE last_byte_at END,"
                "retry_count=excluded.retry_count,retry_at=NULL,last_error=excluded.last_error,"
                "updated_at=datetime('now');");
            telemetry.bindText(1, fileID)
                .bindInt(2, offset)
                .bindBool(3, fresh)
                .bindInt(4, retries)
                .bindText(5, lastError)
                .bindBool(6, durable);
            telemetry.run();
        }
        if (lastError) {
            Statement audit = prepare(
                "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
                "VALUES(datetime('now'),'system','chunk_error','file',?1,json_object('reason',?2));");
            audit.bindText(1, fileID).bindText(2, *lastError);
            audit.run();
        }
        if (durable) {
            // Clamped so that a restart from an earlier point is not counted as negative
            // throughput. From 4,000,000 to 6,000,000 bytes gives 2,000,000; from 4,000,000 back
            // to 3,000,000 gives 0.
            const std::int64_t progress = std::max<std::int64_t>(offset - previousDurableBytes, 0);
            const double t = secondsSince1970(wallNow());
            store_detail::wholeStore(*this).sampleDurableThroughputLocked(tx, progress, t);
            // The overall figure is sampled for each durable record, the per-track one only if a
            // track can be found for the file. Both get the same progress and the same time.
            if (const auto track = store_detail::wholeStore(*this).loadCurrentFileTrackLocked(fileID)) {
                store_detail::wholeStore(*this).sampleTrackDurableThroughputLocked(tx, progress, *track, t);
            }
        }
        if (event) insertTransferEventLocked(fileID, *event);
    }
}

// ---- Journal records carried to the staging ----------------------------------------------

void TransferLifecycleStore::recordCarriedJournal(const std::vector<CarriedJournalRecord>& records) {
    if (records.empty()) return;
    OperationLock lock(*this);
    std::optional<StoreError> telemetryFailure;
    // As in writeChunkRecord, a kept failure comes back as a value, so the transaction commits the
    // telemetry and the error is thrown only after it.
    runTransaction([&](Tx& tx) { telemetryFailure = writeCarriedJournalLocked(tx, records); });
    if (telemetryFailure) throw std::move(*telemetryFailure);
}

std::optional<StoreError> TransferLifecycleStore::writeCarriedJournalLocked(
    Tx& tx, const std::vector<CarriedJournalRecord>& records) {
    writePendingTelemetryLocked();
    // A separate pass before anything is written: a failure found at the third record must not
    // leave the first two committed. Only the first failure is taken; those of later files stay
    // kept for their own calls. Pure event records do not ask, since they are no checkpoint calls.
    for (const CarriedJournalRecord& record : records) {
        if (record.kind != CarriedJournalRecord::Kind::chunk) continue;
        if (std::optional<StoreError> failure = takeKeptTelemetryFailure(record.file.id)) return failure;
    }
    for (const CarriedJournalRecord& record : records) {
        std::optional<TransferEventRow> event;
        if (record.event) event.emplace(TransferEventRow{record.event->event, record.event->bytes, record.event->reason});
        // A record of this kind must carry its event, which is dereferenced without a check. For a
        // chunk record the event is optional and shares the transaction of its chunk row.
        if (record.kind == CarriedJournalRecord::Kind::event) {
            insertTransferEventLocked(record.file.id, *event);
        } else {
            writeChunkRecordLocked(tx, record.file, record.partialPath, record.chunkIndex, record.offset, record.length,
                                   record.state, 0, std::nullopt, event ? &*event : nullptr);
        }
    }
    return std::nullopt;
}

// ---- Telemetry ---------------------------------------------------------------------------

void TransferLifecycleStore::recordSpeedSample(const std::string& fileID, double bytesPerSecond) {
    // A rejected rate returns before the hand-over, so such a call does not report a kept failure
    // either; it waits for the next call that asks.
    if (!acceptableRate(bytesPerSecond)) return;
    // True marks this as a call that may throw the file's kept telemetry failure. The network,
    // buffer and memory calls pass false and leave it kept, so a failure surfaces only at points
    // where the transfer expects the journal to fail.
    handOverTelemetry(fileID, true, [&](PendingTelemetry& pending) {
        pending.put(fileID, &PendingTelemetry::File::speed, PendingTelemetry::Speed{bytesPerSecond});
    });
}

void TransferLifecycleStore::recordDurableWriteRate(const std::string& fileID, double bytesPerSecond) {
    if (!acceptableRate(bytesPerSecond)) return;
    handOverTelemetry(fileID, true, [&](PendingTelemetry& pending) {
        pending.put(fileID, &PendingTelemetry::File::durableRate, PendingTelemetry::DurableRate{bytesPerSecond});
    });
}

void TransferLifecycleStore::recordNetworkProgress(const std::string& fileID, std::int64_t durableBytes,
                                                   std::int64_t inFlightBytes, double networkBytesPerSecond) {
    // One bad figure discards the whole reading, so durable bytes, in-flight bytes and rate are
    // never stored from different calls. The buffer and memory calls below clamp negative figures
    // to 0 instead and keep the rest.
    if (inFlightBytes < 0 || !acceptableRate(networkBytesPerSecond)) return;
    handOverTelemetry(fileID, false, [&](PendingTelemetry& pending) {
        pending.put(fileID, &PendingTelemetry::File::network,
                    PendingTelemetry::Network{durableBytes, inFlightBytes, networkBytesPerSecond});
    });
}

void TransferLifecycleStore::recordBufferState(const std::string& fileID, std::int64_t bufferedBytes,
                                               std::int64_t bufferCapacity,
                                               const std::string& pipelinePhase) {
    handOverTelemetry(fileID, false, [&](PendingTelemetry& pending) {
        pending.put(fileID, &PendingTelemetry::File::buffer,
                    PendingTelemetry::Buffer{std::max<std::int64_t>(bufferedBytes, 0),
                                             std::max<std::int64_t>(bufferCapacity, 0), pipelinePhase});
    });
}

void TransferLifecycleStore::recordMemoryUsage(const std::string& fileID, std::int64_t streamTailBytes,
                                               std::int64_t reservedBytes, std::int64_t budgetBytes,
                                               std::int64_t peakReservedBytes) {
    handOverTelemetry(fileID, false, [&](PendingTelemetry& pending) {
        pending.put(fileID, &PendingTelemetry::File::memory,
                    PendingTelemetry::Memory{std::max<std::int64_t>(streamTailBytes, 0),
                                             std::max<std::int64_t>(reservedBytes, 0),
                                             std::max<std::int64_t>(budgetBytes, 0),
                                             std::max<std::int64_t>(peakReservedBytes, 0)});
    });
}

void TransferLifecycleStore::handOverDownloadStarted(const PendingTransfer& transfer) {
    // Taken now, because the rows may be written later and the throughput state has to begin when
    // the download did.
    const double at = secondsSince1970(wallNow());
    handOverTelemetry(transfer.file.id, false, [&](PendingTelemetry& pending) {
        // A new attempt: a telemetry failure of an earlier one is no longer news.
        telemetryFailures_.erase(transfer.file.id);
        pending.starts.push_back({transfer, at});
    });
}

// Writes regardless of the interval and of a scheduled write in progress. Failures of single files
// are not thrown from here; they are kept as usual.
void TransferLifecycleStore::flushTelemetry() {
    OperationLock lock(*this);
    writePendingTelemetryLocked();
}

// For callers that already have a transaction: the sample goes straight to the tables with the
// current time and bypasses the values held in memory.
void TransferLifecycleStore::addSpeedSample(Tx& tx, const std::string& fileID, double bytesPerSecond) {
    requireOwnTransaction(tx);
    addSpeedSampleLocked(fileID, bytesPerSecond, formatSqliteDateTime(wallNow()));
}

void TransferLifecycleStore::addSpeedSampleLocked(const std::string& fileID, double bytesPerSecond,
                                                  const std::string& at) {
    {
        // The row is selected from jobs, so if no job has this file as its current one, nothing is
        // inserted and no error arises. A single reading is its own average and peak, with a count
        // of 1.
        Statement sample = prepare(
            "INSERT INTO speed_samples(job_id,bucket_start,average_bps,peak_bps,sample_count) "
            "SELECT id,?2,?3,?3,1 FROM jobs WHERE current_file_id=?1 LIMIT 1;");
        sample.bindText(1, fileID).bindText(2, at).bindDouble(3, bytesPerSecond);
        sample.run();
    }
    Statement telemetry = prepare("UPDATE transfer_telemetry SET rolling_bps=?2,updated_at=?3 WHERE file_id=?1;");
    telemetry.bindText(1, fileID).bindDouble(2, bytesPerSecond).bindText(3, at);
    telemetry.run();
}

// Merges the value under telemetryMutex_ and, if the interval has passed, writes the batch on the
// calling thread; otherwise the flusher or a later call does it. telemetryMutex_ is released
// before the operation lock is taken, because the writing functions take them in the opposite
// order, operation lock first. Holding both here could deadlock.
void TransferLifecycleStore::handOverTelemetry(const std::string& fileID, bool checkpointCall,
                                               const std::function<void(PendingTelemetry&)>& merge) {
    // Refused before anything is merged, so a read-only store gathers no values that it could not
    // write.
    if (isReadOnly())
        throw StoreError::execute(std::string(kReadOnlyConnectionMessage));
    bool writeNow = false;
    {
        std::lock_guard lock(telemetryMutex_);
        if (!pendingTelemetry_) pendingTelemetry_ = std::make_shared<PendingTelemetry>();
        merge(*pendingTelemetry_);
        const auto now = std::chrono::steady_clock::now();
        // Were the interval one second and the last write at 10.0 s, calls at 10.2 and 10.9 s
        // would only merge and a call at 11.0 s would write. Claiming the write under the same
        // lock as the test keeps two callers from both passing it.
        if (!pendingTelemetry_->writing && now - pendingTelemetry_->lastWrite >= kTelemetryWriteInterval) {
            pendingTelemetry_->writing = true;
            writeNow = true;
        }
        // Started with the first value, so a store that records no telemetry has no extra thread.
        // The pending object already exists at this point, which the thread relies on. The mutex
        // keeps two callers from starting two threads.
        if (!telemetryFlusher_.joinable()) {
            telemetryFlusher_ = std::jthread([this](std::stop_token stop) { runTelemetryFlusher(std::move(stop)); });
        }
    }
    telemetryWake_.notify_all();
    if (writeNow) {
        // Clears the flag on every way out, exceptions included; if it stayed set, neither the
        // flusher nor a later hand-over would write on schedule again. It ends with this block,
        // before a kept failure is thrown below. The wake-up lets the flusher look at values that
        // arrived during the write.
        struct WritingDone {
            TransferLifecycleStore& store;
            ~WritingDone() {
                {
                    std::lock_guard lock(store.telemetryMutex_);
                    store.pendingTelemetry_->writing = false;
                }
                store.telemetryWake_.notify_all();
            }
        } done{*this};
        try {
            OperationLock lock(*this);
            writePendingTelemetryLocked();
        } catch (const StoreError& error) {
            // No connection to write with: the caller's file learns of it.
            std::lock_guard lock(telemetryMutex_);
            telemetryFailures_.insert_or_assign(fileID, error);
        }
    }
    if (!checkpointCall) return;
    if (auto failure = takeKeptTelemetryFailure(fileID)) throw std::move(*failure);
}

// Hands the failure out once and forgets it, so one failed write ends one attempt and not each one
// after it.
std::optional<StoreError> TransferLifecycleStore::takeKeptTelemetryFailure(const std::string& fileID) {
    std::lock_guard lock(telemetryMutex_);
    const auto kept = telemetryFailures_.find(fileID);
    if (kept == telemetryFailures_.end()) return std::nullopt;
    std::optional<StoreError> failure(std::move(kept->second));
    telemetryFailures_.erase(kept);
    return failure;
}

// Sleeps while there is nothing to write or another thread is writing, then until the interval
// since the last write is over, and then writes. Each wait is followed by a fresh look at the
// state, because a hand-over or checkpoint may have written in the meantime. On a stop request it
// ends without a last write, so values still pending need flushTelemetry.
void TransferLifecycleStore::runTelemetryFlusher(std::stop_token stop) {
    std::unique_lock lock(telemetryMutex_);
    while (!stop.stop_requested()) {
        PendingTelemetry& pending = *pendingTelemetry_;
        const auto empty = [&] { return pending.files.empty() && pending.starts.empty(); };
        if (empty() || pending.writing) {
            telemetryWake_.wait(lock, stop, [&] { return !empty() && !pending.writing; });
            continue;
        }
        const auto due = pending.lastWrite + kTelemetryWriteInterval;
        if (std::chrono::steady_clock::now() < due) {
            // The predicate stays false so that the notifications sent with each hand-over do not
            // end the wait early; only the due time or a stop request does.
            telemetryWake_.wait_until(lock, stop, due, [] { return false; });
            continue;
        }
        pending.writing = true;
        // Released for the write, so streams can go on handing over values while the database
        // works, and so the operation lock is not requested with this mutex held.
        lock.unlock();
        try {
            OperationLock operation(*this);
            writePendingTelemetryLocked();
        } catch (...) {
            // Without a connection there is nothing to write with; the store's next
            // operation reports that itself.
        }
        lock.lock();
        pending.writing = false;
    }
}

// The stop request also ends the flusher's waits, and join lets a write in progress finish. The
// caller must therefore hold neither telemetryMutex_ nor the operation lock, which the thread may
// need to get there. A later hand-over would start a new thread.
void TransferLifecycleStore::stopTelemetryFlusher() noexcept {
    if (!telemetryFlusher_.joinable()) return;
    telemetryFlusher_.request_stop();
    telemetryFlusher_.join();
}

void TransferLifecycleStore::writeHandedOverStartsLocked() {
    std::vector<PendingTelemetry::Start> starts;
    {
        std::lock_guard lock(telemetryMutex_);
        if (!pendingTelemetry_ || pendingTelemetry_->starts.empty()) return;
        // Taken out in one step, so each start is written by a single caller and new ones can be
        // handed over meanwhile. telemetryMutex_ is not held during the database work.
        starts.swap(pendingTelemetry_->starts);
    }
    std::map<std::string, StoreError> failures;
    auto writeAll = [&] {
        SQLiteStore& whole = store_detail::wholeStore(*this);
        for (const PendingTelemetry::Start& start : starts) {
            // Each start gets its own savepoint, so a failing one takes back only its own rows and
            // the others stand. Rolling back to a savepoint does not remove it, hence the release
            // on both paths.
            executeLocked("SAVEPOINT handed_over_start;");
            try {
                writeDownloadStartedRowsLocked(start.transfer);
                whole.updateThroughputStateLocked(false, start.at);
                whole.updateTrackThroughputStateLocked(false, start.transfer.mediaTrack, start.at);
            } catch (const StoreError& error) {
                // Kept for the file's transfer, as its telemetry's failures are.
                executeLocked("ROLLBACK TO handed_over_start;");
                failures.insert_or_assign(start.transfer.file.id, error);
            }
            executeLocked("RELEASE handed_over_start;");
        }
    };
    // Autocommit is on only outside a transaction. In that case one is opened, so the batch costs
    // a single commit; inside a caller's transaction the starts simply join it and commit or roll
    // back with it.
    if (sqlite3_get_autocommit(connection()) != 0) {
        try {
            runTransaction([&](Tx&) { writeAll(); });
        } catch (const StoreError& error) {
            // Nothing of the batch was stored, so the files whose savepoints had succeeded must
            // learn of it too.
            for (const PendingTelemetry::Start& start : starts) failures.insert_or_assign(start.transfer.file.id, error);
        }
    } else {
        writeAll();
    }
    if (failures.empty()) return;
    std::lock_guard lock(telemetryMutex_);
    for (auto& [fileID, error] : failures) telemetryFailures_.insert_or_assign(fileID, std::move(error));
}

void TransferLifecycleStore::writePendingTelemetryLocked() {
    // The starts came before any value of their files.
    writeHandedOverStartsLocked();
    std::map<std::string, PendingTelemetry::File> files;
    {
        std::lock_guard lock(telemetryMutex_);
        if (!pendingTelemetry_) return;
        // Set by checkpoint writes too, so a checkpoint also postpones the next scheduled write.
        // It is set even with no values pending.
        pendingTelemetry_->lastWrite = std::chrono::steady_clock::now();
        // From here the values exist only in this local map. Calls that come during the write fill
        // a fresh map, and a value that fails to be written is not put back.
        files.swap(pendingTelemetry_->files);
    }
    if (files.empty()) return;

    // Files in the order their first value came; each file's values in call order.
    std::vector<std::pair<const std::string*, const PendingTelemetry::File*>> order;
    order.reserve(files.size());
    for (const auto& [fileID, file] : files) order.emplace_back(&fileID, &file);
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.second->firstSequence < b.second->firstSequence; });

    auto writeFile = [&](const std::string& fileID, const PendingTelemetry::File& file) {
        // The slots are visited in a fixed order but have to run in call order, so each write is
        // first stored with its number. The closures refer to the file's slots and run before this
        // lambda returns.
        std::vector<std::pair<std::uint64_t, std::function<void()>>> writes;
        if (file.speed) {
            writes.emplace_back(file.speed->sequence, [&] {
                addSpeedSampleLocked(fileID, file.speed->value.rate, formatSqliteDateTime(file.speed->at));
            });
        }
        if (file.durableRate) {
            writes.emplace_back(file.durableRate->sequence, [&] {
                const auto& slot = *file.durableRate;
                const std::string at = formatSqliteDateTime(slot.at);
                Statement telemetry = prepare(
                    "UPDATE transfer_telemetry SET durable_write_bps=?2,durable_write_sample_at=?3,updated_at=?3 "
                    "WHERE file_id=?1;");
                telemetry.bindText(1, fileID).bindDouble(2, slot.value.rate).bindText(3, at);
                telemetry.run();
                store_detail::wholeStore(*this).recordPerformanceSampleLocked(
                    fileID, std::nullopt, slot.value.rate, std::nullopt, std::nullopt, slot.at);
            });
        }
        if (file.network) {
            writes.emplace_back(file.network->sequence, [&] {
                const auto& slot = *file.network;
                const std::string at = formatSqliteDateTime(slot.at);
                // This kind creates the telemetry row when it is missing; the other kinds only
                // update it and change nothing there without one. The rate goes to both
                // rolling_bps and network_bps, and a retry count already stored is left alone.
                Statement telemetry = prepare(
                    "INSERT INTO transfer_telemetry(file_id,durable_bytes,inflight_bytes,last_byte_at,rolling_bps,"
                    "network_bps,network_sample_at,retry_count,updated_at) VALUES(?1,?2,?3,?4,?5,?5,?4,0,?4) "
                    "ON CONFLICT(file_id) DO UPDATE SET durable_bytes=excluded.durable_bytes,"
                    "inflight_bytes=excluded.inflight_bytes,last_byte_at=excluded.last_byte_at,"
                    "rolling_bps=excluded.rolling_bps,network_bps=excluded.network_bps,"
                    "network_sample_at=excluded.network_sample_at,updated_at=excluded.updated_at;");
                telemetry.bindText(1, fileID)
                    .bindInt(2, slot.value.durableBytes)
                    .bindInt(3, slot.value.inFlightBytes)
                    .bindText(4, at)
                    .bindDouble(5, slot.value.rate);
                telemetry.run();
                store_detail::wholeStore(*this).recordPerformanceSampleLocked(
                    fileID, slot.value.rate, std::nullopt, std::nullopt, std::nullopt, slot.at);
            });
        }
        if (file.buffer) {
            writes.emplace_back(file.buffer->sequence, [&] {
                const auto& slot = *file.buffer;
                Statement telemetry = prepare(
                    "UPDATE transfer_telemetry SET buffer_bytes=?2,buffer_capacity=?3,pipeline_phase=?4,updated_at=?5 "
                    "WHERE file_id=?1;");
                telemetry.bindText(1, fileID)
                    .bindInt(2, slot.value.bytes)
                    .bindInt(3, slot.value.capacity)
                    .bindText(4, slot.value.phase)
                    .bindText(5, formatSqliteDateTime(slot.at));
                telemetry.run();
                store_detail::wholeStore(*this).recordPerformanceSampleLocked(
                    fileID, std::nullopt, std::nullopt, slot.value.phase, std::nullopt, slot.at);
            });
        }
        if (file.memory) {
            writes.emplace_back(file.memory->sequence, [&] {
                const auto& slot = *file.memory;
                Statement telemetry = prepare(
                    "UPDATE transfer_telemetry SET stream_tail_bytes=?2,ram_reserved_bytes=?3,ram_budget_bytes=?4,"
                    "ram_peak_reserved_bytes=?5,updated_at=?6 WHERE file_id=?1;");
                telemetry.bindText(1, fileID)
                    .bindInt(2, slot.value.streamTail)
                    .bindInt(3, slot.value.reserved)
                    .bindInt(4, slot.value.budget)
                    .bindInt(5, slot.value.peak)
                    .bindText(6, formatSqliteDateTime(slot.at));
                telemetry.run();
            });
        }
        // Decides which kind has the last word on rolling_bps. With a network value numbered 5 and
        // a speed numbered 7, the speed is written second and its rate remains.
        std::sort(writes.begin(), writes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& write : writes) write.second();
    };

    std::map<std::string, StoreError> failures;
    auto writeAll = [&] {
        for (const auto& [fileID, file] : order) {
            // Works like the savepoint around each start: one file's failure undoes all of that
            // file's values in this batch, including those already written, but none of another
            // file's.
            executeLocked("SAVEPOINT telemetry;");
            try {
                writeFile(*fileID, *file);
            } catch (const StoreError& error) {
                // This file's values cannot be written (no files row, for example): they are
                // dropped, and the failure waits for the file's transfer.
                executeLocked("ROLLBACK TO telemetry;");
                failures.insert_or_assign(*fileID, error);
            }
            executeLocked("RELEASE telemetry;");
        }
    };
    // A checkpoint calls this with its transaction open, so the values share its single commit.
    // The flusher, flushTelemetry and a hand-over that writes arrive without one and get a
    // transaction for the batch.
    if (sqlite3_get_autocommit(connection()) != 0) {
        try {
            runTransaction([&](Tx&) { writeAll(); });
        } catch (const StoreError& error) {
            // The whole batch was lost (the commit failed, for example): every file hears of it.
            for (const auto& [fileID, file] : order) failures.insert_or_assign(*fileID, error);
        }
    } else {
        writeAll();
    }
    if (failures.empty()) return;
    std::lock_guard lock(telemetryMutex_);
    // A newer failure replaces an unreported one of the same file, so at most one per file is
    // kept. takeKeptTelemetryFailure later delivers it to a checkpoint call.
    for (auto& [fileID, error] : failures) telemetryFailures_.insert_or_assign(fileID, std::move(error));
}

void TransferLifecycleStore::recordTransferEvent(const std::string& fileID, const std::string& event,
                                                 std::int64_t bytes,
                                                 const std::optional<std::string>& reason) {
    OperationLock lock(*this);
    // Starts handed over before this call get their rows first, so the event does not reach the
    // database ahead of the start it follows. Pending telemetry values are left for their own
    // schedule.
    writeHandedOverStartsLocked();
    insertTransferEventLocked(fileID, {event, bytes, reason});
}

// Opens no transaction of its own: from a chunk record the row commits together with the
// checkpoint it describes, while from recordTransferEvent it stands alone. Events are filed under
// one fixed job ID and told apart by file. A missing reason is passed on as an empty optional.
void TransferLifecycleStore::insertTransferEventLocked(const std::string& fileID, const TransferEventRow& event) {
    Statement statement(connection(), "INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,reason) "
                                      "VALUES(?1,?2,?3,datetime('now'),?4,?5);");
    statement.bindText(1, kTransferEventJobID)
        .bindText(2, fileID)
        .bindText(3, event.event)
        .bindInt(4, event.bytes)
        .bindText(5, event.reason);
    statement.run();
}

}  // namespace vandrel
