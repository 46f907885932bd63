// The ranged chunk loop: one range at a time is fetched, checked, written, synchronised
// and recorded; a failure cuts the partial file back to a recorded offset.
#include <stop_token>

#include <gtest/gtest.h>

#include "RangeEngineTestSupport.h"
#include "cloud/HttpSession.h"
#include "transfer/GlobalBandwidthLimiter.h"
#include "transfer/TransferControl.h"
#include "transfer/VolumeIOScheduler.h"

namespace vandrel::test {
namespace {

// Limiter time that passes only while the limiter sleeps; a hook runs on every sleep.
class HookedTiming final : public ThrottleTiming {
public:
    std::function<void()> onSleep;
    std::uint64_t nowNanoseconds() override { return now_; }
    // The hook runs before the clock moves, so a pause requested from it is already pending when
    // the wait ends. No real time passes, and the cancel token is ignored here.
    void sleep(std::uint64_t nanoseconds, const CancelToken&) override {
        ++sleeps;
        if (onSleep) onSleep();
        now_ += nanoseconds;
    }
    int sleeps = 0;

private:
    std::uint64_t now_ = 1;
};

// Records every grant; fails the acquisition with the given number (1 = the first).
class RecordingScheduler final : public VolumeIOScheduler {
public:
    // Grants and releases in the order they happened, so a test can compare the whole sequence and
    // not just the counts.
    std::vector<std::string> log;
    std::optional<int> failAcquisition;
    std::function<void(int acquisition)> whileWaiting;  // runs before each grant is given

