#pragma once
// The streaming remainder: downloads the rest of one file, from its durable offset to its
// end, as one or two long streams into bounded pipes that the disk writer drains
// (StreamingDiskWriter.h). With two segments the second one's download runs ahead into its
// own pipe while the first is written, so the disk never waits for a new request.
#include <cstdint>
#include <string>
#include <vector>

#include "model/TransferContracts.h"
#include "transfer/StreamSegmentWorker.h"
#include "transfer/StreamingDiskWriter.h"

namespace vandrel {

// Block size and total in-memory buffer of one streamed file, chosen by the file's total
// size (not the remainder) and the machine's physical memory:
//   size < 128 MiB                 1 MiB blocks, 128 MiB
//   128 MiB <= size < 2 GiB        4 MiB blocks, 256 MiB
//   size >= 2 GiB, memory < 16 GiB 8 MiB blocks, 256 MiB
//   size >= 2 GiB, memory >= 16 GiB 8 MiB blocks, 512 MiB
struct StreamingSizing {
    std::int64_t blockSize = 0;
    std::int64_t pipeCapacity = 0;

    bool operator==(const StreamingSizing&) const = default;
};
StreamingSizing streamingSizing(std::int64_t fileSize, std::int64_t physicalMemory);

// The machine's physical memory in bytes.
std::int64_t physicalMemoryBytes();

inline constexpr std::int64_t kMinimumPerSourcePipeCapacity = 134'217'728;  // 128 MiB
inline constexpr std::int64_t kTwoSegmentMinimumRemainder = 16'777'216;     // 16 MiB

// One segment, or two when two network workers are configured and at least 16 MiB remain
// (the first half rounded down to a multiple of 8 MiB). Each source's pipe gets
// max(pipe capacity / segment count, 128 MiB); with more than two workers (no caller
// configures that) one segment gets pipe capacity / workers, at least 128 MiB.
struct StreamSegmentPlan {
    std::vector<StreamSegment> segments;
    std::int64_t perSourcePipeCapacity = 0;

    bool operator==(const StreamSegmentPlan&) const = default;
};
StreamSegmentPlan planStreamSegments(std::int64_t startOffset, std::int64_t fileSize,
                                     std::int64_t networkPrefetchWorkers, std::int64_t pipeCapacity);

// Streams [startOffset, identity.size) of the file into the partial file and returns the
// final offset (the file's size). Before any source opens: a pause requested or in effect
// throws TransferControlError::pausedSafely (nothing recorded, file untouched); then the
// destination check with the remaining bytes; then the first range is recorded as
// "downloading". The segments open together (a multi-segment transfer takes the memory
// budget's opening turn first, so that it never holds part of its leases while another
// such transfer holds the rest); a failure to open cancels the others and is thrown. Every
// source is checked against the expected identity (TransferEngineError::remoteMetadataMismatch)
// and the sources' entity tags must agree (TransferEngineError::rangeETagMismatch); either
// failure cancels every source. Then the disk writer runs.
std::int64_t streamRemainder(const StreamingEngineContext& context, const RemoteFileIdentity& identity,
                             StreamingRangeTransport& transport, PartialFileHandle& file,
                             const std::string& partialPath, std::int64_t startOffset,
                             const DestinationCheck& destinationCheck);

}  // namespace vandrel
