/*
 * Keeps chunk rows, events and a log of calls in memory, so that a test can run the engine and
 * then read back what it recorded. recordChunk stores into a map where a later row replaces an
 * earlier one with the same key, while a separate history keeps both; the durable offset and the
 * checkpoint identity are worked out from the map on each request. Every journal operation runs
 * the hook before it takes the lock or changes anything, so a hook that throws leaves the state as
 * it was. The seeding and reading methods skip the hook, and readers get copies made under the
 * lock.
 */
#pragma once
// Journals for driving the range transfer engine without a database.
//
// InMemoryTransferJournal implements only what every journal must: the durable offset, the
// checkpoint identity, the reset, the chunk rows and the events (relocation and telemetry
// keep the interface's defaults, which do nothing). FullInMemoryJournal adds relocation and
// records the telemetry. Both can fail any call on request, through `beforeCall`.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "model/TransferContracts.h"

namespace vandrel::test {

// File and index identify a row, while the partial path is an ordinary field that relocation may
// rewrite. The members are filled by position in recordChunk and seedCheckpoint, so their order
// must not change without changing both.
struct JournalChunkRow {
    std::string fileID;
    std::string partialPath;
    std::int64_t index = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    TransferState state = TransferState::queued;
    std::int64_t retries = 0;
    std::optional<std::string> lastError;
    std::string rev;
    std::string contentHash;
    std::int64_t size = 0;
};

struct JournalEvent {
    std::string fileID;
    std::string event;
    std::int64_t bytes = 0;
    std::optional<std::string> reason;

    // Lets tests compare whole events and vectors of events, including whether a reason is
    // present.
    bool operator==(const JournalEvent&) const = default;
};

class InMemoryTransferJournal : public TransferJournal {
public:
    // Called at the start of every operation with its name ("durableOffset", "recordChunk",
    // ...) and, for recordChunk, the row about to be written; may throw to fail the call.
    std::function<void(const std::string& operation, const JournalChunkRow* row)> beforeCall;

    // The highest offset among the queued rows of this file and path, or 0 if there are none. With
    // queued rows at 100 and 300 and a verifying row at 400, the result is 300.
    std::int64_t durableOffset(const std::string& fileID, const std::string& partialPath) override {
        hook("durableOffset", nullptr);
        std::lock_guard lock(mutex_);
        std::int64_t best = 0;
        for (const auto& [key, row] : rows_) {
            if (row.fileID == fileID && row.partialPath == partialPath && row.state == TransferState::queued)
                best = std::max(best, row.offset);
        }
        return best;
    }

    // Takes the identity from the row with the highest index that has a revision, whatever its
    // state. Of rows 2 and 5, row 5 decides. Only id, revision, size and hash are filled in.
    std::optional<RemoteFileIdentity> checkpointIdentity(const std::string& fileID,
                                                         const std::string& partialPath) override {
        hook("checkpointIdentity", nullptr);
        std::lock_guard lock(mutex_);
        // Points into the map, so it may be used only while the lock is held. The identity is
        // copied out before the function returns.
        const JournalChunkRow* newest = nullptr;
        for (const auto& [key, row] : rows_) {
            if (row.fileID == fileID && row.partialPath == partialPath && !row.rev.empty() &&
                (!newest || row.index > newest->index))
                newest = &row;
        }
        if (!newest) return std::nullopt;
        RemoteFileIdentity identity;
        identity.id = fileID;
        identity.rev = newest->rev;
        identity.size = newest->size;
        identity.contentHash = newest->contentHash;
        return identity;
    }

    void resetCheckpoint(const std::string& fileID, const std::string& partialPath) override {
        hook("resetCheckpoint", nullptr);
        std::lock_guard lock(mutex_);
        // Both file and path must match, so rows of the same file under another partial path
        // survive. The history and the events are not touched.
        std::erase_if(rows_, [&](const auto& item) {
            return item.second.fileID == fileID && item.second.partialPath == partialPath;
        });
        calls_.push_back("resetCheckpoint");
    }

    void recordChunk(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                     std::int64_t offset, std::int64_t length, TransferState state, std::int64_t retries,
                     const std::optional<std::string>& lastError) override {
        JournalChunkRow row{file.id, partialPath, chunkIndex, offset,        length, state,
                            retries, lastError,   file.rev,   file.contentHash, file.size};
        // The hook sees the finished row before it is stored. If it throws, the row reaches
        // neither the map, the history nor the call log.
        hook("recordChunk", &row);
        std::lock_guard lock(mutex_);
        // The key leaves out the partial path, so the same file and index overwrite the earlier
        // row even when the path differs.
        rows_[{file.id, chunkIndex}] = row;
        history_.push_back(row);
        calls_.push_back("recordChunk " + std::string(rawValue(state)));
    }

