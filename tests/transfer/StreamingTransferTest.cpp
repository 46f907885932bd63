// The streaming path end to end: the range transfer engine with the cloud client as a
// streaming source and the queue database as journal, against the loopback fake cloud
// server; and the same download killed with SIGKILL at random moments in a child process
// and started again each time.
#include <algorithm>

#include <gtest/gtest.h>

#include "TransferChildSupport.h"
#include "transfer/CloudStreamingRangeTransport.h"
#include "transfer/RangeTransferEngine.h"
#include "transfer/TransferControl.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kOneMiB = 1'048'576;
const std::string kCloudPath = "/Съёмки/2024-05-01 Свадьба/A001.mov";

// The parameter is the number of network prefetch workers, so each test body runs once with one
// stream and once with two.
class StreamingTransferTest : public ::testing::TestWithParam<int> {};

TEST_P(StreamingTransferTest, StreamsTheWholeFileWithTheStoreAsJournal) {
    const int workers = GetParam();
    FakeCloudServer server;
    TempDir dir;
    // The extra 123 bytes keep the size off a MiB boundary, so the last range has to end on an odd
    // length.
    const std::int64_t size = 150 * kOneMiB + 123;
    const ChildDownload f = addChildDownload(server, dir / "Archive", kCloudPath, size, 7);
    SQLiteStore store(dir / "vandrel.sqlite3");
    store.migrate();
    // The tables must exist before this insert, and the file row must exist before the engine
    // journals, because chunk rows refer to it.
    seedTransferFile(store, f.file);

    DropboxClientOptions options;
    options.endpoints = DropboxEndpoints::allAt(server.baseURL());
    auto client = std::make_shared<DropboxClient>([] { return std::string("fake-access-token"); }, nullptr, options);
    CloudStreamingRangeTransport transport(client);
    RangeTransferEngine::Parts parts;
    // The engine is given plain pointers, so the transport and the store are declared before it
    // and outlive it.
    parts.transport = &transport;
    parts.journal = &store;
    parts.networkPrefetchWorkers = workers;
    // The served bytes are generated and are no real movie, so the probe accepts whatever it is
    // given.
    parts.playabilityProbe = [](const std::filesystem::path&) {};
    RangeTransferEngine engine(parts);

    const auto result = engine.transfer(f.file, f.partial, f.final, dir / "Archive", false, [](std::int64_t) {});
    EXPECT_EQ(result, f.final);
    EXPECT_EQ(contentHash(f.final), f.file.contentHash);
    EXPECT_FALSE(std::filesystem::exists(f.partial));
    // The journal row is still found under the partial path although that file is gone by now.
    EXPECT_EQ(store.durableOffset(f.file.id, f.partial.string()), size);

    auto requests = server.requestsFor("files/download");
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(workers));
    // Two streams may reach the server in either order, so the log is sorted before the ranges are
    // compared.
    std::sort(requests.begin(), requests.end(), [](auto& a, auto& b) { return rangeStart(a) < rangeStart(b); });
    std::int64_t expectedStart = 0;
    for (const auto& request : requests) {
        // rangeEnd is one past the last byte: after bytes=0-99 the next request must start at 100.
        // A gap or an overlap fails here.
        EXPECT_EQ(rangeStart(request), expectedStart);
        expectedStart = rangeEnd(request);
    }
    EXPECT_EQ(expectedStart, size);
    // The budget is shared across the process, so a reservation left behind would also count
    // against later transfers.
    EXPECT_EQ(StreamingRAMBudget::shared()->usage().reservedBytes, 0);
}

TEST_P(StreamingTransferTest, ResumesAtTheStoredCheckpointAndRequestsOnlyTheRest) {
    const int workers = GetParam();
    FakeCloudServer server;
    TempDir dir;
    const std::int64_t size = 100 * kOneMiB;
    const ChildDownload f = addChildDownload(server, dir / "Archive", kCloudPath, size, 7);
    SQLiteStore store(dir / "vandrel.sqlite3");
    store.migrate();
    seedTransferFile(store, f.file);

    DropboxClientOptions options;
    options.endpoints = DropboxEndpoints::allAt(server.baseURL());
    auto client = std::make_shared<DropboxClient>([] { return std::string("fake-access-token"); }, nullptr, options);
    CloudStreamingRangeTransport transport(client);
    RangeTransferEngine::Parts parts;
    parts.transport = &transport;
    parts.journal = &store;
    parts.networkPrefetchWorkers = workers;
    parts.playabilityProbe = [](const std::filesystem::path&) {};

    // A first attempt stops at its first checkpoint (64 MiB) through a pause.
    TransferControl control;
    parts.control = &control;
    {
        RangeTransferEngine engine(parts);
        EXPECT_THROW(engine.transfer(f.file, f.partial, f.final, dir / "Archive", false,
                                     [&](std::int64_t left) {
                                         // The callback gets the bytes still to go: 100 MiB less
                                         // the first 64 leaves 36 MiB. The match is exact, so
                                         // without a report of that very value no pause is
                                         // requested and the expected throw is missed.
                                         if (left == size - 64 * kOneMiB) control.requestPause();
                                     }),
                     TransferControlError);
    }
    EXPECT_EQ(store.durableOffset(f.file.id, f.partial.string()), 64 * kOneMiB);
    // The partial file ends exactly at the checkpoint, with no bytes past what the journal claims.
    EXPECT_EQ(std::filesystem::file_size(f.partial), static_cast<std::uintmax_t>(64 * kOneMiB));

    // The second engine shares this control through parts, so the pause has to be lifted before it
    // starts.
    control.resume();
    // Drops the first attempt's requests, which began at byte 0 and would fail the range check
    // below.
    server.clearLog();
    RangeTransferEngine engine(parts);
    engine.transfer(f.file, f.partial, f.final, dir / "Archive", false, [](std::int64_t) {});
    EXPECT_EQ(contentHash(f.final), f.file.contentHash);
    auto requests = server.requestsFor("files/download");
    // With an empty log the loop below would pass without checking anything.
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) EXPECT_GE(rangeStart(request), 64 * kOneMiB);
}

// ---- Killed at random moments -------------------------------------------------------------

TEST_P(StreamingTransferTest, KilledAtRandomMomentsTheStreamResumesAndEndsVerified) {
    FakeCloudServer server;
    TempDir dir;
    const std::int64_t size = 200 * kOneMiB + 321;
    const std::filesystem::path root = dir / "Archive";
    const ChildDownload d = addChildDownload(server, root, kCloudPath, size, 7);
    const std::filesystem::path database = dir / "vandrel.sqlite3";
    {
        // The scope closes this connection before the child process opens the same database.
        SQLiteStore store(database);
        store.migrate();
        seedTransferFile(store, d.file);
    }
    // Every run gets the same arguments, so a restarted child can learn its progress only from the
    // database and the partial file.
    const auto argv = transferChildArguments(server, database, root, d.file, {"--workers", std::to_string(GetParam())});

    KillOutcome outcome;
    // Up to seven runs may be killed, each given 120 s to reach its kill point; a last run then
    // has 180 s to finish.
    killAtRandomMomentsUntilDone(server, argv, database, d, KillSchedule{7, 120s, 180s}, outcome);
    RecordProperty("kills", outcome.kills);
}

INSTANTIATE_TEST_SUITE_P(Segments, StreamingTransferTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Test names must be unique within the suite, so a third worker count
                             // needs its own name here: anything but 1 becomes TwoStreams.
                             return info.param == 1 ? std::string("OneStream") : std::string("TwoStreams");
                         });

}  // namespace
}  // namespace vandrel::test
