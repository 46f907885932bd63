// The engine end to end: the cloud client against the fake cloud server, the queue
// database as journal, the partial file on disk.
#include <algorithm>

#include <gtest/gtest.h>

#include "RangeEngineTestSupport.h"
#include "TransferChildSupport.h"
#include "cloud/DropboxClient.h"
#include "cloud/DropboxErrors.h"
#include "store/SQLiteStore.h"
#include "support/FakeCloudServer.h"
#include "transfer/CloudRangeTransport.h"

namespace vandrel::test {
namespace {

using Fault = FakeCloudServer::Fault;

class RangeTransferStoreTest : public ::testing::Test {
protected:
    RangeTransferStoreTest() : store(dir / "vandrel.sqlite3") {
        store.migrate();
        // Id, revision and hash are taken from the server, so the identity seeded in the database
        // matches what the downloads report.
        const std::string path = "/Съёмки/2024-05-01 Свадьба/A002.mov";
        file.id = server.addGeneratedFile(path, size, 5);
        file.rev = server.fileRev(path);
        file.size = size;
        file.contentHash = server.fileContentHash(path);
        file.path = path;
        seedTransferFile(store, file);
        DropboxClientOptions options;
        options.endpoints = DropboxEndpoints::allAt(server.baseURL());
        client = std::make_shared<DropboxClient>([] { return std::string("fake-access-token"); }, nullptr, options);
    }

    // Builds a new transport and engine on each call, so a second call acts like a restarted
    // program: progress carries over only through the database and the partial file.
    std::filesystem::path transfer(bool deferVerification = false) {
        CloudRangeTransport transport(client);
        RangeTransferEngine::Parts parts;
        parts.networkChunkSize = kMiB;
        parts.transport = &transport;
        parts.journal = &store;
        // The generated bytes are not a playable video, so the probe accepts everything and the
        // content hash decides.
        parts.playabilityProbe = [](const std::filesystem::path&) {};
        RangeTransferEngine engine(parts);
        return engine.transfer(file, partialPath, finalPath, root, deferVerification, [](std::int64_t) {});
    }

    // Lists the transfer events of this file in the order they were recorded; the filter on job_id
    // leaves out history from other jobs.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
            Statement select =
                tx.prepare("SELECT event FROM job_history WHERE job_id='native-transfer' AND file_id=?1 ORDER BY id;");
            select.bindText(1, file.id);
            while (select.step()) out.push_back(select.text(0));
        });
        return out;
    }
    // Returns an empty string when the chunk has no row, so a missing row fails the comparison
    // with a state name.
    std::string chunkState(std::int64_t index) {
        std::string state;
        store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
            Statement select = tx.prepare("SELECT state FROM chunks WHERE file_id=?1 AND chunk_index=?2;");
            select.bindText(1, file.id).bindInt(2, index);
            if (select.step()) state = select.text(0);
        });
        return state;
    }
    std::vector<std::int64_t> requestedOffsets() {
        std::vector<std::int64_t> out;
        for (const auto& r : server.requestsFor("files/download")) {
            const std::string range = r.header("range").value_or("");
            // Skips the six characters of "bytes=" and reads up to the hyphen:
            // "bytes=1048576-2097151" gives 1048576. A request without a Range header makes substr
            // throw, which fails the test.
            out.push_back(std::stoll(range.substr(6, range.find('-') - 6)));
        }
        return out;
    }

    FakeCloudServer server;
    TempDir dir;
    // Must stay below dir, because members are initialised in declaration order and the database
    // file lies in that folder. The store is also destroyed before dir.
    SQLiteStore store;
    // Gives three full ranges of 1 MiB and a last one of 77 bytes, so the data occupies chunks 0
    // to 3.
    const std::int64_t size = 3 * kMiB + 77;
    RemoteFileIdentity file;
    std::shared_ptr<DropboxClient> client;
    std::filesystem::path root = dir / "Archive";
    std::filesystem::path finalPath = root / "2024" / "2024-05-01 Свадьба" / "A002.mov";
    std::filesystem::path partialPath = root / "2024" / "2024-05-01 Свадьба" / "A002.mov.partial";
};