    void recordTransferEvent(const std::string& fileID, const std::string& event, std::int64_t bytes,
                             const std::optional<std::string>& reason) override {
        hook("recordTransferEvent", nullptr);
        std::lock_guard lock(mutex_);
        events_.push_back({fileID, event, bytes, reason});
        calls_.push_back("event " + event);
    }

    // ---- Set-up and inspection.
    // A durable checkpoint as an earlier transfer of `file` would have left it.
    void seedCheckpoint(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t durableOffset,
                        std::int64_t chunkIndex = 0) {
        // Neither the hook, the history nor the call log sees a seeded row, so these hold only
        // what was done through the journal interface.
        std::lock_guard lock(mutex_);
        // The durable offset serves as both offset and length, as if one chunk had covered the
        // file from its start. The state must be queued, or durableOffset() would pass the row
        // over.
        rows_[{file.id, chunkIndex}] = JournalChunkRow{file.id, partialPath, chunkIndex, durableOffset, durableOffset,
                                                       TransferState::queued, 0, std::nullopt, file.rev,
                                                       file.contentHash, file.size};
    }
    std::vector<JournalChunkRow> rows() const {
        std::lock_guard lock(mutex_);
        std::vector<JournalChunkRow> out;
        // Map order gives the rows sorted by file and then by chunk index, not in the order they
        // were written.
        for (const auto& [key, row] : rows_) out.push_back(row);
        return out;
    }
    std::optional<JournalChunkRow> row(const std::string& fileID, std::int64_t index) const {
        std::lock_guard lock(mutex_);
        auto it = rows_.find({fileID, index});
        if (it == rows_.end()) return std::nullopt;
        return it->second;
    }
    // Every recordChunk in call order.
    std::vector<JournalChunkRow> chunkHistory() const {
        std::lock_guard lock(mutex_);
        return history_;
    }
    std::vector<JournalEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<JournalEvent> events(const std::string& name) const {
        std::lock_guard lock(mutex_);
        std::vector<JournalEvent> out;
        for (const auto& e : events_) {
            if (e.event == name) out.push_back(e);
        }
        return out;
    }
    // "recordChunk queued", "event chunk_completed", "resetCheckpoint", ... in call order.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

protected:
    void hook(const std::string& operation, const JournalChunkRow* row) {
        // Runs without the lock, so a callback may call rows() or events() without deadlocking on
        // the non-recursive mutex. The test for an empty function is needed because calling one
        // throws.
        if (beforeCall) beforeCall(operation, row);
    }

    // Mutable so that the const readers can lock it. FullInMemoryJournal uses the same mutex for
    // its telemetry.
    mutable std::mutex mutex_;
    std::map<std::tuple<std::string, std::int64_t>, JournalChunkRow> rows_;
    std::vector<JournalChunkRow> history_;
    std::vector<JournalEvent> events_;
    std::vector<std::string> calls_;
};

class FullInMemoryJournal : public InMemoryTransferJournal {
public:
    // Values are kept in call order without the file they belong to, so samples from several files
    // would be mixed.
    struct Telemetry {
        std::vector<double> speedSamples;
        std::vector<double> durableWriteRates;
        std::vector<std::tuple<std::int64_t, std::int64_t, double>> networkProgress;  // durable, in flight, rate
    };

    void relocateCheckpoint(const std::string& fileID, const std::string& fromPath, const std::string& toPath) override {
        hook("relocateCheckpoint", nullptr);
        std::lock_guard lock(mutex_);
        for (auto& [key, row] : rows_) {
            // Changing the path in place is sound because the map key does not contain it. The
            // history keeps the old path.
            if (row.fileID == fileID && row.partialPath == fromPath) row.partialPath = toPath;
        }
        // Logged even when no row matched, so the entry proves the call and not that anything
        // moved.
        calls_.push_back("relocateCheckpoint");
    }
    // Telemetry is left out of the call log, so a test can compare calls() exactly, however often
    // rates are reported.
    void recordSpeedSample(const std::string&, double bytesPerSecond) override {
        hook("recordSpeedSample", nullptr);
        std::lock_guard lock(mutex_);
        telemetry_.speedSamples.push_back(bytesPerSecond);
    }
    void recordDurableWriteRate(const std::string&, double bytesPerSecond) override {
        hook("recordDurableWriteRate", nullptr);
        std::lock_guard lock(mutex_);
        telemetry_.durableWriteRates.push_back(bytesPerSecond);
    }
    void recordNetworkProgress(const std::string&, std::int64_t durableBytes, std::int64_t inFlightBytes,
                               double networkBytesPerSecond) override {
        hook("recordNetworkProgress", nullptr);
        std::lock_guard lock(mutex_);
        telemetry_.networkProgress.emplace_back(durableBytes, inFlightBytes, networkBytesPerSecond);
    }

    Telemetry telemetry() const {
        std::lock_guard lock(mutex_);
        return telemetry_;
    }

private:
    Telemetry telemetry_;
};

}  // namespace vandrel::test
