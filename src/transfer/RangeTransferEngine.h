#pragma once
// Downloads one cloud file into a partial file on an archive disk so that an interruption
// at any moment loses at most the bytes after the last durable checkpoint.
//
// One engine is built for each attempt at one file. `transfer` first reconciles the
// partial file with the journal's checkpoints (resume at the durable offset, cut off a
// longer file, restart a shorter one, resume a partial left behind under an old folder
// name, set aside one of another revision), then fills the rest of the file range by range
// (fetch, check, write, fsync, checkpoint) or, where the streaming pipeline supplies it,
// as a stream, and finally either hands the complete partial file back for deferred
// verification or verifies it at once (size, content hash, playability probe of a video)
// and moves it to its final name without ever replacing an existing file.
//
// Durable before recorded: a new partial file's folder is synchronised when it is created,
// a range's bytes are synchronised before its checkpoint row is written (the finishing step
// synchronises only a file that changed after that); a failure cuts the partial file back
// to a recorded offset and synchronises it before the failure is recorded. The partial
// file's handle is closed on every way out.
//
// Calls block the calling thread; the engine holds no lock while it waits, and one engine
// serves one transfer at a time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/TransferContracts.h"
#include "platform/FileOps.h"
#include "support/Cancel.h"
#include "support/Clock.h"
#include "transfer/VolumeIOScheduler.h"

namespace vandrel {

class GlobalBandwidthLimiter;
class TransferControl;

// Asked with the number of bytes that still have to be written; throws when the
// destination cannot take them.
using DestinationCheck = std::function<void(std::int64_t bytesStillToWrite)>;
// Returns when the file is playable or not probed; throws TransferEngineError::ffprobeFailed
// when it does not play (and may throw other errors).
using PlayabilityProbeFunction = std::function<void(const std::filesystem::path& file)>;

// Events the engine records through TransferJournal::recordTransferEvent.
namespace transfer_event {
inline constexpr const char* kPartialCheckpointRelocated = "partial_checkpoint_relocated";
inline constexpr const char* kRevisionConflictQuarantined = "revision_conflict_quarantined";
inline constexpr const char* kPartialTailTruncated = "partial_tail_truncated";
inline constexpr const char* kPartialCheckpointRestarted = "partial_checkpoint_restarted";
inline constexpr const char* kChunkCompleted = "chunk_completed";
inline constexpr const char* kDownloadStagedForVerification = "download_staged_for_verification";
inline constexpr const char* kDiskHashVerified = "disk_hash_verified";
inline constexpr const char* kSourceUnplayable = "source_unplayable";
// Reasons of the two verification events; the unplayable reason is followed by ffprobe's output.
inline constexpr const char* kDiskHashVerifiedReason = "post_download_disk_hash";
inline constexpr const char* kSourceUnplayablePrefix = "Dropbox content_hash совпал; видео не открывается: ";
}  // namespace transfer_event

// Chunk rows are keyed by a range's start offset in whole MiB.
inline constexpr std::int64_t kChunkIndexUnit = 1'048'576;
// Under a bandwidth limit no range is larger than this.
inline constexpr std::int64_t kLimitedRangeBytes = 1'048'576;
// The archive engine's range size.
inline constexpr std::int64_t kArchiveNetworkChunkSize = 67'108'864;

class RangeTransferEngine {
public:
    // The engine's parts, fixed at construction. Transport and journal are required; the
    // others may be absent. Every object given must outlive the engine.
    struct Parts {
        std::int64_t networkChunkSize = kArchiveNetworkChunkSize;  // largest range requested at once
        RangeTransport* transport = nullptr;
        TransferJournal* journal = nullptr;
        TransferControl* control = nullptr;                 // absent: the transfer never pauses itself
        GlobalBandwidthLimiter* bandwidthLimiter = nullptr;  // absent: no pacing
        VolumeIOScheduler* diskScheduler = nullptr;          // disk turns only with a volumeUUID as well
        std::optional<std::string> volumeUUID;
        int networkPrefetchWorkers = 1;  // 1 or 2 streams for the streaming path

