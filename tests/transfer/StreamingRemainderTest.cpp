// The streaming remainder and its disk writer, driven by a pattern-producing streaming
// source, a recording journal and a partial file that checks every write.
#include <chrono>
#include <future>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StreamingTestSupport.h"
#include "cloud/HttpSession.h"
#include "transfer/StreamingRemainder.h"
#include "transfer/TransferControl.h"
#include "transfer/VolumeIOScheduler.h"

namespace vandrel::test {
namespace {

// Part of each expected ChunkRow, because row equality compares the path as well.
const std::string kPartial = "/archive/Project/a.mov.partial";

// Counts grants and remembers how far the file was written at each call.
class RecordingScheduler : public VolumeIOScheduler {
public:
    // The file is held by reference and read at each call, so it has to outlive the scheduler. The
    // tests pass the fixture's `file`, whose length moves with every successful write.
    explicit RecordingScheduler(const PatternPartialFile& file) : file_(file) {}
    void acquire(const std::string& volumeUUID, VolumeIOOperation operation, std::optional<double> fill) override {
        // Noted before the base class is called, so the entry is the length at the moment of
        // asking, however long the base call takes.
        acquiredAt.push_back(file_.length);
        fills.push_back(fill);
        VolumeIOScheduler::acquire(volumeUUID, operation, fill);
    }
    void release(const std::string& volumeUUID) override {
        // Paired with the entry of the same index in acquiredAt, this delimits the bytes written
        // under one grant, for example 0 to 256 MiB.
        releasedAt.push_back(file_.length);
        VolumeIOScheduler::release(volumeUUID);
    }
    std::vector<std::int64_t> acquiredAt, releasedAt;
    std::vector<std::optional<double>> fills;

private:
    const PatternPartialFile& file_;
};

// Each test gets a fresh set of these members. A test adjusts `workers`, `file`, `journal` or
// `transport` first and then calls run or runExpecting, which build the context at that moment, so
// later changes to the members do not reach a transfer already started.
class StreamingRemainderTest : public ::testing::Test {
protected:
    // Two identities from here differ in nothing but size, so a test that wants a mismatch changes
    // a single field and can expect exactly that field to be named in the error.
    RemoteFileIdentity identityOf(std::int64_t size) {
        return {"id:file-1", "rev-1", size, std::string(64, 'c'), "/Shoots/a.mov", std::nullopt};
    }

    StreamingEngineContext context() {
        StreamingEngineContext c;
        c.journal = &journal;
        c.control = control.get();
        c.budget = budget;
        // A fixed amount of memory keeps the expected pipe sizes independent of the machine that
        // runs the tests. 24 GiB lies above the 16 GiB threshold that streamingSizing is tested
        // with.
        c.physicalMemory = [] { return 24 * GiB; };
        c.networkPrefetchWorkers = workers;
        return c;
    }

    std::int64_t run(std::int64_t size, std::int64_t start, const DestinationCheck& check = {},
                     std::optional<StreamingEngineContext> custom = std::nullopt) {
        // Stands in for the bytes of an earlier attempt that are already on disk. With length left
        // at 0, a resume at 10 MiB would make the first write look like a gap. The recorded
        // writes, syncs and journal rows are not cleared, so a second run in the same test adds to
        // them.
        file.length = file.synchronizedLength = start;
        StreamingEngineContext c = custom ? *custom : context();
        return streamRemainder(c, identityOf(size), transport, file, kPartial, start, check);
    }

    template <class E>
    E runExpecting(std::int64_t size, std::int64_t start, const DestinationCheck& check = {},
                   std::optional<StreamingEngineContext> custom = std::nullopt) {
        // Only errors of type E are caught. Any other exception leaves the helper and fails the
        // test, and the returned copy holds just the E part of a derived error.
        try {
            run(size, start, check, custom);
        } catch (const E& error) {
            return error;
        }
        // Thrown outside the try block, so a run that succeeds by mistake cannot satisfy
        // runExpecting<std::runtime_error> with this very exception.
        throw std::runtime_error("the expected error was not thrown");
    }

    void expectDurableBeforeRecorded() {
        // The journal calls onChunk before it keeps the row, so the comparison sees the file as it
        // was when the checkpoint was being recorded and not as it became later.
        journal.onChunk = [this](const ChunkRow& row) {
            // In a queued row the offset is the end of the finished range, which makes it the
            // number of bytes that have to be synced by then. Rows in other states carry the
            // position where a range starts and promise nothing about the disk.
            if (row.state == TransferState::queued) {
                EXPECT_GE(file.synchronizedLength, row.offset) << "checkpoint recorded before its bytes were synced";
            }
        };
    }

