#pragma once
// Opening the segments of a streamed file and keeping their common progress.
//
// A file's remainder streams as one or two segments, each one long download of a byte
// range. The segments open at the same time, one thread each; their progress goes into
// one `MultiStreamProgressState`, which adds up what all segments received, relates it to
// the offset already durable on disk and keeps a received-bytes rate re-sampled at most
// every 0.25 s.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "model/TransferContracts.h"
#include "support/Cancel.h"
#include "support/Clock.h"

namespace vandrel {

struct MultiStreamProgressSnapshot {
    std::int64_t received = 0;       // sum over all segments
    std::int64_t durableOffset = 0;
    std::int64_t inFlight = 0;       // received but not yet durable, never negative
    double bytesPerSecond = 0;

    bool operator==(const MultiStreamProgressSnapshot&) const = default;
};

// Shared by the segments' progress reports and the disk writer. Callable from any thread.
class MultiStreamProgressState {
public:
    static constexpr Duration kRateSampleInterval = std::chrono::milliseconds(250);

    // `requestOffset` and the first durable offset: where this streaming attempt started.
    // The rate starts at 0 and is first computed 0.25 s or more after construction (on the
    // clock's monotonic time).
    MultiStreamProgressState(std::int64_t requestOffset, std::int64_t durableOffset,
                             std::shared_ptr<Clock> clock = Clock::system());

    // Stores max(bytes, 0) as the segment's received count (reports are cumulative; a late
    // smaller one lowers it until the next) and returns the snapshot.
    MultiStreamProgressSnapshot recordReceived(int segmentIndex, std::int64_t bytes);
    // durableOffset = max(durableOffset, offset). Only the disk writer calls it.
    void raiseDurableOffset(std::int64_t offset);

    std::int64_t requestOffset() const noexcept { return requestOffset_; }
    std::int64_t durableOffset() const;
    double latestBytesPerSecond() const;
    std::int64_t receivedBy(int segmentIndex) const;

private:
    const std::int64_t requestOffset_;
    const std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::int64_t durableOffset_;
    std::map<int, std::int64_t> receivedByWorker_;
    Duration rateSampleAt_;
    std::int64_t rateSampleBytes_ = 0;
    double latestBytesPerSecond_ = 0;
};

// One segment: [startOffset, startOffset + length) of the file.
struct StreamSegment {
    int index = 0;
    std::int64_t startOffset = 0;
    std::int64_t length = 0;

    bool operator==(const StreamSegment&) const = default;
};

// The progress callback of one segment: records the count in the progress state, then
// the network telemetry in the journal (whose failure is ignored). Never throws. The
// journal must outlive every download that holds the callback.
StreamingRangeTransport::Progress makeSegmentProgress(int segmentIndex, std::shared_ptr<MultiStreamProgressState> state,
                                                      TransferJournal& journal, const RemoteFileIdentity& identity);

// The stream segment worker: opens one segment through the transport with its progress
// callback and returns (segment index, source). Errors of the opening pass unchanged.
std::pair<int, StreamingRangeSource> runStreamSegmentWorker(StreamingRangeTransport& transport,
                                                            const RemoteFileIdentity& identity,
                                                            const StreamSegment& segment, std::int64_t blockSize,
                                                            std::int64_t pipeCapacity, TransferJournal& journal,
                                                            std::shared_ptr<MultiStreamProgressState> progress,
                                                            const CancelToken& cancel);

// Opens every segment at once, one thread each, and returns the sources in segment order.
// The first failure (in order of completion) cancels the other openings, drops the sources
// already opened (which cancels their downloads and returns their leases) and is thrown.
std::vector<StreamingRangeSource> openStreamSegments(StreamingRangeTransport& transport,
                                                     const RemoteFileIdentity& identity,
                                                     const std::vector<StreamSegment>& segments, std::int64_t blockSize,
                                                     std::int64_t pipeCapacity, TransferJournal& journal,
                                                     std::shared_ptr<MultiStreamProgressState> progress,
                                                     const CancelToken& cancel);

}  // namespace vandrel