    // The number is counted before anything else, so a failing acquisition throws without a grant
    // and without a log entry. The real scheduler does the granting, which is why isHeld can be
    // asked afterwards.
    void acquire(const std::string& volumeUUID, VolumeIOOperation operation, std::optional<double> bufferFill) override {
        ++acquisitions;
        if (failAcquisition && acquisitions == *failAcquisition) throw std::runtime_error("volume gone");
        if (whileWaiting) whileWaiting(acquisitions);
        VolumeIOScheduler::acquire(volumeUUID, operation, bufferFill);
        // Logged only after the base call returns: an acquisition that throws leaves no "acquire"
        // line, so each logged one stands for a grant that was really given.
        log.push_back("acquire " + std::string(rawValue(operation)));
    }
    void release(const std::string& volumeUUID) override {
        log.push_back("release");
        VolumeIOScheduler::release(volumeUUID);
    }
    int acquisitions = 0;
};

class ChunkLoopTest : public RangeEngineTest {};

// A downloading row carries the offset where its range starts, and the queued row that replaces it
// carries the offset where it ends. For range 1 that is 1 MiB, then 2 MiB. The file is 3 MiB + 5
// bytes, so the fourth range is 5 bytes long, and a zero-length verifying row with the next index
// closes the history.
TEST_F(ChunkLoopTest, EveryRangeIsRecordedAsDownloadingThenAsADurableCheckpoint) {
    EXPECT_EQ(run(/*deferVerification=*/true), partialPath);

    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, TransferState>> history;
    for (const auto& row : journal.chunkHistory()) history.emplace_back(row.index, row.offset, row.length, row.state);
    const std::int64_t end = file.size;
    EXPECT_EQ(history, (std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, TransferState>>{
                           {0, 0, kMiB, TransferState::downloading},
                           {0, kMiB, kMiB, TransferState::queued},
                           {1, kMiB, kMiB, TransferState::downloading},
                           {1, 2 * kMiB, kMiB, TransferState::queued},
                           {2, 2 * kMiB, kMiB, TransferState::downloading},
                           {2, 3 * kMiB, kMiB, TransferState::queued},
                           {3, 3 * kMiB, 5, TransferState::downloading},
                           {3, end, 5, TransferState::queued},
                           {4, end, 0, TransferState::verifying},
                       }));
    // The completion event carries the running total of durable bytes, not the length of its
    // range: the last one reports the whole file size although its range has 5 bytes.
    std::vector<std::int64_t> completed;
    for (const auto& e : journal.events(transfer_event::kChunkCompleted)) completed.push_back(e.bytes);
    EXPECT_EQ(completed, (std::vector<std::int64_t>{kMiB, 2 * kMiB, 3 * kMiB, end}));
    EXPECT_EQ(journal.events(transfer_event::kDownloadStagedForVerification),
              (std::vector<JournalEvent>{{file.id, transfer_event::kDownloadStagedForVerification, end, "bounded_pipeline"}}));

    // Three destination checks bracket every range, each with the bytes missing at its start.
    std::vector<std::int64_t> expectedChecks{end};
    // Adds three equal values per range. For the range starting at 2 MiB each is 1 MiB + 5, even
    // for the check after the write, because the amount is fixed when the range starts. With the
    // initial check this makes 13 calls.
    for (std::int64_t start : {std::int64_t{0}, kMiB, 2 * kMiB, 3 * kMiB}) expectedChecks.insert(expectedChecks.end(), 3, end - start);
    EXPECT_EQ(checks, expectedChecks);

    const auto telemetry = journal.telemetry();
    EXPECT_EQ(telemetry.speedSamples.size(), 4u);
    EXPECT_EQ(telemetry.durableWriteRates.size(), 4u);
    for (double rate : telemetry.speedSamples) EXPECT_GT(rate, 0.0);
    // Two progress reports for each of the four ranges. This has to be an ASSERT because the next
    // line indexes into the list.
    ASSERT_EQ(telemetry.networkProgress.size(), 8u);
    // Index 2 is the first report of the second range: durable offset 1 MiB with half of the range
    // received. The third field is filled in from the sample itself, so only the first two are
    // compared.
    EXPECT_EQ(telemetry.networkProgress[2], std::make_tuple(kMiB, kMiB / 2, std::get<2>(telemetry.networkProgress[2])));
    EXPECT_EQ(readFile(partialPath), content);
}

struct RangeCase {
    // Becomes part of the generated test name, so it must be unique in the list and made of
    // letters, digits and underscores.
    const char* name;
    std::int64_t size;
    std::int64_t chunk;
    // Bytes already recorded as durable before the run; 0 means a fresh start with neither a
    // checkpoint nor a partial file.
    std::int64_t durable;
    // Expected requests as offset and length pairs, in the order they are made.
    std::vector<std::pair<std::int64_t, std::int64_t>> requests;
};

class RangeSizeTest : public RangeEngineTest, public ::testing::WithParamInterface<RangeCase> {};

// Each length is the smaller of the chunk size and what is left. With 2 MiB of content, 1 MiB
// chunks and 5 durable bytes, the ranges are 1 MiB from offset 5 and then 1 MiB - 5 from 1 MiB +
// 5: they continue from the durable offset and are not realigned to chunk boundaries.
TEST_P(RangeSizeTest, RangesRunFromTheDurableOffsetInChunksWithTheRemainderLast) {
    const RangeCase& c = GetParam();
    content = pseudoRandomBytes(static_cast<std::size_t>(c.size));
    // The identity has to be recomputed from the new content before the source and the checkpoint
    // are built from it, or the transfer would be checked against the fixture's original file.
    file = identityOf(content);
    ScriptedRangeSource scripted(content, file);
    if (c.durable > 0) {
        // A resume needs both halves: the journal's offset and a partial file that holds exactly
        // that many correct leading bytes.
        journal.seedCheckpoint(file, partialPath.string(), c.durable);
        leavePartial(partialPath, prefix(c.durable));
    }
    RangeTransferEngine::Parts p = parts(c.chunk);
    p.transport = &scripted;
    RangeTransferEngine engine(p);

    EXPECT_EQ(run(engine), finalPath);
    EXPECT_EQ(scripted.requests(), c.requests);
    EXPECT_EQ(readFile(finalPath), content);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RangeSizeTest,
    ::testing::Values(RangeCase{"exact_multiple", 4 * kMiB, 2 * kMiB, 0, {{0, 2 * kMiB}, {2 * kMiB, 2 * kMiB}}},
                      RangeCase{"remainder_last", 4 * kMiB + 3, 2 * kMiB, 0, {{0, 2 * kMiB}, {2 * kMiB, 2 * kMiB}, {4 * kMiB, 3}}},
                      RangeCase{"odd_durable_start", 2 * kMiB, kMiB, 5, {{5, kMiB}, {kMiB + 5, kMiB - 5}}},
                      RangeCase{"smaller_than_a_chunk", 1000, 64 * kMiB, 0, {{0, 1000}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChunkLoopTest, BandwidthLimitShrinksRangesToOneMiBAndIsReadBeforeEveryRange) {
    GlobalBandwidthLimiter limiter(80.0, std::make_shared<HookedTiming>());
    RangeTransferEngine::Parts p = parts(4 * kMiB);
    p.bandwidthLimiter = &limiter;
    RangeTransferEngine engine(p);
    // The hook fires while the second range is being fetched, when its 1 MiB length is already
    // settled, so lifting the limit first shows in the third range. That one may take up to 4 MiB
    // and gets all that remains, 1 MiB + 5 bytes.
    source.script[1].before = [&] { limiter.setLimit(std::nullopt); };

    EXPECT_EQ(run(engine), finalPath);

    EXPECT_EQ(source.requests(), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                     {0, kMiB}, {kMiB, kMiB}, {2 * kMiB, kMiB + 5}}));
    // Indexes count ranges and are not computed from the offset. The third range starts at 2 MiB,
    // and dividing that by the 4 MiB chunk would give 0 again instead of 2.
    std::vector<std::int64_t> queuedIndexes;
    for (const auto& row : journal.chunkHistory()) {
        if (row.state == TransferState::queued) queuedIndexes.push_back(row.index);
    }
    EXPECT_EQ(queuedIndexes, (std::vector<std::int64_t>{0, 1, 2}));
}

// The 64 MiB chunk would cover the file in one request, but under a limit it is split into four.
// Limiter time advances only in sleep, so the fetches themselves use up none of the booked time
// and the number of waits is exact.
TEST_F(ChunkLoopTest, BandwidthLimitedRangesAreBookedWithTheLimiter) {
    auto timing = std::make_shared<HookedTiming>();
    GlobalBandwidthLimiter limiter(80.0, timing);
    RangeTransferEngine::Parts p = parts(64 * kMiB);
    p.bandwidthLimiter = &limiter;
    RangeTransferEngine engine(p);

    EXPECT_EQ(run(engine), finalPath);
    EXPECT_EQ(source.requests().size(), 4u);
    EXPECT_EQ(timing->sleeps, 3) << "every range after the first waits for the one before";
}

// ---- Failures ------------------------------------------------------------------------------

enum class Cut { none, rangeStart, rangeEnd };

struct FaultCase {
    const char* name;
    // Arranges for range 1 (bytes 1 MiB ... 2 MiB) to fail.
    std::function<void(ScriptedRangeSource&, FullInMemoryJournal&, RecordingScheduler&)> arrange;
    std::function<void(const std::exception_ptr&)> checkError;
    // How far the partial file is cut back: none leaves file and row as they were, rangeStart
    // drops the failed range, rangeEnd keeps its bytes because they were already written and
    // synchronised.
    Cut cut;
    // Looked for as a substring of the row's lastError. It is not read for Cut::none, where no
    // failure row is expected.
    const char* lastErrorContains;
};

// Builds a checker for an expected error type. The catch is by reference, so a type derived from E
// passes too, and without the optional callback only the type is checked. Another standard
// exception is reported as a test failure.
template <class E>
std::function<void(const std::exception_ptr&)> is(std::function<void(const E&)> more = nullptr) {
    return [more](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            if (more) more(e);
        } catch (const std::exception& other) {
            ADD_FAILURE() << "unexpected error: " << other.what();
        }
    };
}

// Makes a journal hook that throws whenever the predicate holds, so the error strikes before the
// journal call takes effect. Predicates should compare the operation name first and touch the row
// only afterwards, since the row is a pointer that other operations need not supply.
std::function<void(const std::string&, const JournalChunkRow*)> failWhen(
    std::function<bool(const std::string&, const JournalChunkRow*)> predicate) {
    return [predicate](const std::string& operation, const JournalChunkRow* row) {
        if (predicate(operation, row)) throw std::runtime_error("journal unavailable");
    };
}

class FaultTest : public RangeEngineTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, FailureOfTheSecondRangeLeavesTheRightTruncationPointAndRow) {
    const FaultCase& c = GetParam();
    RecordingScheduler scheduler;
    c.arrange(source, journal, scheduler);
    RangeTransferEngine::Parts p = parts();
    p.diskScheduler = &scheduler;
    p.volumeUUID = "6D2F1A6E-0000-4000-8000-00000000CAFE";
    RangeTransferEngine engine(p);