TEST_F(RangeTransferStoreTest, DownloadsVerifiesAndRecordsEveryCheckpointInTheDatabase) {
    EXPECT_EQ(transfer(), finalPath);

    EXPECT_EQ(contentHash(finalPath), file.contentHash);
    EXPECT_EQ(events(), (std::vector<std::string>{"chunk_completed", "chunk_completed", "chunk_completed",
                                                  "chunk_completed", "disk_hash_verified"}));
    EXPECT_EQ(store.durableOffset(file.id, partialPath.string()), size);
    // Index 4 follows the last data chunk and holds the marker for the verification stage, not
    // downloaded bytes.
    EXPECT_EQ(chunkState(4), "verifying");
}

TEST_F(RangeTransferStoreTest, CutConnectionLeavesTheDurablePrefixAndTheNextAttemptFetchesOnlyTheRest) {
    // The third range's body is cut after half of it.
    CloudRangeTransport transport(client);
    RangeTransferEngine::Parts parts;
    parts.networkChunkSize = kMiB;
    parts.transport = &transport;
    parts.journal = &store;
    RangeTransferEngine engine(parts);
    // Counts the destination checks to hit an exact moment. Call 5 comes before the second range
    // and call 8 before the third, so the engine makes three checks per range; a change in that
    // number moves the fault to another place.
    int checks = 0;
    auto destination = [&](std::int64_t) {
        // Call 8 is the check before the third range is requested.
        if (++checks == 8) server.injectFault("files/download", Fault::cutBodyAfter(kMiB / 2));
    };
    EXPECT_THROW(engine.transfer(file, partialPath, finalPath, root, true, destination), DropboxNetworkError);

    // The half range that arrived before the cut counts neither in the database nor in the file:
    // both stop at 2 MiB, the end of the last complete range.
    EXPECT_EQ(store.durableOffset(file.id, partialPath.string()), 2 * kMiB);
    EXPECT_EQ(std::filesystem::file_size(partialPath), static_cast<std::uintmax_t>(2 * kMiB));
    // Chunk 2 is the third range, the one whose body was cut; it is marked for another try.
    EXPECT_EQ(chunkState(2), "retry_backoff");

    // Drops the first attempt's requests, so the offsets below belong to the resumed one alone.
    server.clearLog();
    EXPECT_EQ(transfer(true), partialPath);
    EXPECT_EQ(requestedOffsets(), (std::vector<std::int64_t>{2 * kMiB, 3 * kMiB}));
    EXPECT_EQ(contentHash(partialPath), file.contentHash);
    // With verification deferred the last event is the staging one, and the file keeps its partial
    // name.
    EXPECT_EQ(events().back(), "download_staged_for_verification");
}

TEST_F(RangeTransferStoreTest, CheckpointsFollowAPartialLeftUnderAnOldFolderName) {
    // A first attempt under the old project folder name.
    const std::filesystem::path oldFolder = root / "2024" / "2024-05-01 Свадьба (старое)";
    {
        CloudRangeTransport transport(client);
        RangeTransferEngine::Parts parts;
        parts.networkChunkSize = kMiB;
        parts.transport = &transport;
        parts.journal = &store;
        RangeTransferEngine engine(parts);
        int checks = 0;
        auto destination = [&](std::int64_t) {
            if (++checks == 5) throw DestinationFull();  // before the second range
        };
        // The exception at the fifth check leaves exactly one durable range, 1 MiB, at the old
        // path.
        EXPECT_THROW(engine.transfer(file, oldFolder / "A002.mov.partial", oldFolder / "A002.mov", root, true, destination),
                     DestinationFull);
    }
    // The store's rows are at the old path; the queue now expects the new one. Bring the
    // rows along as the start of the transfer would find them after a rename elsewhere.
    store.relocateCheckpoint(file.id, (oldFolder / "A002.mov.partial").string(), partialPath.string());
    server.clearLog();

    // The transfer is asked for the new folder but finishes in the old one, where the partial was
    // found.
    EXPECT_EQ(transfer(), oldFolder / "A002.mov");

    EXPECT_EQ(requestedOffsets().front(), kMiB);
    EXPECT_EQ(contentHash(oldFolder / "A002.mov"), file.contentHash);
    const auto all = events();
    EXPECT_NE(std::find(all.begin(), all.end(), "partial_checkpoint_relocated"), all.end());
    // The rows were moved to the new path above, so finding the full size under the old one shows
    // that the engine moved them back to where the file lies.
    EXPECT_EQ(store.durableOffset(file.id, (oldFolder / "A002.mov.partial").string()), size);
}

}  // namespace
}  // namespace vandrel::test
