#pragma once
// The disk writer of a streamed download: drains the validated sources in file order,
// writes their blocks into the partial file, and at every 64 MiB boundary of the file and
// at its end synchronizes the file, checks the destination and only then records the
// range as a durable checkpoint (with its telemetry). It shares the volume with verifiers
// through the writer grant, which it gives back at the first checkpoint after 256 MiB or
// more were written under it, stops at a checkpoint when a pause was requested, and on any
// failure cuts the partial file back to what is durable, records why, and rethrows.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/TransferContracts.h"
#include "platform/FileOps.h"
#include "support/Cancel.h"
#include "support/Clock.h"
#include "support/StreamingMemory.h"
#include "transfer/StreamSegmentWorker.h"

namespace vandrel {

class TransferControl;
class VolumeIOScheduler;

inline constexpr std::int64_t kStreamCheckpointBytes = 67'108'864;        // 64 MiB
inline constexpr std::int64_t kStreamGrantHandBackAbove = 268'435'455;    // hand back at 256 MiB or more
inline constexpr std::int64_t kStreamChunkIndexUnit = 1'048'576;          // 1 MiB
inline constexpr std::int64_t kStreamReportedBudgetBytes = 1'073'741'824;  // 1 GiB

// Words under which the streaming path reports its work.
namespace streaming_names {
inline constexpr const char* kChunkCompletedEvent = "chunk_completed";
inline constexpr const char* kSingleStreamReason = "streaming_pipeline";
inline constexpr const char* kDualStreamReason = "dual_prefetch_pipeline";
inline constexpr const char* kSingleStreamPhase = "network_buffer_and_disk_writer";
inline constexpr const char* kDualStreamPhase = "dual_network_prefetch_and_disk_writer";
inline constexpr const char* kStagedPhase = "download_staged";
inline constexpr const char* kPausedErrorText = "pausedSafely";
}  // namespace streaming_names

// The partial file as the writer uses it. Every call writes, flushes or cuts completely or
// throws (FileSystemError for the POSIX implementation).
class PartialFileHandle {
public:
    virtual ~PartialFileHandle() = default;
    virtual void writeAt(std::int64_t offset, const char* data, std::size_t size) = 0;
    virtual void synchronize() = 0;  // to stable storage
    virtual void truncate(std::int64_t size) = 0;
    // A hint that written bytes may go to the disk now, so that the next synchronize has
    // less to wait for; it promises nothing and never fails.
    virtual void startWriteback(std::int64_t offset, std::int64_t length) {
        (void)offset;
        (void)length;
    }
};

// Starts the kernel's writeback of a written range of `fd` without waiting for it
// (sync_file_range); errors are ignored: the next fsync reports them.
void startFileWriteback(int fd, std::int64_t offset, std::int64_t length) noexcept;

// A partial file opened through the platform layer (not owned, never closed here).
class PosixPartialFileHandle final : public PartialFileHandle {
public:
    explicit PosixPartialFileHandle(platform::PosixFile& file) : file_(file) {}
    void writeAt(std::int64_t offset, const char* data, std::size_t size) override { file_.writeAll(offset, data, size); }
    void synchronize() override { file_.synchronize(); }
    void truncate(std::int64_t size) override { file_.truncate(size); }
    void startWriteback(std::int64_t offset, std::int64_t length) override {
        startFileWriteback(file_.descriptor(), offset, length);
    }

private:
    platform::PosixFile& file_;
};

// Called with the bytes still to be written; throws when the destination cannot take them.
using DestinationCheck = std::function<void(std::int64_t bytesStillToWrite)>;

// The range transfer engine's fields that the streaming path reads.
struct StreamingEngineContext {
    TransferJournal* journal = nullptr;           // required
    TransferControl* control = nullptr;           // pause control of the track
    VolumeIOScheduler* diskScheduler = nullptr;   // with volumeUUID: the writer grant
    std::optional<std::string> volumeUUID;
    std::int64_t networkPrefetchWorkers = 1;      // 2: the remainder streams as two segments
    std::shared_ptr<Clock> clock;                 // monotonic time of rates; default: system clock
    std::shared_ptr<StreamingRAMBudget> budget;   // memory telemetry, opening turn; default: shared
    std::function<std::int64_t()> physicalMemory; // sizes the pipes; default: this machine's memory
    CancelToken cancel;                           // the transfer's cancellation
};

struct StreamingDiskWriterInput {
    RemoteFileIdentity identity;
    PartialFileHandle* file = nullptr;
    std::string partialPath;
    std::int64_t startOffset = 0;
    DestinationCheck destinationCheck;
    std::vector<StreamingRangeSource> sources;  // validated, in file order
    int segmentCount = 1;
    std::shared_ptr<MultiStreamProgressState> progress;
    Duration lastCheckpointTime{};  // the clock read right after the sources were validated
};

// Runs the writer to the end of the file; returns the file's size. Throws the failure
// after the partial file has been cut back and the failure recorded (see the header).
std::int64_t runStreamingDiskWriter(const StreamingEngineContext& context, StreamingDiskWriterInput input);

// The description recorded with a failure: "pausedSafely" for the pause, else the range
// transfer engine's stable failure text (describeTransferFailure).
std::string streamingFailureText(const std::exception_ptr& error);

}  // namespace vandrel
