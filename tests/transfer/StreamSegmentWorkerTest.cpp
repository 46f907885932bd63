// The multi-stream progress state and the opening of a file's segments.
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "StreamingTestSupport.h"
#include "support/Clock.h"
#include "transfer/StreamSegmentWorker.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

TEST(MultiStreamProgressStateTest, SumsSegmentsAndRelatesThemToTheDurableOffset) {
    auto clock = std::make_shared<ManualClock>();
    // Starting at 100 MiB, the in-flight figure is start plus received minus durable: 100 + 50 -
    // 100 = 50 MiB. After the raise to 164 MiB it would be -14, which is reported as 0.
    MultiStreamProgressState state(100 * MiB, 100 * MiB, clock);
    state.recordReceived(0, 30 * MiB);
    auto snapshot = state.recordReceived(1, 20 * MiB);
    EXPECT_EQ(snapshot.received, 50 * MiB);
    EXPECT_EQ(snapshot.durableOffset, 100 * MiB);
    EXPECT_EQ(snapshot.inFlight, 50 * MiB);

    state.raiseDurableOffset(164 * MiB);
    state.raiseDurableOffset(120 * MiB);  // never lowered
    // Reports are running totals per segment, not increments, so repeating 30 MiB for segment 0
    // only fetches a fresh snapshot.
    snapshot = state.recordReceived(0, 30 * MiB);
    EXPECT_EQ(snapshot.durableOffset, 164 * MiB);
    EXPECT_EQ(snapshot.inFlight, 0);  // durable has passed what was received

    // A negative total is stored as 0. Segment 1's earlier 20 MiB leave the sum and segment 0's 30
    // MiB remain.
    snapshot = state.recordReceived(1, -5);
    EXPECT_EQ(state.receivedBy(1), 0);
    EXPECT_EQ(snapshot.received, 30 * MiB);
    state.recordReceived(1, 10 * MiB);
    state.recordReceived(1, 4 * MiB);  // a late, smaller report lowers the entry
    EXPECT_EQ(state.receivedBy(1), 4 * MiB);
}

TEST(MultiStreamProgressStateTest, RateIsResampledAtMostEveryQuarterSecond) {
    auto clock = std::make_shared<ManualClock>();
    MultiStreamProgressState state(0, 0, clock);
    clock->advance(249'999'999ns);
    auto snapshot = state.recordReceived(0, 5 * MiB);
    EXPECT_EQ(snapshot.bytesPerSecond, 0.0);  // too early: rate and sample unchanged
    clock->advance(1ns);                      // exactly 0.25 s after the start
    snapshot = state.recordReceived(0, 5 * MiB);
    // The growth is measured from the last sample, not the last report: had the early report moved
    // the sample, the growth here would be 0 instead of 5 MiB.
    EXPECT_DOUBLE_EQ(snapshot.bytesPerSecond, 5.0 * MiB / 0.25);

    clock->advance(500ms);
    snapshot = state.recordReceived(0, 15 * MiB);  // 10 MiB in 0.5 s
    EXPECT_DOUBLE_EQ(snapshot.bytesPerSecond, 20'971'520.0);
    clock->advance(100ms);
    // Only 100 ms after the last sample. Resampling here would give 85 MiB / 0.1 s, or 850 MiB/s.
    snapshot = state.recordReceived(0, 100 * MiB);
    EXPECT_DOUBLE_EQ(snapshot.bytesPerSecond, 20'971'520.0);  // kept until the next sample
}

// The tests read budget to see whether leases were returned. It must stay declared before
// transport, which is constructed from it.
class SegmentOpeningTest : public ::testing::Test {
protected:
    RemoteFileIdentity identity{"id:abc", "rev-1", 300 * MiB, std::string(64, 'a'), "/Shoots/a.mov", std::nullopt};
    std::shared_ptr<StreamingRAMBudget> budget = StreamingRAMBudget::create();
    FakeStreamingTransport transport{budget};
    RecordingJournal journal;
    std::shared_ptr<MultiStreamProgressState> progress = std::make_shared<MultiStreamProgressState>(0, 0);
};