    std::vector<std::int64_t> eventBytes() {
        std::vector<std::int64_t> out;
        // The values are positions in the file at each checkpoint, not the sizes of the ranges
        // between them.
        for (const auto& event : journal.events) out.push_back(event.bytes);
        return out;
    }

    // Declared before `transport`, whose initializer copies this pointer; members are initialized
    // in declaration order.
    std::shared_ptr<StreamingRAMBudget> budget = StreamingRAMBudget::create();
    FakeStreamingTransport transport{budget};
    RecordingJournal journal;
    PatternPartialFile file;
    // Held by pointer so that a test can replace it with a control that has seen no request;
    // context() takes the raw pointer anew for each run.
    std::unique_ptr<TransferControl> control = std::make_unique<TransferControl>();
    std::int64_t workers = 1;
};

// ---- Sizing and plans ---------------------------------------------------------------------

TEST(StreamingSizingTest, FollowsTheFileSizeAndTheMachine) {
    struct Case {
        std::int64_t size, memory;
        StreamingSizing expected;
    };
    const std::int64_t below16 = 16 * GiB - 1, exactly16 = 16 * GiB;
    // The limits belong to the upper class: 134'217'728 bytes (128 MiB) already gets 4 MiB blocks
    // and 2'147'483'648 bytes (2 GiB) gets 8 MiB blocks. Memory matters only for the large class
    // here, where one byte less than 16 GiB halves the pipe from 512 to 256 MiB.
    for (Case c : {Case{134'217'727, exactly16, {MiB, 128 * MiB}}, Case{134'217'728, exactly16, {4 * MiB, 256 * MiB}},
                   Case{2'147'483'647, exactly16, {4 * MiB, 256 * MiB}},
                   Case{2'147'483'648, below16, {8 * MiB, 256 * MiB}},
                   Case{2'147'483'648, exactly16, {8 * MiB, 512 * MiB}}, Case{1, 24 * GiB, {MiB, 128 * MiB}}}) {
        EXPECT_EQ(streamingSizing(c.size, c.memory), c.expected) << c.size << " " << c.memory;
    }
    // The real amount depends on the machine, so nothing beyond a positive answer can be expected.
    EXPECT_GT(physicalMemoryBytes(), 0);
}

TEST(StreamingSizingTest, SegmentPlans) {
    struct Case {
        std::int64_t start, size, workers, pipe;
        StreamSegmentPlan expected;
    };
    const std::int64_t G3 = 3 * GiB;
    // Expected segments are index, offset and length, followed by the pipe capacity for each
    // segment. With 100 of 200 MiB left, half is 50 MiB, which is cut to 48, and the second
    // segment takes the other 52. Two segments need at least 16 MiB left. Each pipe gets the
    // capacity divided by the workers but not less than 128 MiB, so four workers on 512 MiB give
    // 128, although that plan has a single segment; a remainder too small to split keeps the whole
    // capacity.
    for (const Case& c : std::vector<Case>{
             {0, 16'777'215, 2, 128 * MiB, {{{0, 0, 16'777'215}}, 128 * MiB}},
             {0, 16 * MiB, 2, 128 * MiB, {{{0, 0, 8 * MiB}, {1, 8 * MiB, 8 * MiB}}, 128 * MiB}},
             {100 * MiB, 200 * MiB, 2, 256 * MiB, {{{0, 100 * MiB, 48 * MiB}, {1, 148 * MiB, 52 * MiB}}, 128 * MiB}},
             {0, G3, 2, 512 * MiB, {{{0, 0, G3 / 2}, {1, G3 / 2, G3 / 2}}, 256 * MiB}},
             {0, G3, 1, 512 * MiB, {{{0, 0, G3}}, 512 * MiB}},
             {0, 100 * MiB, 1, 128 * MiB, {{{0, 0, 100 * MiB}}, 128 * MiB}},
             {0, G3, 4, 512 * MiB, {{{0, 0, G3}}, 128 * MiB}},
             {10 * MiB, G3, 2, 512 * MiB, {{{0, 10 * MiB, 1528 * MiB}, {1, 1538 * MiB, G3 - 1538 * MiB}}, 256 * MiB}},
         }) {
        EXPECT_EQ(planStreamSegments(c.start, c.size, c.workers, c.pipe), c.expected)
            << c.start << " " << c.size << " " << c.workers;
    }
}

// ---- Whole remainders ---------------------------------------------------------------------

TEST_F(StreamingRemainderTest, ResumeCheckpointsAtEverySixtyFourMebibyteBoundaryAndTheEnd) {
    // Installed before the run because the hook only sees rows recorded after it is set.
    expectDurableBeforeRecorded();
    EXPECT_EQ(run(200 * MiB, 10 * MiB), 200 * MiB);

    EXPECT_EQ(file.length, 200 * MiB);
    EXPECT_FALSE(file.wrongBytes);
    EXPECT_FALSE(file.gap);
    EXPECT_EQ(file.synchronizedLength, 200 * MiB);
    // Boundaries are multiples of 64 MiB in the file, not distances from the resume point:
    // starting at 10 MiB, the first range ends at 64 MiB after 54 MiB. The last sync is at the end
    // of the file, off any boundary.
    EXPECT_EQ(file.syncedAt, (std::vector<std::int64_t>{64 * MiB, 128 * MiB, 192 * MiB, 200 * MiB}));

    using S = TransferState;
    // Every range leaves two rows with the same index, its start in whole MiB. The downloading row
    // gives the start and an announced length of 64 MiB or what is left of the file, which is why
    // the first says 64 and not 54. The queued row gives the end and the length really written.
    std::vector<ChunkRow> expected = {
        {10, 10 * MiB, 64 * MiB, S::downloading, 0, std::nullopt, kPartial},
        {10, 64 * MiB, 54 * MiB, S::queued, 0, std::nullopt, kPartial},
        {64, 64 * MiB, 64 * MiB, S::downloading, 0, std::nullopt, kPartial},
        {64, 128 * MiB, 64 * MiB, S::queued, 0, std::nullopt, kPartial},
        {128, 128 * MiB, 64 * MiB, S::downloading, 0, std::nullopt, kPartial},
        {128, 192 * MiB, 64 * MiB, S::queued, 0, std::nullopt, kPartial},
        {192, 192 * MiB, 8 * MiB, S::downloading, 0, std::nullopt, kPartial},
        {192, 200 * MiB, 8 * MiB, S::queued, 0, std::nullopt, kPartial},
    };
    EXPECT_EQ(journal.chunks, expected);
    EXPECT_EQ(eventBytes(), (std::vector<std::int64_t>{64 * MiB, 128 * MiB, 192 * MiB, 200 * MiB}));
    for (const auto& event : journal.events) {
        EXPECT_EQ(event.event, "chunk_completed");
        EXPECT_EQ(event.reason, std::optional<std::string>("streaming_pipeline"));
    }
    // One sample of each kind for each of the four checkpoints.
    EXPECT_EQ(journal.speeds.size(), 4u);
    EXPECT_EQ(journal.writeRates.size(), 4u);
    for (double rate : journal.writeRates) EXPECT_GT(rate, 0.0);

    ASSERT_FALSE(journal.buffers.empty());
    // Stops before the last row, which is the closing sample and has a phase of its own.
    for (std::size_t i = 0; i + 1 < journal.buffers.size(); ++i) {
        EXPECT_EQ(journal.buffers[i].phase, "network_buffer_and_disk_writer");
        EXPECT_EQ(journal.buffers[i].capacity, 256 * MiB);
    }
    EXPECT_EQ(journal.buffers.back().phase, "download_staged");
    EXPECT_EQ(journal.buffers.back().buffered, 0);
    ASSERT_FALSE(journal.memory.empty());
    EXPECT_EQ(journal.memory.front().budget, GiB);
    // A single 256 MiB pipe is all this transfer reserves; 200 MiB falls into the middle size
    // class.
    EXPECT_EQ(journal.memory.front().reserved, 256 * MiB);
    EXPECT_FALSE(journal.networkProgress.empty());

    auto opened = transport.opened();
    // One worker means one stream for the whole remainder; the checkpoints at 64 MiB steps do not
    // open new ones.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].offset, 10 * MiB);
    EXPECT_EQ(opened[0].length, 190 * MiB);
    EXPECT_EQ(opened[0].blockSize, 4 * MiB);
    EXPECT_EQ(opened[0].pipeCapacity, 256 * MiB);
    // The lease has to be returned by the time the call ends, or later transfers on the same
    // budget would find less room.
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

TEST_F(StreamingRemainderTest, TwoSegmentsSplitTheRemainderAndReportTheDualMode) {
    workers = 2;
    expectDurableBeforeRecorded();
    EXPECT_EQ(run(100 * MiB, 0), 100 * MiB);
    auto opened = transport.opened();
    ASSERT_EQ(opened.size(), 2u);
    // The order in which the two streams are opened is not part of what is tested, so they are put
    // in file order first.
    std::sort(opened.begin(), opened.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
    EXPECT_EQ(opened[0].offset, 0);
    EXPECT_EQ(opened[0].length, 48 * MiB);
    EXPECT_EQ(opened[1].offset, 48 * MiB);
    EXPECT_EQ(opened[1].length, 52 * MiB);
    for (const auto& o : opened) {
        // Half of the 128 MiB pipe would be 64 MiB, but a segment gets no less than 128, so two
        // segments reserve 256 MiB together.
        EXPECT_EQ(o.pipeCapacity, 128 * MiB);
        EXPECT_EQ(o.blockSize, MiB);
    }
    EXPECT_FALSE(file.wrongBytes);
    EXPECT_EQ(file.length, 100 * MiB);
    // The segment edge at 48 MiB leaves no checkpoint. The writer follows the file's 64 MiB
    // boundaries whichever stream the bytes come from.
    EXPECT_EQ(eventBytes(), (std::vector<std::int64_t>{64 * MiB, 100 * MiB}));
    for (const auto& event : journal.events) EXPECT_EQ(event.reason, std::optional<std::string>("dual_prefetch_pipeline"));
    EXPECT_EQ(journal.buffers.front().phase, "dual_network_prefetch_and_disk_writer");
    EXPECT_EQ(journal.buffers.front().capacity, 256 * MiB);
    EXPECT_EQ(journal.buffers.back().phase, "download_staged");
    EXPECT_EQ(budget->usage().reservedBytes, 0);
    EXPECT_EQ(budget->usage().peakReservedBytes, 256 * MiB);
}

TEST_F(StreamingRemainderTest, BlockAcrossABoundaryIsWrittenInTwoPiecesWithACheckpointBetween) {
    // At 60.5 MiB with 1 MiB blocks, the fourth block covers 63.5 to 64.5 MiB and straddles the
    // boundary, so it has to arrive at the file as two writes of 512 KiB.
    const std::int64_t start = 60 * MiB + 512 * 1024;
    EXPECT_EQ(run(100 * MiB, start), 100 * MiB);
    bool split = false;
    for (std::size_t i = 0; i + 1 < file.writes.size(); ++i) {
        // Looks for the one pair of neighbouring writes that meet exactly at 64 MiB. If the block
        // had been written whole, no write would end there and split would stay false.
        if (file.writes[i].offset + file.writes[i].size == 64 * MiB && file.writes[i + 1].offset == 64 * MiB) {
            split = file.writes[i].size == 512 * 1024 && file.writes[i + 1].size == 512 * 1024;
        }
    }
    EXPECT_TRUE(split);
    ASSERT_FALSE(journal.rowsIn(TransferState::queued).empty());
    // The index is the start rounded down to whole MiB, 60 for 60.5, while the length keeps the
    // exact 3.5 MiB.
    EXPECT_EQ(journal.rowsIn(TransferState::queued).front(),
              (ChunkRow{60, 64 * MiB, 64 * MiB - start, TransferState::queued, 0, std::nullopt, kPartial}));
    EXPECT_FALSE(file.wrongBytes);
}

// ---- Before the writer --------------------------------------------------------------------

TEST_F(StreamingRemainderTest, PauseBeforeTheStartTouchesNothing) {
    control->requestPause();
    // A request that is still pending is enough to refuse the start. It stays pending, because no
    // range was running that could bring the transfer to a paused state.
    runExpecting<TransferControlError>(100 * MiB, 0);
    EXPECT_TRUE(journal.chunks.empty());
    EXPECT_TRUE(file.log.empty());
    EXPECT_TRUE(transport.opened().empty());
    EXPECT_TRUE(control->pauseRequested());  // flags unchanged

    control = std::make_unique<TransferControl>();
    control->requestPause();
    // Turns the pending request into the paused state, so the next run meets the other of the two
    // flags.
    EXPECT_THROW(control->stopIfPauseRequested(), TransferControlError);  // now paused
    runExpecting<TransferControlError>(100 * MiB, 0);
    EXPECT_TRUE(journal.chunks.empty());
}

TEST_F(StreamingRemainderTest, DestinationRefusalAndFailedOpeningWriteNothing) {
    auto refused = runExpecting<std::runtime_error>(100 * MiB, 0, [](std::int64_t) {
        throw std::runtime_error("no room");
    });
    EXPECT_STREQ(refused.what(), "no room");
    // The destination is asked before the first range is announced, so a refusal leaves no row
    // behind.
    EXPECT_TRUE(journal.chunks.empty());

    auto small = StreamingRAMBudget::create(64 * MiB);  // cannot hold a 128 MiB pipe
    FakeStreamingTransport tight(small);
    file.length = 0;
    // Called directly because run would use the fixture's transport. The range is announced before
    // the stream is opened, which is why one downloading row exists although the pipe could not be
    // reserved.
    EXPECT_THROW(streamRemainder(context(), identityOf(100 * MiB), tight, file, kPartial, 0, {}),
                 StreamingRAMBudgetError);
    EXPECT_TRUE(file.log.empty());
    ASSERT_EQ(journal.chunks.size(), 1u);  // only the announced first range
    EXPECT_EQ(journal.chunks[0].state, TransferState::downloading);
}

TEST_F(StreamingRemainderTest, DestinationIsCheckedAtEveryCheckpointTheLastOneIncluded) {
    std::vector<std::int64_t> asked;
    EXPECT_EQ(run(100 * MiB, 0, [&](std::int64_t remaining) { asked.push_back(remaining); }), 100 * MiB);
    // The first question comes before any data and asks about the full 100 MiB. The others come at
    // the 64 MiB checkpoint and at the end, where nothing remains.
    EXPECT_EQ(asked, (std::vector<std::int64_t>{100 * MiB, 36 * MiB, 0}));
}

TEST_F(StreamingRemainderTest, RefusalAtTheLastCheckpointKeepsTheOneBefore) {
    auto error = runExpecting<std::runtime_error>(100 * MiB, 0, [](std::int64_t remaining) {
        if (remaining == 0) throw std::runtime_error("disk gone");
    });
    EXPECT_STREQ(error.what(), "disk gone");
    EXPECT_EQ(file.length, 64 * MiB);
    // The fake's truncate leaves synchronizedLength alone, so 64 MiB here shows that the final
    // range was not synced at all: the destination is asked before the sync, and a refusal leaves
    // neither a sync nor a queued row for that range.
    EXPECT_EQ(file.synchronizedLength, 64 * MiB);
    const auto checkpoints = journal.rowsIn(TransferState::queued);
    ASSERT_EQ(checkpoints.size(), 1u);
    EXPECT_EQ(checkpoints.back().offset, 64 * MiB);
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

TEST_F(StreamingRemainderTest, EntityTagConflictBetweenSegmentsCancelsBoth) {
    workers = 2;
    FakeStreamingTransport::Behaviour other;
    other.etag = "W/\"rev-2\"";
    // 48 MiB is where the second segment of a 100 MiB file starts, and behaviours are looked up by
    // that offset.
    transport.setBehaviour(48 * MiB, other);
    auto error = runExpecting<TransferEngineError>(100 * MiB, 0);
    EXPECT_EQ(error.kind(), TransferEngineError::Kind::rangeETagMismatch);
    EXPECT_EQ(error.items(), (std::vector<std::string>{"W/\"rev-1\"", "W/\"rev-2\""}));
    EXPECT_EQ(transport.cancelCalls(), 2);
    // Not even a write is logged: the tags of both streams are compared before the first block
    // reaches the file.
    EXPECT_TRUE(file.log.empty());
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

TEST_F(StreamingRemainderTest, EntityTagsAreComparedAsASortedSet) {
    workers = 2;
    struct Case {
        std::optional<std::string> first, second;  // segment 0, segment 1
        std::vector<std::string> conflict;         // empty: the transfer goes through
    };
    // The first two cases give the tags in descending order and expect them ascending in the
    // error, so its content does not depend on which segment reported which tag. A missing tag
    // does not conflict with a present one.
    const std::vector<Case> cases = {
        {"W/\"rev-9\"", "W/\"rev-1\"", {"W/\"rev-1\"", "W/\"rev-9\""}},
        {"b", "a", {"a", "b"}},
        {"a", "a", {}},
        {std::nullopt, "a", {}},
    };
    for (const auto& c : cases) {
        FakeStreamingTransport::Behaviour first, second;
        first.etag = c.first;
        second.etag = c.second;
        // Replaces the behaviour left by the case before, since the transport keeps them between
        // runs.
        transport.setBehaviour(0, first);
        transport.setBehaviour(48 * MiB, second);
        if (c.conflict.empty()) {
            EXPECT_EQ(run(100 * MiB, 0), 100 * MiB);
            continue;
        }
        auto error = runExpecting<TransferEngineError>(100 * MiB, 0);
        EXPECT_EQ(error.kind(), TransferEngineError::Kind::rangeETagMismatch);
        EXPECT_EQ(error.items(), c.conflict);
    }
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

TEST_F(StreamingRemainderTest, TwoSegmentTransfersOnANearlySpentBudgetTakeTurns) {
    // Room for the two 128 MiB pipes of one transfer, not for half of each of several: a
    // transfer that opened one pipe while another holds the rest would wait for ever.
    auto tight = StreamingRAMBudget::create(384 * MiB);
    // Leaves 256 MiB, exactly the two pipes of one transfer. Three transfers that each took a
    // first pipe as soon as it fitted would use that up with two pipes, and none could get its
    // second.
    auto other = tight->reserve(128 * MiB);
    FakeStreamingTransport::Behaviour immediate, late;
    immediate.waitForBudget = late.waitForBudget = true;
    late.openDelay = std::chrono::milliseconds(100);  // every first pipe is asked for before any second one
    constexpr int kTransfers = 3;
    std::stop_source stop;
    struct Transfer {
        RecordingJournal journal;
        PatternPartialFile file;
        std::unique_ptr<FakeStreamingTransport> transport;
        // Declared last and therefore destroyed first. The destructor of a future from std::async
        // waits for its task, so the journal, file and transport above stay alive while the task
        // still uses them.
        std::future<std::int64_t> result;
    };
    std::vector<std::unique_ptr<Transfer>> transfers;
    for (int i = 0; i < kTransfers; ++i) {
        auto t = std::make_unique<Transfer>();
        t->transport = std::make_unique<FakeStreamingTransport>(tight);
        t->transport->setBehaviour(0, immediate);
        // A 16 MiB file splits at 8 MiB, so this delays the second stream of each transfer.
        t->transport->setBehaviour(8 * MiB, late);
        StreamingEngineContext c;
        c.journal = &t->journal;
        c.budget = tight;
        c.physicalMemory = [] { return 24 * GiB; };
        c.networkPrefetchWorkers = 2;
        c.cancel = CancelToken(stop.get_token());
        // Moving the unique_ptr into the vector below does not move the Transfer itself, so this
        // pointer stays valid for the task.
        Transfer* raw = t.get();
        t->result = std::async(std::launch::async, [raw, c, this] {
            return streamRemainder(c, identityOf(16 * MiB), *raw->transport, raw->file, kPartial, 0, {});
        });
        transfers.push_back(std::move(t));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool finished = true;
    // One deadline serves all transfers. After the first timeout the && skips the remaining waits,
    // so a deadlock costs 20 seconds and not 60.
    for (auto& t : transfers) finished = finished && t->result.wait_until(deadline) == std::future_status::ready;
    // Has to come before the assertion, which returns from the test on failure: the futures would
    // then be destroyed and wait for tasks that nothing had told to stop.
    if (!finished) stop.request_stop();  // end the waits so that the test can report
    ASSERT_TRUE(finished) << "transfers each holding part of their pipes wait for each other for ever";
    for (auto& t : transfers) {
        EXPECT_EQ(t->result.get(), 16 * MiB);
        EXPECT_FALSE(t->file.wrongBytes);
    }
    other->release();
    EXPECT_EQ(tight->usage().reservedBytes, 0);
    // No request may stay queued in the budget once all transfers have finished.
    EXPECT_EQ(tight->waitingCount(), 0u);
}

TEST_F(StreamingRemainderTest, SameOrAbsentEntityTagsPass) {
    workers = 2;
    FakeStreamingTransport::Behaviour none;
    none.etag = std::nullopt;
    transport.setBehaviour(48 * MiB, none);
    EXPECT_EQ(run(100 * MiB, 0), 100 * MiB);
}

TEST_F(StreamingRemainderTest, OtherRevisionFailsTheIdentityCheckAndCancelsEverySource) {
    workers = 2;
    FakeStreamingTransport::Behaviour moved;
    // Equal to the requested identity except for the revision, so the error can name no other
    // field.
    moved.identity = identityOf(100 * MiB);
    moved.identity->rev = "rev-9";
    transport.setBehaviour(0, moved);
    auto error = runExpecting<TransferEngineError>(100 * MiB, 0);
    EXPECT_EQ(error.kind(), TransferEngineError::Kind::remoteMetadataMismatch);
    EXPECT_EQ(error.field(), "rev");
    EXPECT_EQ(error.actual(), "rev-9");
    // The first segment alone is at fault, yet both streams are cancelled, since the second would
    // otherwise keep its thread and its 128 MiB.
    EXPECT_EQ(transport.cancelCalls(), 2);
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

// ---- Failures of the writer ---------------------------------------------------------------

TEST_F(StreamingRemainderTest, PauseTakesEffectAfterTheCheckpointOfTheRunningRange) {
    auto error = runExpecting<TransferControlError>(200 * MiB, 0, [&](std::int64_t left) {
        // 136 MiB left identifies the check at the first 64 MiB boundary. The request arrives
        // while that checkpoint is in progress, and the queued row expected below shows that it is
        // still completed.
        if (left == 200 * MiB - 64 * MiB) control->requestPause();  // during the first checkpoint
    });
    EXPECT_EQ(error.kind(), TransferControlError::Kind::pausedSafely);
    EXPECT_TRUE(control->paused());
    // The request is used up when it turns into the paused state.
    EXPECT_FALSE(control->pauseRequested());
    EXPECT_EQ(file.length, 64 * MiB);
    EXPECT_EQ(file.synchronizedLength, 64 * MiB);
    auto rows = journal.chunkRows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[rows.size() - 2], (ChunkRow{0, 64 * MiB, 64 * MiB, TransferState::queued, 0, std::nullopt, kPartial}));
    // The paused row describes the range that would come next, starting at the durable 64 MiB, and
    // counts no retry, unlike a failure.
    EXPECT_EQ(rows.back(),
              (ChunkRow{64, 64 * MiB, 64 * MiB, TransferState::paused, 0, std::string("pausedSafely"), kPartial}));
    EXPECT_GE(transport.cancelCalls(), 1);
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

TEST_F(StreamingRemainderTest, DiskFullCutsBackToTheLastCheckpoint) {
    // With 4 MiB blocks the write of 96 to 100 MiB still succeeds and the one starting at 100 MiB
    // fails. The 36 MiB after the last checkpoint are then cut off, because no journal row vouches
    // for them.
    file.failWriteAt = 100 * MiB;
    auto error = runExpecting<FileSystemError>(200 * MiB, 0);
    EXPECT_EQ(error.code(), ENOSPC);
    EXPECT_EQ(file.truncatedTo, (std::vector<std::int64_t>{64 * MiB}));
    EXPECT_EQ(file.length, 64 * MiB);
    EXPECT_EQ(file.synchronizedLength, 64 * MiB);
    ChunkRow last = journal.chunkRows().back();
    EXPECT_EQ(last.index, 64);
    EXPECT_EQ(last.offset, 64 * MiB);
    EXPECT_EQ(last.length, 64 * MiB);
    EXPECT_EQ(last.state, TransferState::retry_backoff);
    EXPECT_EQ(last.retries, 1);
    ASSERT_TRUE(last.lastError);
    // Looks for the error number alone, so the wording of the message may change.
    EXPECT_NE(last.lastError->find(std::to_string(ENOSPC)), std::string::npos) << *last.lastError;
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

TEST_F(StreamingRemainderTest, TelemetryFailuresAreIgnoredButCheckpointRecordsAreNot) {
    journal.failOn("recordBufferState");
    journal.failOn("recordMemoryUsage");
    EXPECT_EQ(run(100 * MiB, 0), 100 * MiB);

    RecordingJournal strict;
    strict.failOn("recordSpeedSample");
    StreamingEngineContext c = context();
    c.journal = &strict;
    // Clears the writes and truncations of the first run, so that the expectations below see the
    // second one alone.
    file = PatternPartialFile();
    EXPECT_THROW(streamRemainder(c, identityOf(200 * MiB), transport, file, kPartial, 0, {}), std::runtime_error);
    // The range was durable and recorded as queued before the speed sample failed: the
    // failure keeps that checkpoint.
    EXPECT_EQ(file.truncatedTo, (std::vector<std::int64_t>{64 * MiB}));
    auto rows = strict.chunkRows();
    EXPECT_EQ(rows.back().state, TransferState::retry_backoff);
    EXPECT_EQ(rows.back().offset, 64 * MiB);
    EXPECT_EQ(strict.rowsIn(TransferState::queued).size(), 1u);
}

TEST_F(StreamingRemainderTest, DataEndingEarlyFailsAfterCuttingBack) {
    // The stream delivers 99 MiB and then finishes without an error, so the shortfall can only be
    // noticed by counting bytes against the expected end.
    transport.standard.shortBy = MiB;
    auto error = runExpecting<UrlError>(100 * MiB, 0);
    EXPECT_EQ(error.code(), urlerror::dataLengthExceedsMaximum);
    EXPECT_EQ(file.truncatedTo, (std::vector<std::int64_t>{64 * MiB}));
    EXPECT_EQ(journal.chunkRows().back().state, TransferState::retry_backoff);
}

TEST_F(StreamingRemainderTest, SourceFailureKeepsTheDurableOffsetAndDeliversQueuedBlocksFirst) {
    // The source tests this limit before each block: at 88 MiB it sends one more and at 92 MiB it
    // fails, so the last write ends past the 90 MiB given here.
    transport.standard.failAfter = 90 * MiB;
    auto error = runExpecting<FileSystemError>(200 * MiB, 0);
    EXPECT_EQ(error.code(), ECONNRESET);
    EXPECT_EQ(file.truncatedTo, (std::vector<std::int64_t>{64 * MiB}));
    // Every block sent before the failure was written first.
    EXPECT_EQ(file.writes.back().offset + file.writes.back().size, 92 * MiB);  // 23 blocks of 4 MiB
}

TEST_F(StreamingRemainderTest, CancellationStopsAtTheNextBlock) {
    std::stop_source stop;
    StreamingEngineContext c = context();
    c.cancel = CancelToken(stop.get_token());
    auto error = runExpecting<CancelledError>(200 * MiB, 0, [&](std::int64_t left) {
        // Requested inside the check of the first checkpoint. That checkpoint is still finished,
        // so the cut goes to 64 MiB and not to 0.
        if (left == 200 * MiB - 64 * MiB) stop.request_stop();
    }, c);
    (void)error;
    EXPECT_EQ(file.truncatedTo, (std::vector<std::int64_t>{64 * MiB}));
    ChunkRow last = journal.chunkRows().back();
    // A cancellation is recorded like a failure that may be tried again, not as a pause.
    EXPECT_EQ(last.state, TransferState::retry_backoff);
    EXPECT_EQ(last.offset, 64 * MiB);
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

// ---- Writer grant -------------------------------------------------------------------------

TEST_F(StreamingRemainderTest, GrantIsHandedBackAfterTwoHundredFiftySixMebibytes) {
    RecordingScheduler scheduler(file);
    StreamingEngineContext c = context();
    c.diskScheduler = &scheduler;
    c.volumeUUID = "VOLUME-1";
    EXPECT_EQ(run(512 * MiB, 0, {}, c), 512 * MiB);
    // The second grant ends together with the file, so no third one is asked for.
    EXPECT_EQ(scheduler.releasedAt, (std::vector<std::int64_t>{256 * MiB, 512 * MiB}));
    EXPECT_EQ(scheduler.acquiredAt, (std::vector<std::int64_t>{0, 256 * MiB}));
    for (const auto& fill : scheduler.fills) {
        ASSERT_TRUE(fill);
        EXPECT_GE(*fill, 0.0);
        EXPECT_LE(*fill, 1.0);
    }
    EXPECT_FALSE(scheduler.isHeld("VOLUME-1"));

    RecordingScheduler unaligned(file);
    c.diskScheduler = &unaligned;
    journal.chunks.clear();
    EXPECT_EQ(run(400 * MiB, 10 * MiB, {}, c), 400 * MiB);
    // A grant is handed back at a checkpoint, once at least 256 MiB were written under it. From 10
    // MiB, the boundary at 256 MiB is 246 MiB away and does not suffice, so the first release
    // comes at 320 MiB.
    EXPECT_EQ(unaligned.releasedAt, (std::vector<std::int64_t>{320 * MiB, 400 * MiB}));
}

TEST_F(StreamingRemainderTest, NoGrantWithoutSchedulerOrVolume) {
    RecordingScheduler scheduler(file);
    StreamingEngineContext c = context();
    c.diskScheduler = &scheduler;  // no volume UUID
    EXPECT_EQ(run(100 * MiB, 0, {}, c), 100 * MiB);
    EXPECT_TRUE(scheduler.acquiredAt.empty());
    EXPECT_TRUE(scheduler.releasedAt.empty());
}

TEST_F(StreamingRemainderTest, FailureGivesTheGrantBack) {
    RecordingScheduler scheduler(file);
    StreamingEngineContext c = context();
    c.diskScheduler = &scheduler;
    c.volumeUUID = "VOLUME-1";
    // Falls inside the 4 MiB block from 68 to 72 MiB, after the first checkpoint and while the
    // first grant is still held.
    file.failWriteAt = 70 * MiB;
    EXPECT_THROW(run(200 * MiB, 0, {}, c), FileSystemError);
    // Equal counts mean that the error path released what was acquired, and did so once.
    EXPECT_EQ(scheduler.acquiredAt.size(), scheduler.releasedAt.size());
    EXPECT_FALSE(scheduler.isHeld("VOLUME-1"));
}

}  // namespace
}  // namespace vandrel::test
