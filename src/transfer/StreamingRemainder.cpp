/*
 * Streams the rest of a file from startOffset to its end. streamRemainder sizes blocks and pipes,
 * plans one or two segments, opens them, checks that every source serves the expected file and
 * then hands them to the disk writer. The order limits what a failure leaves behind: a pause or a
 * full destination stops it before the journal is touched, and a wrong source before any byte is
 * written. Until the hand-over this code cancels the sources; afterwards the writer does.
 */
#include "transfer/StreamingRemainder.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>

#include "transfer/TransferControl.h"

namespace vandrel {

namespace {
constexpr std::int64_t kMiB = 1'048'576;
constexpr std::int64_t kLargeFileSize = 134'217'728;        // 128 MiB
constexpr std::int64_t kHugeFileSize = 2'147'483'648;       // 2 GiB
constexpr std::int64_t kLargeMemory = 17'179'869'184;       // 16 GiB
constexpr std::int64_t kSegmentRounding = 8'388'608;        // 8 MiB
}  // namespace

// The limits are exclusive, so a file of exactly 128 MiB already gets 4 MiB and 256 MiB. Memory
// matters only from 2 GiB upwards.
StreamingSizing streamingSizing(std::int64_t fileSize, std::int64_t physicalMemory) {
    if (fileSize < kLargeFileSize) return {1 * kMiB, 128 * kMiB};
    if (fileSize < kHugeFileSize) return {4 * kMiB, 256 * kMiB};
    if (physicalMemory < kLargeMemory) return {8 * kMiB, 256 * kMiB};
    return {8 * kMiB, 512 * kMiB};
}

// Returns 0 when the system can't tell, which streamingSizing treats as less than 16 GiB and so
// picks the smaller pipe.
std::int64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::int64_t>(pages) * static_cast<std::int64_t>(pageSize);
}

StreamSegmentPlan planStreamSegments(std::int64_t startOffset, std::int64_t fileSize,
                                     std::int64_t networkPrefetchWorkers, std::int64_t pipeCapacity) {
    const std::int64_t remaining = fileSize - startOffset;
    StreamSegmentPlan plan;
    std::int64_t divisor = 1;
    if (networkPrefetchWorkers == 2 && remaining >= kTwoSegmentMinimumRemainder) {
        // The first segment gets 8 MiB for each full kTwoSegmentMinimumRemainder that is left, and
        // the second takes everything else. If the threshold fits five times, the first is 40 MiB
        // long and the second starts right behind it.
        const std::int64_t first = (remaining / kTwoSegmentMinimumRemainder) * kSegmentRounding;
        plan.segments = {{0, startOffset, first}, {1, startOffset + first, remaining - first}};
        divisor = 2;
    } else {
        plan.segments = {{0, startOffset, remaining}};
        // With more than two workers there is still one segment, but its pipe is a share: 256 MiB
        // and 4 workers give 64 MiB, unless the minimum is higher. Zero or negative counts leave
        // the divisor at 1.
        if (networkPrefetchWorkers > 2) divisor = networkPrefetchWorkers;
    }
    plan.perSourcePipeCapacity = std::max(pipeCapacity / divisor, kMinimumPerSourcePipeCapacity);
    return plan;
}

std::int64_t streamRemainder(const StreamingEngineContext& context, const RemoteFileIdentity& identity,
                             StreamingRangeTransport& transport, PartialFileHandle& file,
                             const std::string& partialPath, std::int64_t startOffset,
                             const DestinationCheck& destinationCheck) {
    if (!context.journal) throw std::invalid_argument("streamRemainder: no journal");
    TransferJournal& journal = *context.journal;
    std::shared_ptr<Clock> clock = context.clock ? context.clock : Clock::system();

    // 1-2. Sizes and the progress state.
    const std::int64_t size = identity.size;
    const std::int64_t memory = context.physicalMemory ? context.physicalMemory() : physicalMemoryBytes();
    const StreamingSizing sizing = streamingSizing(size, memory);
    const std::int64_t remaining = size - startOffset;
    // Request and durable offset start out equal, so nothing is in flight until the first report.
    auto progress = std::make_shared<MultiStreamProgressState>(startOffset, startOffset, clock);

    // 3. Pause before anything is touched.
    if (context.control && (context.control->pauseRequested() || context.control->paused())) {
        throw TransferControlError::pausedSafely();
    }
    // 4. Room for the rest.
    if (destinationCheck) destinationCheck(remaining);
    // 5. The first range is announced as in progress.
    journal.recordChunk(identity, partialPath, startOffset / kStreamChunkIndexUnit, startOffset,
                        std::min(remaining, kStreamCheckpointBytes), TransferState::downloading, 0, std::nullopt);

    // 6-7. Plan and open the segments.
    const StreamSegmentPlan plan = planStreamSegments(startOffset, size, context.networkPrefetchWorkers, sizing.pipeCapacity);
    const int segmentCount = static_cast<int>(plan.segments.size());
    std::vector<StreamingRangeSource> sources;
    {
        // Taken only when two segments are to be opened. It is scoped to this block, so it isn't
        // held while the disk writer runs.
        StreamingRAMBudget::OpeningTurn turn;
        if (segmentCount > 1) {
            auto budget = context.budget ? context.budget : StreamingRAMBudget::shared();
            turn = budget->takeOpeningTurn(context.cancel);
        }
        sources = openStreamSegments(transport, identity, plan.segments, sizing.blockSize, plan.perSourcePipeCapacity,
                                     journal, progress, context.cancel);
    }

    // Needed for the checks below, where the downloads are already running. A failed opening
    // doesn't need it, as openStreamSegments drops its own sources.
    auto cancelAll = [&] {
        for (auto& source : sources) {
            if (source.cancel) source.cancel();
        }
    };

    // 8. Every source must describe the expected file, and their entity tags must agree.
    for (const auto& source : sources) {
        if (auto difference = checkRemoteIdentity(identity, source.identity)) {
            cancelAll();
            throw TransferEngineError::remoteMetadataMismatch(difference->field, difference->expected,
                                                              difference->actual, source.identity);
        }
    }
    // A set, so equal tags collapse into one. Sources without a tag are left out: "a" and none
    // pass, "a" and "b" are two different versions of the file and must not be joined.
    std::set<std::string> etags;
    for (const auto& source : sources) {
        if (source.etag) etags.insert(*source.etag);
    }
    if (etags.size() >= 2) {
        cancelAll();
        throw TransferEngineError::rangeETagMismatch(std::vector<std::string>(etags.begin(), etags.end()));
    }

    // 9. The disk writer.
    StreamingDiskWriterInput input;
    input.identity = identity;
    input.file = &file;
    input.partialPath = partialPath;
    input.startOffset = startOffset;
    input.destinationCheck = destinationCheck;
    // From here the list is empty and cancelAll has no effect, so checks that rely on it belong
    // above.
    input.sources = std::move(sources);
    input.segmentCount = segmentCount;
    input.progress = progress;
    // Read only now, so the first speed sample doesn't include the time spent opening the
    // segments.
    input.lastCheckpointTime = clock->monotonicNow();
    return runStreamingDiskWriter(context, std::move(input));
}

}  // namespace vandrel
