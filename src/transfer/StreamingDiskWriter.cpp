/*
 * Moves blocks from the sources' pipes into the partial file and turns them into checkpoints, all
 * on the calling thread. Writer::run drains one source after another, handleBlock cuts each block
 * at checkpoint boundaries, and checkpoint makes the bytes durable before the journal hears of
 * them. Every error handled along the way goes to fail, which cuts the file back and throws
 * WriterStopped; run unwraps it for the caller. Two offsets drive this: writeOffset_ is how far
 * bytes were written, durableOffset_ how far a failure may keep them.
 */
#include "transfer/StreamingDiskWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "cloud/HttpSession.h"
#include "transfer/RangeTransferEngine.h"
#include "transfer/TransferControl.h"
#include "transfer/VolumeIOScheduler.h"

namespace vandrel {

// The length check matters: sync_file_range takes a length of 0 as everything up to the end of the
// file. The call gives no durability, so synchronize is still needed before a checkpoint.
void startFileWriteback(int fd, std::int64_t offset, std::int64_t length) noexcept {
    if (fd >= 0 && length > 0) {
        (void)::sync_file_range(fd, static_cast<__off64_t>(offset), static_cast<__off64_t>(length), SYNC_FILE_RANGE_WRITE);
    }
}

// An exception_ptr can't be inspected directly, so it is rethrown to pick the text by type. The
// pointer must not be null.
std::string streamingFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransferControlError&) {
        return streaming_names::kPausedErrorText;
    } catch (...) {
        return describeTransferFailure(error);  // the same words as the ranged path's rows
    }
}

// ---- The writer ---------------------------------------------------------------------------

namespace {

// Thrown (internally) once the failure procedure has decided what the caller gets.
struct WriterStopped {
    // A separate type, so run can tell a failure already dealt with from one that still needs the
    // procedure. Code that calls fail must not sit inside a try block whose catch-all calls fail
    // again, or the cut and the journal entry would happen twice.
    std::exception_ptr error;
};

// Serves one run only. It has no lock of its own, so its offsets and grant flag belong to the
// thread that calls run.
class Writer {
public:
    // The journal is dereferenced here and must not be null. All offsets begin at startOffset, so
    // bytes before it count as durable and a failure before the first checkpoint cuts the file
    // back to there.
    Writer(const StreamingEngineContext& context, StreamingDiskWriterInput input)
        : context_(context),
          in_(std::move(input)),
          journal_(*context.journal),
          clock_(context.clock ? context.clock : Clock::system()),
          budget_(context.budget ? context.budget : StreamingRAMBudget::shared()),
          size_(in_.identity.size),
          dual_(in_.segmentCount >= 2),
          writeOffset_(in_.startOffset),
          durableOffset_(in_.startOffset),
          lastCheckpointOffset_(in_.startOffset),
          lastCheckpointTime_(in_.lastCheckpointTime) {}

    std::int64_t run() {
        try {
            // The sources are drained strictly in turn. While the first is being written, the
            // second one's data waits in its pipe, so the partial file grows without gaps and one
            // offset describes it.
            for (auto& source : in_.sources) {
                while (true) {
                    std::optional<ByteBlock> block;
                    try {
                        block = source.pipe->next(context_.cancel);
                    } catch (...) {
                        fail(std::current_exception(), durableOffset_);
                    }
                    if (!block) break;
                    handleBlock(*block);
                }
                try {
                    // An empty pipe doesn't settle the outcome: the download may still report an
                    // error here, and that counts as a failure even when all bytes arrived.
                    if (source.waitForCompletion) source.waitForCompletion();
                } catch (...) {
                    fail(std::current_exception(), durableOffset_);
                }
            }
            return finish();
        } catch (WriterStopped& stopped) {
            std::rethrow_exception(stopped.error);
        }
    }

private:
    bool usesGrant() const { return context_.diskScheduler && context_.volumeUUID; }

    void checkCancelled() {
        if (context_.cancel.isCancelled()) fail(std::make_exception_ptr(CancelledError()), durableOffset_);
    }

    Duration now() const { return clock_->monotonicNow(); }

    // Keeps measured times above zero, because they end up as divisors when the rates are
    // computed.
    static Duration atLeastOneNanosecond(Duration d) { return std::max(d, Duration(1)); }

    // Runs once per block, before the grant is requested, so the fill level given to the scheduler
    // is current. Journal errors are swallowed here since these figures are telemetry; checkpoint
    // errors are not.
    void recordBufferAndMemory() {
        std::int64_t queued = 0, capacity = 0, tails = 0;
        for (const auto& source : in_.sources) {
            BoundedDataPipeCounters counters = source.pipe->counters();
            queued += counters.queuedBytes;
            capacity += counters.maximumBytes;
        }
        queuedTotal_ = queued;
        capacityTotal_ = capacity;
        try {
            journal_.recordBufferState(in_.identity.id, queued, capacity,
                                       dual_ ? streaming_names::kDualStreamPhase : streaming_names::kSingleStreamPhase);
        } catch (...) {
        }
        StreamingRAMUsage usage = budget_->usage();
        for (const auto& source : in_.sources) {
            if (source.streamTailBytes) tails += source.streamTailBytes();
        }
        try {
            journal_.recordMemoryUsage(in_.identity.id, tails, usage.reservedBytes, kStreamReportedBudgetBytes,
                                       usage.peakReservedBytes);
        } catch (...) {
        }
    }

