// The streaming path end to end: the range transfer engine with the cloud client as a
// streaming source and the queue database as journal, against the loopback fake cloud
// server; and the same download killed with SIGKILL at random moments in a child process
// and started again each time.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "StoreSeeding.h"
#include "TransferTestSupport.h"
#include "store/SQLiteStore.h"
#include "support/FakeCloudServer.h"
#include "support/Numbers.h"
#include "support/TempDir.h"
#include "transfer/CloudStreamingRangeTransport.h"
#include "transfer/ContentHasher.h"
#include "transfer/RangeTransferEngine.h"
#include "transfer/TransferControl.h"

extern char** environ;

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kOneMiB = 1'048'576;
const std::string kCloudPath = "/Съёмки/2024-05-01 Свадьба/A001.mov";

std::int64_t rangeStart(const FakeCloudServer::LoggedRequest& request) {
    const std::string range = request.header("range").value_or("");
    const auto dash = range.find('-');
    return numbers::parseInt(range.substr(6, dash - 6)).value_or(-1);
}
std::int64_t rangeEnd(const FakeCloudServer::LoggedRequest& request) {
    const std::string range = request.header("range").value_or("");
    return numbers::parseInt(range.substr(range.find('-') + 1)).value_or(-2) + 1;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct StreamedFile {
    RemoteFileIdentity identity;
    std::filesystem::path partial, final;
};

StreamedFile addFile(FakeCloudServer& server, const std::filesystem::path& root, std::int64_t size) {
    StreamedFile f;
    f.identity.id = server.addGeneratedFile(kCloudPath, size, 7);
    f.identity.rev = server.fileRev(kCloudPath);
    f.identity.size = size;
    f.identity.contentHash = server.fileContentHash(kCloudPath);
    f.identity.path = kCloudPath;
    f.final = root / "Project" / "A001.mov";
    f.partial = root / "Project" / "A001.mov.partial";
    return f;
}

class StreamingTransferTest : public ::testing::TestWithParam<int> {};

TEST_P(StreamingTransferTest, StreamsTheWholeFileWithTheStoreAsJournal) {
    const int workers = GetParam();
    FakeCloudServer server;
    TempDir dir;
    const std::int64_t size = 150 * kOneMiB + 123;
    StreamedFile f = addFile(server, dir / "Archive", size);
    SQLiteStore store(dir / "vandrel.sqlite3");
    store.migrate();
    seedTransferFile(store, f.identity);

    DropboxClientOptions options;
    options.endpoints = DropboxEndpoints::allAt(server.baseURL());
    auto client = std::make_shared<DropboxClient>([] { return std::string("fake-access-token"); }, nullptr, options);
    CloudStreamingRangeTransport transport(client);
    RangeTransferEngine::Parts parts;
    parts.transport = &transport;
    parts.journal = &store;
    parts.networkPrefetchWorkers = workers;
    parts.playabilityProbe = [](const std::filesystem::path&) {};
    RangeTransferEngine engine(parts);

    const auto result = engine.transfer(f.identity, f.partial, f.final, dir / "Archive", false, [](std::int64_t) {});
    EXPECT_EQ(result, f.final);
    EXPECT_EQ(contentHash(f.final), f.identity.contentHash);
    EXPECT_FALSE(std::filesystem::exists(f.partial));
    EXPECT_EQ(store.durableOffset(f.identity.id, f.partial.string()), size);

    auto requests = server.requestsFor("files/download");
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(workers));
    std::sort(requests.begin(), requests.end(), [](auto& a, auto& b) { return rangeStart(a) < rangeStart(b); });
    std::int64_t expectedStart = 0;
    for (const auto& request : requests) {
        EXPECT_EQ(rangeStart(request), expectedStart);
        expectedStart = rangeEnd(request);
    }
    EXPECT_EQ(expectedStart, size);
    EXPECT_EQ(StreamingRAMBudget::shared()->usage().reservedBytes, 0);
}

TEST_P(StreamingTransferTest, ResumesAtTheStoredCheckpointAndRequestsOnlyTheRest) {
    const int workers = GetParam();
    FakeCloudServer server;
    TempDir dir;
    const std::int64_t size = 100 * kOneMiB;
    StreamedFile f = addFile(server, dir / "Archive", size);
    SQLiteStore store(dir / "vandrel.sqlite3");
    store.migrate();
    seedTransferFile(store, f.identity);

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
        EXPECT_THROW(engine.transfer(f.identity, f.partial, f.final, dir / "Archive", false,
                                     [&](std::int64_t left) {
                                         if (left == size - 64 * kOneMiB) control.requestPause();
                                     }),
                     TransferControlError);
    }
    EXPECT_EQ(store.durableOffset(f.identity.id, f.partial.string()), 64 * kOneMiB);
    EXPECT_EQ(std::filesystem::file_size(f.partial), static_cast<std::uintmax_t>(64 * kOneMiB));

    control.resume();
    server.clearLog();
    RangeTransferEngine engine(parts);
    engine.transfer(f.identity, f.partial, f.final, dir / "Archive", false, [](std::int64_t) {});
    EXPECT_EQ(contentHash(f.final), f.identity.contentHash);
    auto requests = server.requestsFor("files/download");
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) EXPECT_GE(rangeStart(request), 64 * kOneMiB);
}

