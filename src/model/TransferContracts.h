#pragma once
// What the range transfer engine shares with its sources, its journal and its callers:
// the identity of a cloud file revision, the result of a ranged read, the source and
// journal interfaces, the file handed to the engine and the file waiting for deferred
// verification, the engine's error, and the remote identity check.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/DestinationIdentity.h"
#include "model/MediaTrack.h"
#include "model/TransferState.h"
#include "support/Cancel.h"
#include "support/Codec.h"
#include "support/StreamingMemory.h"
#include "support/Time.h"

namespace vandrel {

// One revision of a cloud file as the transfer path carries it.
struct RemoteFileIdentity {
    std::string id;           // the cloud's file identifier
    std::string rev;          // the cloud's revision
    std::int64_t size = 0;    // bytes
    std::string contentHash;  // 64 lower-case hex characters
    std::string path;         // display path in the cloud
    std::optional<std::string> namespaceID;  // absent for the user's own namespace

    // All six fields; namespaceID absent in both or present and equal in both.
    bool operator==(const RemoteFileIdentity&) const = default;
};

// The result of one ranged read.
struct RangePayload {
    Bytes data;
    std::optional<std::string> etag;
    RemoteFileIdentity identity;  // as the source described the file in this response
};

// One file handed to the engine, with the destination snapshot of its job.
struct PendingTransfer {
    std::string jobID;
    std::string projectID;
    std::string projectName;
    std::string sourceLabel;
    RemoteFileIdentity file;
    std::string relativePath;
    DestinationIdentity destination;
    MediaTrack mediaTrack = MediaTrack::video;
    std::string destinationProfileID;
};

// A row of a job's file page: the file's position in its job and the transfer.
struct QueuedPendingTransfer {
    std::int64_t queueOrder = 0;
    PendingTransfer transfer;
};

// A file downloaded completely into its partial file, waiting for the deferred
// verification that hashes it and moves it to its final path.
struct StagedTransfer {
    PendingTransfer transfer;  // with the identity that was actually downloaded
    std::filesystem::path partialURL;  // beside the final path (partialFileURL)
    std::filesystem::path finalURL;
    SystemTime stagedAt;
    std::int64_t verificationAttempts = 0;
};

// ---------------------------------------------------------------------------------
// Sources. The engine holds one source chosen at run time and asks with dynamic_cast
// whether it also offers progress reporting or streaming. The richer interfaces inherit
// RangeTransport virtually so one class can offer all of them; a source class derives from
// RangeTransport virtually as well.

class RangeTransport {
public:
    virtual ~RangeTransport() = default;
    // The bytes [offset, offset + length) of `file`, the response's entity tag and the
    // identity the source reports. Any exception is the failure of the range.
    virtual RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                                    const CancelToken& cancel) = 0;
};

class ProgressReportingRangeTransport : public virtual RangeTransport {
public:
    // Called with the number of bytes of the range received so far.
    using Progress = std::function<void(std::int64_t)>;

    using RangeTransport::fetchRange;
    // The same read, reporting progress while the response arrives. The engine prefers
    // it whenever its source offers it.
    virtual RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                                    const Progress& progress, const CancelToken& cancel) = 0;
};

// One open streaming download of a byte range: the identity and entity tag its response
// confirmed, and the bounded pipe into which its blocks arrive in file order. Copies share
// one download; when the last copy goes without waitForCompletion having returned, the
// download is cancelled and its memory lease returned.
struct StreamingRangeSource {
    RemoteFileIdentity identity;  // as the source reported it
    std::optional<std::string> etag;
    std::shared_ptr<BoundedDataPipe> pipe;
    std::shared_ptr<AdaptiveBufferController> bufferController;
    // Bytes received but still held back below one block. Callable from any thread.
    std::function<std::int64_t()> streamTailBytes;
    // Returns when the download has ended and released its resources; throws the failure
    // that ended it.
    std::function<void()> waitForCompletion;
    // Stops the download; repeating it is harmless.
    std::function<void()> cancel;
};

// A source that can also stream one long byte range into a bounded pipe while the engine
// writes the earlier blocks. Offering it (dynamic_cast) decides between the streaming path
// and the ranged chunk loop.
class StreamingRangeTransport : public virtual RangeTransport {
public:
    // Called with the bytes of the range received so far; never throws.
    using Progress = std::function<void(std::int64_t)>;

    // Opens [offset, offset + length) of `file`: blocks of `blockSize` bytes arrive in a pipe
    // of `pipeCapacity` bytes (leased from the streaming memory budget). Returns once the
    // response has been validated and the pipe is filling. `cancel` abandons the opening.
    virtual StreamingRangeSource openStream(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                                            std::int64_t pipeCapacity, std::int64_t blockSize, const Progress& progress,
                                            const CancelToken& cancel) = 0;
};

// ---------------------------------------------------------------------------------
// The journal through which the engine records the checkpoints, events and telemetry of
// one file's download. Files are named by RemoteFileIdentity::id, partial files by their
// path. Every operation may throw the implementing journal's error. Relocation and the
// five telemetry operations default to doing nothing.
class TransferJournal {
public:
    virtual ~TransferJournal() = default;