    void handleBlock(const ByteBlock& block) {
        checkCancelled();
        recordBufferAndMemory();
        const std::int64_t length = static_cast<std::int64_t>(block.size());
        std::int64_t position = 0;
        while (position < length) {
            // Tested for every piece rather than once per block, because a checkpoint in the
            // middle of a block may have given the grant back.
            if (usesGrant() && !holdsGrant_) {
                checkCancelled();
                const double fill =
                    capacityTotal_ > 0 ? static_cast<double>(queuedTotal_) / static_cast<double>(capacityTotal_) : 0.0;
                context_.diskScheduler->acquire(*context_.volumeUUID, VolumeIOOperation::writer, fill);
                if (context_.cancel.isCancelled()) {
                    // Released by hand because holdsGrant_ is not set yet, and fail gives back
                    // only a grant that the flag shows.
                    context_.diskScheduler->release(*context_.volumeUUID);
                    fail(std::make_exception_ptr(CancelledError()), durableOffset_);
                }
                holdsGrant_ = true;
            }
            // A piece never crosses a 64 MiB boundary or the end of the file. With writeOffset_ at
            // 60 MiB and an 8 MiB block, 4 MiB are written, the checkpoint at 64 MiB runs, and the
            // other 4 MiB follow.
            const std::int64_t piece =
                std::min({kStreamCheckpointBytes - writeOffset_ % kStreamCheckpointBytes, size_ - writeOffset_,
                          length - position});
            if (piece <= 0) break;  // bytes beyond the file's size are never written
            const Duration started = now();
            try {
                in_.file->writeAt(writeOffset_, block.data() + position, static_cast<std::size_t>(piece));
            } catch (...) {
                fail(std::current_exception(), durableOffset_);
            }
            writeTime_ += atLeastOneNanosecond(now() - started);
            // Let the disk work on these bytes while the next ones arrive, so the checkpoint's
            // synchronize finds little left to do.
            in_.file->startWriteback(writeOffset_, piece);
            writeOffset_ += piece;
            bytesUnderGrant_ += piece;
            position += piece;
            if (writeOffset_ % kStreamCheckpointBytes == 0 || writeOffset_ == size_) checkpoint(writeOffset_);
        }
    }

    void checkpoint(std::int64_t newOffset) {
        // 1-2: durable on disk, destination still fine (a failure keeps the previous checkpoint).
        const Duration syncStarted = now();
        try {
            // Must succeed before anything is recorded, otherwise the journal could promise bytes
            // that a crash would lose. Until the destination check has passed as well, a failure
            // falls back to the old durableOffset_.
            in_.file->synchronize();
        } catch (...) {
            fail(std::current_exception(), durableOffset_);
        }
        writeTime_ += atLeastOneNanosecond(now() - syncStarted);
        try {
            if (in_.destinationCheck) in_.destinationCheck(size_ - newOffset);
        } catch (...) {
            fail(std::current_exception(), durableOffset_);
        }
        // 3: from here on the new offset counts as durable.
        in_.progress->raiseDurableOffset(newOffset);
        const std::int64_t rangeLength = newOffset - lastCheckpointOffset_;
        try {
            // The index is that of the range's start in 1 MiB units. A download resumed at 70 MiB
            // has its first checkpoint at 128 MiB, recorded with index 70 and a length of 58 MiB.
            journal_.recordCheckpoint(in_.identity, in_.partialPath, lastCheckpointOffset_ / kStreamChunkIndexUnit,
                                      newOffset, rangeLength, streaming_names::kChunkCompletedEvent,
                                      std::string(dual_ ? streaming_names::kDualStreamReason
                                                        : streaming_names::kSingleStreamReason));
            const Duration checkpointAt = now();
            // Two different rates follow. This one uses all time since the last checkpoint,
            // including waits for the network; the other uses only writing and synchronizing. For
            // 64 MiB in 2 s, of which 0.5 s went to the disk, they are 32 and 128 MiB/s.
            const double seconds = static_cast<double>(atLeastOneNanosecond(checkpointAt - lastCheckpointTime_).count()) / 1e9;
            journal_.recordSpeedSample(in_.identity.id, static_cast<double>(rangeLength) / seconds);
            const double writeSeconds = static_cast<double>(atLeastOneNanosecond(writeTime_).count()) / 1e9;
            journal_.recordDurableWriteRate(in_.identity.id, static_cast<double>(rangeLength) / writeSeconds);
            lastCheckpointTime_ = now();
            // Placed after the checkpoint was recorded, so a pause loses none of the bytes just
            // made durable.
            if (context_.control) context_.control->stopIfPauseRequested();
            if (newOffset < size_) {
                journal_.recordChunk(in_.identity, in_.partialPath, newOffset / kStreamChunkIndexUnit, newOffset,
                                     std::min(size_ - newOffset, kStreamCheckpointBytes), TransferState::downloading, 0,
                                     std::nullopt);
            }
        } catch (...) {
            // Keeps newOffset explicitly, since durableOffset_ still has the old value here
            // although the bytes are already on disk.
            fail(std::current_exception(), newOffset);
        }
        // 11: hand the grant back after 256 MiB or more, so a waiting verifier gets a turn.
        if (bytesUnderGrant_ > kStreamGrantHandBackAbove) {
            // Counting from a 64 MiB boundary, the fourth checkpoint brings the count to
            // 268,435,456, one above the limit, and the grant goes back. The next piece has to
            // acquire it again.
            bytesUnderGrant_ = 0;
            if (holdsGrant_) {
                context_.diskScheduler->release(*context_.volumeUUID);
                holdsGrant_ = false;
            }
        }
        // These two move together, so the next range starts exactly where the durable part ends.
        lastCheckpointOffset_ = newOffset;
        durableOffset_ = newOffset;
        writeTime_ = Duration::zero();
    }