TEST_F(SegmentOpeningTest, SourcesComeBackInSegmentOrderWhateverFinishesFirst) {
    FakeStreamingTransport::Behaviour slow;
    slow.openDelay = 80ms;
    transport.setBehaviour(0, slow);  // segment 0 opens last
    std::vector<StreamSegment> segments = {{0, 0, 48 * MiB}, {1, 48 * MiB, 52 * MiB}};
    auto sources = openStreamSegments(transport, identity, segments, 4 * MiB, 128 * MiB, journal, progress, {});
    ASSERT_EQ(sources.size(), 2u);
    auto opened = transport.opened();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].offset, 48 * MiB);  // the second segment finished opening first
    // Drain both to check the order: segment 0 starts at offset 0.
    auto first = sources[0].pipe->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data()[0], patternByte(0));
    auto second = sources[1].pipe->next();
    EXPECT_EQ(second->data()[0], patternByte(48 * MiB));
    // The 128 MiB argument is reserved once per segment, whatever the segment's length: 2 x 128 =
    // 256 MiB for 100 MiB of data. Taking blocks out does not shrink the lease; cancelling the
    // source returns it.
    EXPECT_EQ(budget->usage().reservedBytes, 256 * MiB);
    for (auto& source : sources) source.cancel();
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

TEST_F(SegmentOpeningTest, FailingSegmentCancelsTheOthersAndReturnsTheirLeases) {
    // Segment 0 opens at once; segment 1 fails after a moment; segment 2 waits until the
    // group cancels it.
    FakeStreamingTransport::Behaviour failing;
    failing.openDelay = 50ms;
    failing.openError = std::make_exception_ptr(StreamingRAMBudgetError::exhausted(1, 2, 3));
    // Behaviours are keyed by a segment's start offset, not its index, so 10 MiB selects segment
    // 1.
    transport.setBehaviour(10 * MiB, failing);
    FakeStreamingTransport::Behaviour hanging;
    hanging.waitForCancelOnOpen = true;
    transport.setBehaviour(20 * MiB, hanging);
    std::vector<StreamSegment> segments = {{0, 0, 10 * MiB}, {1, 10 * MiB, 10 * MiB}, {2, 20 * MiB, 10 * MiB}};
    // The caller must see the error that began the teardown, not a cancellation from the hanging
    // segment 2.
    EXPECT_THROW(openStreamSegments(transport, identity, segments, MiB, 128 * MiB, journal, progress, {}),
                 StreamingRAMBudgetError);
    // Two counters tell the cleanup paths apart: an opening cancelled while still pending (segment
    // 2) and a finished one cancelled afterwards (segment 0).
    EXPECT_EQ(transport.openCancelledCalls(), 1);
    EXPECT_EQ(transport.cancelCalls(), 1);  // the opened segment 0
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

TEST_F(SegmentOpeningTest, CallerCancellationStopsTheOpenings) {
    FakeStreamingTransport::Behaviour hanging;
    hanging.waitForCancelOnOpen = true;
    // No offset has its own behaviour here, so both segments hang and only the stop request can
    // end the call.
    transport.standard = hanging;
    std::stop_source stop;
    std::thread canceller([&] {
        std::this_thread::sleep_for(30ms);
        stop.request_stop();
    });
    std::vector<StreamSegment> segments = {{0, 0, 10 * MiB}, {1, 10 * MiB, 10 * MiB}};
    EXPECT_THROW(openStreamSegments(transport, identity, segments, MiB, 128 * MiB, journal, progress,
                                    CancelToken(stop.get_token())),
                 CancelledError);
    canceller.join();
    EXPECT_EQ(transport.openCancelledCalls(), 2);
}

TEST_F(SegmentOpeningTest, ProgressFeedsTheStateAndTheJournalAndIgnoresJournalFailures) {
    auto callback = makeSegmentProgress(1, progress, journal, identity);
    progress->raiseDurableOffset(0);
    // With nothing durable yet, all 3 MiB reported for segment 1 count as in flight.
    callback(3 * MiB);
    ASSERT_EQ(journal.networkProgress.size(), 1u);
    EXPECT_EQ(journal.networkProgress[0].durable, 0);
    EXPECT_EQ(journal.networkProgress[0].inFlight, 3 * MiB);
    // A journal failure must not reach the downloader through the callback, and the state must
    // still move on to 4 MiB.
    journal.failOn("recordNetworkProgress");
    EXPECT_NO_THROW(callback(4 * MiB));
    EXPECT_EQ(progress->receivedBy(1), 4 * MiB);
}

}  // namespace
}  // namespace vandrel::test