    // The largest offset among the file's chunks in state "queued" at that path (0 when
    // none): every byte below it is synchronised into the partial file.
    virtual std::int64_t durableOffset(const std::string& fileID, const std::string& partialPath) = 0;
    // The identity (id, rev, size, contentHash) recorded with the newest checkpoint that
    // carries a revision, or nullopt.
    virtual std::optional<RemoteFileIdentity> checkpointIdentity(const std::string& fileID,
                                                                 const std::string& partialPath) = 0;
    // Moves the file's checkpoints from one partial path to another; equal paths change nothing.
    virtual void relocateCheckpoint(const std::string& fileID, const std::string& fromPath, const std::string& toPath);
    // Forgets the file's checkpoints at that path: its durable offset becomes 0.
    virtual void resetCheckpoint(const std::string& fileID, const std::string& partialPath) = 0;
    // One row per (file id, chunk index), created or replaced, with the file's revision,
    // content hash and size.
    virtual void recordChunk(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                             std::int64_t offset, std::int64_t length, TransferState state, std::int64_t retries,
                             const std::optional<std::string>& lastError) = 0;
    virtual void recordTransferEvent(const std::string& fileID, const std::string& event, std::int64_t bytes,
                                     const std::optional<std::string>& reason) = 0;
    // A durable checkpoint with its event: recordChunk in state "queued" (no retries, no
    // error), then recordTransferEvent(event, offset, reason). By default the two calls; a
    // journal may write both at once (the event never without its checkpoint).
    virtual void recordCheckpoint(const RemoteFileIdentity& file, const std::string& partialPath,
                                  std::int64_t chunkIndex, std::int64_t offset, std::int64_t length,
                                  const std::string& event, const std::optional<std::string>& reason);
    // A partial file was just created: its folder entry must be on the disk before any
    // checkpoint or staging that names the file is, and `makeDurable` puts it there (it
    // may throw the file system's error). By default it runs at once; a journal that
    // holds its checkpoints back may run it later, before it writes any of them.
    virtual void partialCreated(const std::function<void()>& makeDurable) { makeDurable(); }

    // Telemetry (best effort).
    virtual void recordSpeedSample(const std::string& fileID, double bytesPerSecond);
    virtual void recordDurableWriteRate(const std::string& fileID, double bytesPerSecond);
    virtual void recordNetworkProgress(const std::string& fileID, std::int64_t durableBytes, std::int64_t inFlightBytes,
                                       double networkBytesPerSecond);
    virtual void recordBufferState(const std::string& fileID, std::int64_t bufferedBytes, std::int64_t bufferCapacity,
                                   const std::string& pipelinePhase);
    virtual void recordMemoryUsage(const std::string& fileID, std::int64_t streamTailBytes, std::int64_t reservedBytes,
                                   std::int64_t budgetBytes, std::int64_t peakReservedBytes);
};

// ---------------------------------------------------------------------------------
// The engine's own failures. what() is the text shown to the user.
class TransferEngineError : public std::exception {
public:
    enum class Kind {
        remoteMetadataMismatch,
        rangeETagMismatch,
        insufficientSpace,
        ambiguousPartialRecovery,
        existingFinalConflict,
        ffprobeFailed,
        identityChanged,
        diskUnavailable,
        hashMismatch,
        invalidPartial,
    };

    static TransferEngineError remoteMetadataMismatch(std::string field, std::string expected, std::string actual,
                                                      RemoteFileIdentity remote);
    static TransferEngineError rangeETagMismatch(std::vector<std::string> etags);
    // Both amounts are shown by the byte-count formatter (file style).
    static TransferEngineError insufficientSpace(std::int64_t available, std::int64_t required);
    static TransferEngineError ambiguousPartialRecovery(std::vector<std::string> paths);
    static TransferEngineError existingFinalConflict(std::string path);
    static TransferEngineError ffprobeFailed(std::string output);
    static TransferEngineError identityChanged();
    static TransferEngineError diskUnavailable();
    static TransferEngineError hashMismatch();
    static TransferEngineError invalidPartial();

    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const noexcept { return text_; }

    // Payloads (empty or 0 for the cases that do not carry them).
    const std::string& field() const noexcept { return field_; }
    const std::string& expected() const noexcept { return expected_; }
    const std::string& actual() const noexcept { return actual_; }
    const std::optional<RemoteFileIdentity>& remote() const noexcept { return remote_; }
    const std::vector<std::string>& items() const noexcept { return items_; }  // etags or paths
    const std::string& detail() const noexcept { return detail_; }             // path or probe output
    std::int64_t available() const noexcept { return available_; }
    std::int64_t required() const noexcept { return required_; }

private:
    TransferEngineError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string field_, expected_, actual_;
    std::optional<RemoteFileIdentity> remote_;
    std::vector<std::string> items_;
    std::string detail_;
    std::int64_t available_ = 0;
    std::int64_t required_ = 0;
    std::string text_;
};

// The first difference found by the remote identity check.
struct RemoteIdentityMismatch {
    std::string field;  // "id файла", "rev", "размер" or "отпечаток"
    std::string expected;
    std::string actual;

    bool operator==(const RemoteIdentityMismatch&) const = default;
};

// Whether the bytes a source delivers belong to the expected file. An empty text or a
// size of 0 in `reported` means the source did not tell that value; path and
// namespaceID are never compared. nullopt when they match.
std::optional<RemoteIdentityMismatch> checkRemoteIdentity(const RemoteFileIdentity& expected,
                                                          const RemoteFileIdentity& reported);
// Throws TransferEngineError::remoteMetadataMismatch (with remote = reported) on a difference.
void requireRemoteIdentityMatch(const RemoteFileIdentity& expected, const RemoteFileIdentity& reported);

}  // namespace vandrel
