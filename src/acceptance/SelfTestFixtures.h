#pragma once
// The doubles the built-in self-test drives the real transfer engine with: a cloud source
// that serves one file from memory, a transfer journal that keeps its checkpoints in
// memory, and a destination disk that goes away at a chosen check. Each double is
// thread-safe (one mutex per double), so its counters and maps never change concurrently
// even when the engine reads with several workers.
//
// Failures happen only as configured: the transport throws UrlError(networkConnectionLost)
// on its chosen call, the journal UrlError(cannotWriteToFile) once after
// failNextDurableCheckpoint was set, the gate TransferEngineError::diskUnavailable on its
// chosen check. A failing call or check is counted; later ones succeed again.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/TransferContracts.h"
#include "transfer/RangeTransferEngine.h"

namespace vandrel {

// Serves `bytes` as the file `identity`, whatever identity the caller asks for: a
// transport made with another revision presents a changed file. Every payload carries the
// entity tag "fixture-r1". A range beyond the buffer's end is cut at the end.
class FixtureTransport final : public virtual RangeTransport {
public:
    static constexpr std::string_view kETag = "fixture-r1";

    FixtureTransport(Bytes bytes, RemoteFileIdentity identity, std::optional<std::int64_t> failOnCall = std::nullopt);

    RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                            const CancelToken& cancel) override;

    std::int64_t calls() const;

private:
    const Bytes bytes_;
    const RemoteFileIdentity identity_;
    const std::optional<std::int64_t> failOnCall_;  // counting from 1
    mutable std::mutex mutex_;
    std::int64_t calls_ = 0;
};

// Checkpoints keyed by the file id alone (the partial path is ignored). A chunk in the
// state queued is a durable checkpoint and moves the file's offset; every chunk records
// its identity and appends "<chunk index>:<offset>:<state>" to the events; a transfer
// event appends "<event>:<bytes>". Relocation and telemetry do nothing.
class FixtureJournal final : public TransferJournal {
public:
    std::int64_t durableOffset(const std::string& fileID, const std::string& partialPath) override;
    std::optional<RemoteFileIdentity> checkpointIdentity(const std::string& fileID,
                                                         const std::string& partialPath) override;
    void resetCheckpoint(const std::string& fileID, const std::string& partialPath) override;
    // With failNextDurableCheckpoint set, a queued chunk clears the flag and throws after
    // recording the identity, leaving offsets and events as they were.
    void recordChunk(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                     std::int64_t offset, std::int64_t length, TransferState state, std::int64_t retries,
                     const std::optional<std::string>& lastError) override;
    void recordTransferEvent(const std::string& fileID, const std::string& event, std::int64_t bytes,
                             const std::optional<std::string>& reason) override;

    void setFailNextDurableCheckpoint(bool fail);
    bool failNextDurableCheckpoint() const;
    std::vector<std::string> events() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::map<std::string, std::int64_t> offsets_;
    std::map<std::string, RemoteFileIdentity> identities_;
    bool failNextDurableCheckpoint_ = false;
};

// A destination disk that goes away at check number `failOnCheck` (counting from 1).
class FixtureDestinationGate {
public:
    explicit FixtureDestinationGate(std::optional<std::int64_t> failOnCheck = std::nullopt)
        : failOnCheck_(failOnCheck) {}

    void check();
    std::int64_t checks() const;

private:
    const std::optional<std::int64_t> failOnCheck_;
    mutable std::mutex mutex_;
    std::int64_t checks_ = 0;
};

// The two destination checks handed to the engine: one that always passes, and one that
// asks `gate` (which must outlive the returned check).
DestinationCheck passingDestinationCheck();
DestinationCheck gatedDestinationCheck(FixtureDestinationGate& gate);

// Sets every byte of `bytes` to 0x52 ("R").
void fillFixtureBytes(Bytes& bytes);

// Removes the file or folder (with its contents) at `path`; every error is ignored.
void removeTemporaryItem(const std::filesystem::path& path) noexcept;

}  // namespace vandrel