    // The cases throw unrelated types, so the error is kept as an exception_ptr and rethrown later
    // by the case's own checker.
    std::exception_ptr error;
    try {
        run(engine);
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error) << "the transfer must fail";
    c.checkError(error);

    EXPECT_FALSE(std::filesystem::exists(finalPath));
    EXPECT_FALSE(scheduler.isHeld(*p.volumeUUID)) << "no grant outlives the failure";
    const auto row = journal.row(file.id, 1);
    switch (c.cut) {
        case Cut::none:
            // The file size is the same as after a cut to the range start; what tells the two
            // apart is the row, which must not have become retry_backoff.
            EXPECT_EQ(sizeOf(partialPath), kMiB);
            EXPECT_TRUE(!row || row->state == TransferState::downloading);
            break;
        case Cut::rangeStart:
        case Cut::rangeEnd: {
            // With 1 MiB ranges, range 1 starts at 1 MiB and ends at 2 MiB. The file and the
            // failure row must both name the same point.
            const std::int64_t point = c.cut == Cut::rangeStart ? kMiB : 2 * kMiB;
            EXPECT_EQ(sizeOf(partialPath), point);
            EXPECT_EQ(readFile(partialPath), prefix(point));
            ASSERT_TRUE(row.has_value());
            EXPECT_EQ(row->state, TransferState::retry_backoff);
            EXPECT_EQ(row->offset, point);
            // The row keeps the planned length of the range, even when the cut leaves none of its
            // bytes in the file.
            EXPECT_EQ(row->length, kMiB);
            EXPECT_EQ(row->retries, 1);
            ASSERT_TRUE(row->lastError.has_value());
            EXPECT_NE(row->lastError->find(c.lastErrorContains), std::string::npos) << *row->lastError;
            break;
        }
    }
    // Whatever happened, the durable offset never claims bytes that are not there.
    journal.beforeCall = nullptr;
    EXPECT_LE(journal.durableOffset(file.id, partialPath.string()), sizeOf(partialPath));
    // Holds for the rangeEnd cases too: the file then has 2 MiB, but a retry_backoff row does not
    // count as a checkpoint. The journal may lag behind the file, and the next attempt drops the
    // surplus.
    EXPECT_EQ(journal.durableOffset(file.id, partialPath.string()), kMiB);
}

// Index 1 in a script, the second grant and the second call of a per-range journal operation all
// mean the same range, the one from 1 MiB to 2 MiB. Range 0 therefore completes in every case and
// provides the 1 MiB checkpoint.
const FaultCase kFaults[] = {
    {"fetch_network_error",
     [](ScriptedRangeSource& s, auto&, auto&) {
         s.script[1].before = [] { throw UrlError(urlerror::networkConnectionLost, "reset by peer"); };
     },
     is<UrlError>([](const UrlError& e) { EXPECT_EQ(e.code(), urlerror::networkConnectionLost); }), Cut::rangeStart,
     "URLError(code -1005)"},
    {"fetch_cancelled",
     [](ScriptedRangeSource& s, auto&, auto&) { s.script[1].before = [] { throw CancelledError(); }; },
     is<CancelledError>(), Cut::rangeStart, "CancelledError"},
    {"other_content_hash",
     [](ScriptedRangeSource& s, auto&, auto&) {
         s.script[1].edit = [](RangePayload& p) { p.identity.contentHash = std::string(64, 'f'); };
     },
     is<TransferEngineError>([](const TransferEngineError& e) {
         EXPECT_EQ(e.kind(), TransferEngineError::Kind::remoteMetadataMismatch);
         // The engine reports the field name in Russian; the word means fingerprint. The
         // comparison is exact, so rewording it in the engine breaks this case.
         EXPECT_EQ(e.field(), "отпечаток");
         EXPECT_EQ(e.actual(), std::string(64, 'f'));
         EXPECT_EQ(e.remote()->contentHash, std::string(64, 'f'));
     }),
     Cut::rangeStart, "TransferEngineError.remoteMetadataMismatch"},
    {"one_byte_short",
     [](ScriptedRangeSource& s, auto&, auto&) { s.script[1].edit = [](RangePayload& p) { p.data.pop_back(); }; },
     is<UrlError>([](const UrlError& e) { EXPECT_EQ(e.code(), urlerror::dataLengthExceedsMaximum); }), Cut::rangeStart,
     "URLError(code -1103)"},
    {"one_byte_long",
     [](ScriptedRangeSource& s, auto&, auto&) { s.script[1].edit = [](RangePayload& p) { p.data.push_back(0); }; },
     is<UrlError>([](const UrlError& e) { EXPECT_EQ(e.code(), urlerror::dataLengthExceedsMaximum); }), Cut::rangeStart,
     "URLError(code -1103)"},
    {"volume_grant_fails",
     [](auto&, auto&, RecordingScheduler& s) { s.failAcquisition = 2; }, is<std::runtime_error>(),
     Cut::rangeStart, "volume gone"},
    {"downloading_row_fails",
     [](auto&, FullInMemoryJournal& j, auto&) {
         // This row is written before the request, so its failure comes before any byte of the
         // range arrives and there is nothing to cut.
         j.beforeCall = failWhen([](const std::string& op, const JournalChunkRow* row) {
             return op == "recordChunk" && row->index == 1 && row->state == TransferState::downloading;
         });
     },
     is<std::runtime_error>(), Cut::none, ""},
    {"checkpoint_row_fails",
     [](auto&, FullInMemoryJournal& j, auto&) {
         // By the time this row is written the bytes are in the file and synchronised, hence the
         // cut at the range end and not at its start.
         j.beforeCall = failWhen([](const std::string& op, const JournalChunkRow* row) {
             return op == "recordChunk" && row->index == 1 && row->state == TransferState::queued;
         });
     },
     is<std::runtime_error>(), Cut::rangeEnd, "journal unavailable"},
    {"chunk_completed_event_fails",
     [](auto&, FullInMemoryJournal& j, auto&) {
         // The counter is shared because the hook outlives this function and may be copied along
         // with its std::function. Testing for exactly 2 makes the failure happen once, so later
         // calls of the same operation would go through.
         auto count = std::make_shared<int>(0);
         j.beforeCall = [count](const std::string& op, const JournalChunkRow*) {
             if (op == "recordTransferEvent" && ++*count == 2) throw std::runtime_error("journal unavailable");
         };
     },
     is<std::runtime_error>(), Cut::rangeEnd, "journal unavailable"},
    {"speed_sample_fails",
     [](auto&, FullInMemoryJournal& j, auto&) {
         auto count = std::make_shared<int>(0);
         // Telemetry is part of the range's bookkeeping: an error here fails the transfer even
         // though the checkpoint has been recorded.
         j.beforeCall = [count](const std::string& op, const JournalChunkRow*) {
             if (op == "recordSpeedSample" && ++*count == 2) throw std::runtime_error("journal unavailable");
         };
     },
     is<std::runtime_error>(), Cut::rangeEnd, "journal unavailable"},
    {"write_rate_fails",
     [](auto&, FullInMemoryJournal& j, auto&) {
         auto count = std::make_shared<int>(0);
         j.beforeCall = [count](const std::string& op, const JournalChunkRow*) {
             if (op == "recordDurableWriteRate" && ++*count == 2) throw std::runtime_error("journal unavailable");
         };
     },
     is<std::runtime_error>(), Cut::rangeEnd, "journal unavailable"},
};

INSTANTIATE_TEST_SUITE_P(Steps, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The destination checks of range 1 are calls 5 (before the request), 6 (after the
// fetch) and 7 (after the write); call 1 is the start's.
class DestinationFaultTest : public RangeEngineTest {};

TEST_F(DestinationFaultTest, EachOfTheThreeChecksOfARangeCutsBackToItsStartOrLeavesItAlone) {
    struct Case {
        int call;
        bool rowWritten;
    };
    // Call 1 belongs to the start and calls 2 to 4 to range 0. Call 5 comes before the downloading
    // row is written, so that case finds no row for range 1; calls 6 and 7 come after it and turn
    // it into retry_backoff.
    for (const Case c : {Case{5, false}, Case{6, true}, Case{7, true}}) {
        // The cases share one fixture. Without an empty directory, a new journal and a cleared
        // check list, a later case would resume the earlier transfer and its call number would
        // fall on another range.
        std::filesystem::remove_all(root);
        FullInMemoryJournal fresh;
        checks.clear();
        failCheckAtCall = c.call;
        RangeTransferEngine::Parts p = parts();
        p.journal = &fresh;
        RangeTransferEngine engine(p);

        EXPECT_THROW(run(engine), DestinationFull) << c.call;

        // Holds for call 7 as well, where the range has already been written: until its last check
        // passes, the bytes are cut off again.
        EXPECT_EQ(sizeOf(partialPath), kMiB) << c.call;
        const auto row = fresh.row(file.id, 1);
        EXPECT_EQ(row.has_value(), c.rowWritten) << c.call;
        if (row) {
            EXPECT_EQ(row->state, TransferState::retry_backoff);
            EXPECT_EQ(row->offset, kMiB);
            EXPECT_EQ(row->lastError, std::optional<std::string>("destination full"));
        }
    }
}

// Two failures in a row: the checkpoint throws a runtime_error, then recording that failure throws
// a logic_error. The types are unrelated, so catching the second proves which one reaches the
// caller.
TEST_F(ChunkLoopTest, FailingFailureRecordReplacesTheRangeError) {
    journal.beforeCall = [](const std::string& op, const JournalChunkRow* row) {
        if (op == "recordChunk" && row->index == 1 && row->state == TransferState::queued)
            throw std::runtime_error("checkpoint failed");
        if (op == "recordChunk" && row->state == TransferState::retry_backoff) throw std::logic_error("record failed");
    };
    auto error = thrownBy<std::logic_error>([&] { run(); });
    EXPECT_STREQ(error.what(), "record failed");
    EXPECT_EQ(sizeOf(partialPath), 2 * kMiB) << "cut back at the range end before recording";
}

// The first attempt leaves 2 MiB in the file but only 1 MiB in the journal. The second cuts the
// file to 1 MiB and continues there, so the range without a checkpoint is requested again while
// range 0 is not.
TEST_F(ChunkLoopTest, NextAttemptAfterAFailedCheckpointDropsTheUnrecordedTailAndFetchesNothingTwice) {
    journal.beforeCall = failWhen([](const std::string& op, const JournalChunkRow* row) {
        return op == "recordChunk" && row->index == 1 && row->state == TransferState::queued;
    });
    EXPECT_THROW(run(), std::runtime_error);
    // The hook would otherwise match the same row in the second attempt and fail it too.
    journal.beforeCall = nullptr;
    // A separate source, so that the requests compared below are those of the second attempt
    // alone.
    ScriptedRangeSource again(content, file);
    RangeTransferEngine::Parts p = parts();
    p.transport = &again;
    RangeTransferEngine engine(p);

    EXPECT_EQ(run(engine), finalPath);

    EXPECT_EQ(journal.events(transfer_event::kPartialTailTruncated).size(), 1u);
    EXPECT_EQ(again.requestOffsets(), (std::vector<std::int64_t>{kMiB, 2 * kMiB, 3 * kMiB}));
    EXPECT_EQ(readFile(finalPath), content);
}

TEST_F(ChunkLoopTest, CancellationSeenBeforeARangeLeavesFileAndJournalAsTheyAre) {
    std::stop_source stop;
    RangeTransferEngine::Parts p = parts();
    p.cancel = CancelToken(stop.get_token());
    // The stop is requested during the first fetch, yet that range is still written and recorded.
    // Cancellation is noticed before range 1, ahead of its downloading row, which is why no row
    // exists for it.
    source.script[0].before = [&] { stop.request_stop(); };
    RangeTransferEngine engine(p);

    EXPECT_THROW(run(engine), CancelledError);

    EXPECT_EQ(sizeOf(partialPath), kMiB);
    EXPECT_FALSE(journal.row(file.id, 1).has_value());
    EXPECT_EQ(journal.durableOffset(file.id, partialPath.string()), kMiB);
}

TEST_F(ChunkLoopTest, CancellationAroundTheVolumeGrantWritesNothingMoreAndGivesTheGrantBack) {
    struct Case {
        const char* name;
        bool cancelWhileWaiting;  // otherwise during the fetch, before the turn is asked for
        // Expected scheduler log. Cancelled during the fetch, range 1 gets no grant, so only range
        // 0's pair appears. Cancelled while waiting, the grant still arrives and must be released
        // without a write, which gives a second pair.
        std::vector<std::string> grants;
    };
    const std::vector<std::string> one = {"acquire writer", "release"};
    const std::vector<std::string> two = {"acquire writer", "release", "acquire writer", "release"};
    for (const Case& c : {Case{"during_fetch", false, one}, Case{"while_waiting", true, two}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root);
        FullInMemoryJournal fresh;
        ScriptedRangeSource fetches(content, file);
        std::stop_source stop;
        RecordingScheduler scheduler;
        RangeTransferEngine::Parts p = parts();
        // The engine gets plain pointers to these locals. They are declared before it, so they are
        // destroyed after it.
        p.journal = &fresh;
        p.transport = &fetches;
        p.cancel = CancelToken(stop.get_token());
        p.diskScheduler = &scheduler;
        p.volumeUUID = "0A1B2C3D-0000-4000-8000-000000000002";
        if (c.cancelWhileWaiting) {
            // Runs inside acquire just before the real grant; acquisition 2 is the one for range
            // 1.
            scheduler.whileWaiting = [&](int acquisition) {
                if (acquisition == 2) stop.request_stop();
            };
        } else {
            fetches.script[1].before = [&] { stop.request_stop(); };
        }
        RangeTransferEngine engine(p);

        EXPECT_THROW(run(engine), CancelledError);

        EXPECT_EQ(scheduler.log, c.grants);
        EXPECT_FALSE(scheduler.isHeld(*p.volumeUUID));
        EXPECT_EQ(sizeOf(partialPath), kMiB) << "the cancelled range is never written";
        EXPECT_EQ(fresh.durableOffset(file.id, partialPath.string()), kMiB);
    }
}

// ---- Pauses --------------------------------------------------------------------------------

TEST_F(ChunkLoopTest, PauseRequestedDuringAFetchStopsRightAfterThatRangesCheckpoint) {
    TransferControl control;
    RangeTransferEngine::Parts p = parts();
    p.control = &control;
    // A pause, unlike an error, lets the running range finish: the 2 MiB are kept and recorded,
    // and the stop comes before a third request.
    source.script[1].before = [&] { control.requestPause(); };
    RangeTransferEngine engine(p);

    EXPECT_THROW(run(engine), TransferControlError);

    // At this point the engine has turned the request into the paused state, so the pending flag
    // is gone.
    EXPECT_TRUE(control.paused());
    EXPECT_FALSE(control.pauseRequested());
    EXPECT_EQ(sizeOf(partialPath), 2 * kMiB);
    EXPECT_EQ(journal.row(file.id, 1)->state, TransferState::queued);
    EXPECT_EQ(journal.events(transfer_event::kChunkCompleted).back().bytes, 2 * kMiB);
    EXPECT_EQ(source.requests().size(), 2u);
}

TEST_F(ChunkLoopTest, PauseRequestedDuringTheBandwidthWaitStopsBeforeTheFetch) {
    TransferControl control;
    auto timing = std::make_shared<HookedTiming>();
    // The first range does not wait, so the first sleep, and with it the pause request, belongs to
    // range 1.
    timing->onSleep = [&] { control.requestPause(); };
    GlobalBandwidthLimiter limiter(80.0, timing);
    RangeTransferEngine::Parts p = parts();
    p.control = &control;
    p.bandwidthLimiter = &limiter;
    RangeTransferEngine engine(p);

    EXPECT_THROW(run(engine), TransferControlError);

    EXPECT_EQ(source.requests().size(), 1u);
    // The row is written before the bandwidth wait, so it already exists although the range was
    // never requested. A pause is not a failure, so it does not become retry_backoff.
    EXPECT_EQ(journal.row(file.id, 1)->state, TransferState::downloading) << "the range's row stays as it was";
    EXPECT_EQ(sizeOf(partialPath), kMiB);
    EXPECT_TRUE(control.pauseRequested()) << "the control is not changed by the check";
}

TEST_F(ChunkLoopTest, PausedControlStopsBeforeTheFirstRange) {
    TransferControl control;
    control.requestPause();
    RangeTransferEngine::Parts p = parts();
    p.control = &control;
    RangeTransferEngine engine(p);

    EXPECT_THROW(run(engine), TransferControlError);
    EXPECT_TRUE(source.requests().empty());
    EXPECT_TRUE(journal.chunkHistory().empty());
}

// ---- Entity tags and identities -----------------------------------------------------------------

TEST_F(ChunkLoopTest, FirstEntityTagSeenBindsTheRestOfTheFile) {
    // Makes a payload edit that sets the entity tag, or removes it when given nullopt.
    auto etag = [](std::optional<std::string> value) {
        return [value](RangePayload& p) { p.etag = value; };
    };
    // A range without a tag binds nothing, so "A" from the second range becomes the reference and
    // "B" from the third is the first conflict. The error lists the bound tag before the received
    // one, and the file keeps the two good ranges.
    source.script[0].edit = etag(std::nullopt);
    source.script[1].edit = etag("A");
    source.script[2].edit = etag("B");

    auto error = thrownBy<TransferEngineError>([&] { run(); });

    EXPECT_EQ(error.kind(), TransferEngineError::Kind::rangeETagMismatch);
    EXPECT_EQ(error.items(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(sizeOf(partialPath), 2 * kMiB);
}

TEST_F(ChunkLoopTest, RangeWithoutEntityTagOrWithUntoldIdentityFieldsPasses) {
    source.script[0].edit = [](RangePayload& p) { p.etag = "A"; };
    // An empty string or a size of 0 counts as not told and is not compared. A missing tag also
    // leaves the bound "A" in force for the ranges that follow.
    source.script[1].edit = [](RangePayload& p) {
        p.etag.reset();
        p.identity.id.clear();
        p.identity.rev.clear();
        p.identity.size = 0;
        p.identity.contentHash.clear();
    };
    source.script[2].edit = [](RangePayload& p) { p.etag = "A"; };
    source.script[3].edit = [](RangePayload& p) { p.etag.reset(); };

    EXPECT_EQ(run(), finalPath);
    EXPECT_EQ(readFile(finalPath), content);
}

// ---- Sources and volumes -----------------------------------------------------------------------

TEST_F(ChunkLoopTest, SourceWithoutProgressReportingIsReadThroughThePlainRequirement) {
    // Wraps the fixture's source, which does report progress, behind an interface that does not.
    // The same four ranges arrive, but no progress reaches the telemetry.
    PlainRangeSource plain(source);
    RangeTransferEngine::Parts p = parts();
    p.transport = &plain;
    RangeTransferEngine engine(p);

    EXPECT_EQ(run(engine), finalPath);
    EXPECT_EQ(plain.calls, 4);
    EXPECT_TRUE(journal.telemetry().networkProgress.empty());
}

TEST_F(ChunkLoopTest, WritesTakeAWriterTurnOnTheVolumeOnlyWithSchedulerAndVolume) {
    RecordingScheduler scheduler;
    RangeTransferEngine::Parts p = parts();
    p.diskScheduler = &scheduler;
    {
        RangeTransferEngine withoutVolume(p);
        EXPECT_EQ(run(withoutVolume, true), partialPath);
        EXPECT_TRUE(scheduler.log.empty());
    }
    // The first run left a complete partial file and its checkpoints. With those in place the
    // second engine would have nothing left to write and would take no turns.
    std::filesystem::remove_all(root);
    FullInMemoryJournal fresh;
    p.journal = &fresh;
    p.volumeUUID = "0A1B2C3D-0000-4000-8000-000000000001";
    RangeTransferEngine engine(p);
    EXPECT_EQ(run(engine, true), partialPath);
    std::vector<std::string> expected;
    // One pair for each of the four ranges, including the 5-byte last one: the turn is given back
    // after every range and not held for the whole file.
    for (int i = 0; i < 4; ++i) {
        expected.push_back("acquire writer");
        expected.push_back("release");
    }
    EXPECT_EQ(scheduler.log, expected);
}

}  // namespace
}  // namespace vandrel::test