// ---- Killed at random moments -------------------------------------------------------------

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output) {
        std::vector<char*> raw;
        for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("posix_spawn failed");
    }
    ~ChildProcess() {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            wait(std::chrono::seconds(30));
        }
    }
    void kill() { ::kill(pid_, SIGKILL); }
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return status;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(1ms);
        }
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

std::string integrityCheck(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return result;
}

TEST_P(StreamingTransferTest, KilledAtRandomMomentsTheStreamResumesAndEndsVerified) {
    FakeCloudServer server;
    TempDir dir;
    const std::int64_t size = 200 * kOneMiB + 321;
    StreamedFile f = addFile(server, dir / "Archive", size);
    const std::filesystem::path database = dir / "vandrel.sqlite3";
    {
        SQLiteStore store(database);
        store.migrate();
        seedTransferFile(store, f.identity);
    }
    auto durableOffset = [&] {
        SQLiteStore store(database);
        return store.durableOffset(f.identity.id, f.partial.string());
    };
    const std::vector<std::string> argv = {VANDREL_STREAMING_TRANSFER_CHILD,
                                           "--server", server.baseURL(),
                                           "--token", "fake-access-token",
                                           "--database", database.string(),
                                           "--root", (dir / "Archive").string(),
                                           "--file-id", f.identity.id,
                                           "--rev", f.identity.rev,
                                           "--size", numbers::formatInt(size),
                                           "--hash", f.identity.contentHash,
                                           "--cloud-path", kCloudPath,
                                           "--workers", std::to_string(GetParam())};
    const std::filesystem::path output = dir / "child.log";

    std::atomic<bool> watching{true};
    std::atomic<int> incompleteSightings{0};
    std::atomic<int> sightings{0};
    std::thread watcher([&] {
        while (watching) {
            std::error_code ec;
            const auto seen = std::filesystem::file_size(f.final, ec);
            if (!ec) {
                ++sightings;
                if (static_cast<std::int64_t>(seen) != size) ++incompleteSightings;
            }
            std::this_thread::sleep_for(200us);
        }
    });

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> extraMilliseconds(0, 250);

    int kills = 0;
    bool finished = false;
    for (int attempt = 0; attempt < 7 && !finished; ++attempt) {
        const std::int64_t durable = durableOffset();
        const std::int64_t target = std::uniform_int_distribution<std::int64_t>(durable, size)(random);
        const std::size_t logged = server.requestCount();
        {
            ChildProcess child(argv, output);
            std::optional<int> status;
            waitUntil(
                [&] {
                    std::error_code ec;
                    const auto length = std::filesystem::file_size(f.partial, ec);
                    if ((!ec && static_cast<std::int64_t>(length) >= target) || std::filesystem::exists(f.final))
                        return true;
                    status = child.wait(0ms);
                    return status.has_value();
                },
                120s);
            if (!status) {
                std::this_thread::sleep_for(std::chrono::milliseconds(extraMilliseconds(random)));
                status = child.wait(0ms);
            }
            if (status) {
                finished = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
                ASSERT_TRUE(finished) << readText(output);
            } else {
                child.kill();
                ASSERT_TRUE(child.wait(30s).has_value());
                ++kills;
            }
        }
        const auto requests = server.requests();
        for (std::size_t i = logged; i < requests.size(); ++i) {
            if (requests[i].route != "files/download") continue;
            EXPECT_GE(rangeStart(requests[i]), durable) << "attempt " << attempt << " fetched below its checkpoint";
        }
        if (std::filesystem::exists(f.final)) {
            EXPECT_EQ(contentHash(f.final), f.identity.contentHash) << "a final file that was not verified";
        }
        EXPECT_LE(durableOffset(), std::filesystem::exists(f.partial)
                                       ? static_cast<std::int64_t>(std::filesystem::file_size(f.partial))
                                       : size);
    }
    if (!finished) {
        ChildProcess child(argv, output);
        const auto status = child.wait(180s);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readText(output);
    }
    watching = false;
    watcher.join();

    RecordProperty("kills", kills);
    EXPECT_GE(kills, 1) << "no run was interrupted";
    EXPECT_EQ(contentHash(f.final), f.identity.contentHash);
    EXPECT_FALSE(std::filesystem::exists(f.partial));
    EXPECT_GT(sightings.load(), 0);
    EXPECT_EQ(incompleteSightings.load(), 0);
    EXPECT_EQ(integrityCheck(database), "ok");
}

INSTANTIATE_TEST_SUITE_P(Segments, StreamingTransferTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneStream") : std::string("TwoStreams");
                         });

}  // namespace
}  // namespace vandrel::test
