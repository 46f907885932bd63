/*
 * Turns a list of byte ranges into open download sources and adds up what they receive.
 * openStreamSegments starts a thread per segment. Each thread goes through runStreamSegmentWorker,
 * which attaches a callback from makeSegmentProgress before the transport opens the stream. Those
 * callbacks meet in one MultiStreamProgressState, whose mutex guards the counts, the durable
 * offset and the rate, and pass its snapshot on to the journal. The caller gets either a source
 * for every segment or one exception, never a partial set.
 */
#include "transfer/StreamSegmentWorker.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stop_token>
#include <thread>

namespace vandrel {

// ---- Progress state -----------------------------------------------------------------------

MultiStreamProgressState::MultiStreamProgressState(std::int64_t requestOffset, std::int64_t durableOffset,
                                                   std::shared_ptr<Clock> clock)
    : requestOffset_(requestOffset),
      clock_(clock ? std::move(clock) : Clock::system()),
      durableOffset_(durableOffset),
      rateSampleAt_(clock_->monotonicNow()) {}

// Replaces the segment's count instead of adding to it, because reports are cumulative: 5 and then
// 8 from segment 0 make 8, not 13. The total is summed afresh from the map under the lock, so it
// matches the snapshot's other fields.
MultiStreamProgressSnapshot MultiStreamProgressState::recordReceived(int segmentIndex, std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    receivedByWorker_[segmentIndex] = std::max<std::int64_t>(bytes, 0);
    std::int64_t received = 0;
    for (const auto& [index, count] : receivedByWorker_) received += count;
    const Duration now = clock_->monotonicNow();
    const Duration elapsed = now - rateSampleAt_;
    // The rate covers the time since the last sample, not since the start. If 10 MiB more arrived
    // in 0.5 s, it becomes 20 MiB/s; earlier calls return the old rate. A total lowered by a late
    // report yields 0, not a negative rate.
    if (elapsed >= kRateSampleInterval) {
        const double seconds = static_cast<double>(elapsed.count()) / 1e9;
        latestBytesPerSecond_ = static_cast<double>(std::max<std::int64_t>(received - rateSampleBytes_, 0)) / seconds;
        rateSampleAt_ = now;
        rateSampleBytes_ = received;
    }
    // Both offsets are absolute while received counts from requestOffset_. With a request at 100,
    // 50 received and 120 durable, 30 bytes are in flight.
    return {received, durableOffset_, std::max<std::int64_t>(requestOffset_ + received - durableOffset_, 0),
            latestBytesPerSecond_};
}

void MultiStreamProgressState::raiseDurableOffset(std::int64_t offset) {
    std::lock_guard lock(mutex_);
    durableOffset_ = std::max(durableOffset_, offset);
}

std::int64_t MultiStreamProgressState::durableOffset() const {
    std::lock_guard lock(mutex_);
    return durableOffset_;
}

double MultiStreamProgressState::latestBytesPerSecond() const {
    std::lock_guard lock(mutex_);
    return latestBytesPerSecond_;
}

std::int64_t MultiStreamProgressState::receivedBy(int segmentIndex) const {
    std::lock_guard lock(mutex_);
    auto it = receivedByWorker_.find(segmentIndex);
    return it == receivedByWorker_.end() ? 0 : it->second;
}

// ---- Segment worker -----------------------------------------------------------------------

StreamingRangeTransport::Progress makeSegmentProgress(int segmentIndex, std::shared_ptr<MultiStreamProgressState> state,
                                                      TransferJournal& journal, const RemoteFileIdentity& identity) {
    // The callback can outlive this call, so it copies the file id, shares ownership of the state
    // and holds the journal only as a plain pointer.
    TransferJournal* journalPointer = &journal;
    return [segmentIndex, state = std::move(state), journalPointer, fileID = identity.id](std::int64_t bytes) {
        try {
            // recordReceived has released its lock before the journal is called, so a slow journal
            // doesn't hold up the other segment's count.
            MultiStreamProgressSnapshot snapshot = state->recordReceived(segmentIndex, bytes);
            journalPointer->recordNetworkProgress(fileID, snapshot.durableOffset, snapshot.inFlight,
                                                  snapshot.bytesPerSecond);
        } catch (...) {
            // Telemetry only.
        }
    };
}

std::pair<int, StreamingRangeSource> runStreamSegmentWorker(StreamingRangeTransport& transport,
                                                            const RemoteFileIdentity& identity,
                                                            const StreamSegment& segment, std::int64_t blockSize,
                                                            std::int64_t pipeCapacity, TransferJournal& journal,
                                                            std::shared_ptr<MultiStreamProgressState> progress,
                                                            const CancelToken& cancel) {
    auto callback = makeSegmentProgress(segment.index, std::move(progress), journal, identity);
    StreamingRangeSource source =
        transport.openStream(identity, segment.startOffset, segment.length, pipeCapacity, blockSize, callback, cancel);
    return {segment.index, std::move(source)};
}

std::vector<StreamingRangeSource> openStreamSegments(StreamingRangeTransport& transport,
                                                     const RemoteFileIdentity& identity,
                                                     const std::vector<StreamSegment>& segments, std::int64_t blockSize,
                                                     std::int64_t pipeCapacity, TransferJournal& journal,
                                                     std::shared_ptr<MultiStreamProgressState> progress,
                                                     const CancelToken& cancel) {
    // The group's own stop: the first failure, or the caller's cancellation.
    CombinedCancel group({cancel});
    const CancelToken groupToken = group.token();

    std::mutex mutex;
    std::vector<std::pair<int, StreamingRangeSource>> opened;  // in order of completion
    std::exception_ptr firstFailure;

    // Runs on every child thread at once. Nothing may escape it, since an exception leaving a
    // thread function ends the process. The lock covers only the shared results, so the openings
    // themselves run in parallel.
    auto work = [&](const StreamSegment& segment) {
        try {
            auto result = runStreamSegmentWorker(transport, identity, segment, blockSize, pipeCapacity, journal,
                                                 progress, groupToken);
            std::lock_guard lock(mutex);
            opened.push_back(std::move(result));
        } catch (...) {
            {
                std::lock_guard lock(mutex);
                // Only the first error is kept; later ones may merely be the effect of the group's
                // cancellation.
                if (!firstFailure) firstFailure = std::current_exception();
            }
            group.cancel();
        }
    };

    {
        std::vector<std::jthread> children;
        children.reserve(segments.size());
        // The threads use the locals above by reference, so they must all be joined before this
        // function leaves, which the inner scope ensures.
        for (const StreamSegment& segment : segments) children.emplace_back([&work, segment] { work(segment); });
    }  // every child joined

    // No lock is needed from here on, because joining the threads made their writes visible.
    if (firstFailure) {
        // Dropping a source cancels its download and returns its lease; cancel first for
        // sources whose copies live elsewhere too.
        for (auto& entry : opened) {
            if (entry.second.cancel) entry.second.cancel();
        }
        opened.clear();
        std::rethrow_exception(firstFailure);
    }
    // If segment 1 opened before segment 0, the list is 1, 0 here. The disk writer appends sources
    // in the order given, so they must be back in file order.
    std::stable_sort(opened.begin(), opened.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<StreamingRangeSource> sources;
    sources.reserve(opened.size());
    for (auto& [index, source] : opened) sources.push_back(std::move(source));
    return sources;
}

}  // namespace vandrel