    std::int64_t finish() {
        if (holdsGrant_) {
            context_.diskScheduler->release(*context_.volumeUUID);
            holdsGrant_ = false;
        }
        std::int64_t capacity = 0;
        for (const auto& source : in_.sources) capacity += source.pipe->maximumBytes();
        try {
            journal_.recordBufferState(in_.identity.id, 0, capacity, streaming_names::kStagedPhase);
        } catch (...) {
        }
        StreamingRAMUsage usage = budget_->usage();
        try {
            journal_.recordMemoryUsage(in_.identity.id, 0, usage.reservedBytes, kStreamReportedBudgetBytes,
                                       usage.peakReservedBytes);
        } catch (...) {
        }
        // Catches sources that ended early without an error. If a 100 MiB file started at 0 gets
        // only 90 MiB, the last checkpoint was at 64 MiB and the file is cut back to that.
        if (writeOffset_ == size_ && durableOffset_ == size_) return size_;
        fail(std::make_exception_ptr(UrlError(urlerror::dataLengthExceedsMaximum)), durableOffset_);
    }

    // The failure procedure: every source cancelled, the grant given back, the partial file
    // cut back to `keep` and synchronized, the failure recorded; then the error is thrown.
    [[noreturn]] void fail(std::exception_ptr error, std::int64_t keep) {
        // The downloads are stopped first, so they don't go on fetching data while the file is
        // being cut.
        for (auto& source : in_.sources) {
            if (source.cancel) source.cancel();
        }
        if (holdsGrant_ && usesGrant()) {
            context_.diskScheduler->release(*context_.volumeUUID);
            holdsGrant_ = false;
        }
        try {
            in_.file->truncate(keep);
            in_.file->synchronize();
        } catch (...) {
            // An error from the cut replaces the original one, because the file's length is then
            // unknown and no resume offset can be recorded.
            throw WriterStopped{std::current_exception()};  // the journal is not told
        }
        bool paused = false;
        try {
            std::rethrow_exception(error);
        } catch (const TransferControlError&) {
            paused = true;
        } catch (...) {
        }
        try {
            journal_.recordChunk(in_.identity, in_.partialPath, keep / kStreamChunkIndexUnit, keep,
                                 std::min(size_ - keep, kStreamCheckpointBytes),
                                 paused ? TransferState::paused : TransferState::retry_backoff, paused ? 0 : 1,
                                 streamingFailureText(error));
        } catch (...) {
            throw WriterStopped{std::current_exception()};
        }
        // The caller gets the original error object, so its type still tells a pause from other
        // failures. If the journal entry above fails, that error is thrown instead.
        throw WriterStopped{error};
    }

    // Held by reference, so the context must outlive the writer.
    const StreamingEngineContext& context_;
    StreamingDiskWriterInput in_;
    TransferJournal& journal_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<StreamingRAMBudget> budget_;
    const std::int64_t size_;
    const bool dual_;

    // durableOffset_ never exceeds writeOffset_; the bytes between them are written but not yet
    // covered by a checkpoint.
    std::int64_t writeOffset_;
    std::int64_t durableOffset_;
    std::int64_t lastCheckpointOffset_;
    Duration lastCheckpointTime_;
    // Time spent writing and synchronizing since the last checkpoint, reset by each one.
    Duration writeTime_{0};
    std::int64_t bytesUnderGrant_ = 0;
    bool holdsGrant_ = false;
    std::int64_t queuedTotal_ = 0;
    std::int64_t capacityTotal_ = 0;
};

}  // namespace

std::int64_t runStreamingDiskWriter(const StreamingEngineContext& context, StreamingDiskWriterInput input) {
    Writer writer(context, std::move(input));
    return writer.run();
}

}  // namespace vandrel