        // Cancellation, time and the playability probe:
        CancelToken cancel;                  // checked before every range and while hashing
        std::shared_ptr<Clock> clock;        // monotonic time for the rates; default: system clock
        PlayabilityProbeFunction playabilityProbe;  // default: probePlayability with default settings
    };

    explicit RangeTransferEngine(Parts parts);
    virtual ~RangeTransferEngine() = default;
    RangeTransferEngine(const RangeTransferEngine&) = delete;
    RangeTransferEngine& operator=(const RangeTransferEngine&) = delete;

    // Downloads `file` into `partialURL` and returns the partial file's path when
    // `deferVerification` is set (the file waits for deferred verification), or the final
    // path after the file was verified and moved there.
    //
    // `searchFolder` is the destination folder: a partial left behind under an old folder
    // name is looked for below it, and the partial and final paths must lie below it —
    // folders between it and the partial file are created without following symbolic
    // links. Without it the two paths must still be absolute with no "." or ".."
    // component. A path that breaks these rules fails with FileSystemError (EXDEV or
    // EINVAL) before anything is done.
    //
    // Errors: TransferEngineError, TransferControlError::pausedSafely, the journal's and
    // the source's errors, FileSystemError, UrlError, CancelledError — all unchanged.
    std::filesystem::path transfer(const RemoteFileIdentity& file, const std::filesystem::path& partialURL,
                                   const std::filesystem::path& finalURL,
                                   const std::optional<std::filesystem::path>& searchFolder, bool deferVerification,
                                   const DestinationCheck& destinationCheck);

    const Parts& parts() const { return parts_; }

protected:
    // Fills the rest of the file from `resumeOffset` as one or two long streams and returns
    // the final offset. Taken instead of the ranged chunk loop when the transport also
    // offers StreamingRangeTransport, no bandwidth limit is set and bytes are missing.
    virtual std::int64_t streamRemainder(const RemoteFileIdentity& file, StreamingRangeTransport& transport,
                                         platform::PosixFile& partial, const std::filesystem::path& partialURL,
                                         std::int64_t resumeOffset, const DestinationCheck& destinationCheck);
    // Waits for this transfer's turn on the destination volume (only with both a scheduler
    // and a volume UUID; otherwise returns at once). Throws CancelledError when the transfer
    // is cancelled before it asks, and when it was cancelled while waiting: the grant is
    // then given back first. On a normal return the caller holds the grant and releases it
    // after its disk operation on every path.
    virtual void acquireVolumeIO(VolumeIOOperation operation, std::optional<double> bufferFill);
    void releaseVolumeIO();
    bool hasVolumeTurns() const { return parts_.diskScheduler != nullptr && parts_.volumeUUID.has_value(); }

private:
    struct Paths {
        std::filesystem::path partial;
        std::filesystem::path final;
    };

    Paths startTransfer(const RemoteFileIdentity& file, Paths paths,
                        const std::optional<std::filesystem::path>& searchFolder,
                        const DestinationCheck& destinationCheck, platform::PosixFile& handle,
                        std::int64_t& resumeOffset);
    std::int64_t runChunkLoop(const RemoteFileIdentity& file, platform::PosixFile& handle,
                              const std::filesystem::path& partialURL, std::int64_t offset,
                              const DestinationCheck& destinationCheck);
    std::filesystem::path finish(const RemoteFileIdentity& file, platform::PosixFile& handle, const Paths& paths,
                                 std::int64_t finalOffset, bool deferVerification,
                                 const DestinationCheck& destinationCheck);
    bool pauseHolds() const;
    std::int64_t nowNanoseconds() const;

    Parts parts_;
};

// The stable text stored as a failed range's last error: the error's kind and payload.
std::string describeTransferFailure(const std::exception_ptr& error);

}  // namespace vandrel
