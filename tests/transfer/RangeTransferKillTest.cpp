// A checkpointed download killed with SIGKILL at random moments and started again each time
// must end with the right bytes, must never show a final file that was not verified, must
// never fetch a byte below a durable checkpoint twice, and must leave a sound database.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "RangeEngineTestSupport.h"
#include "StoreSeeding.h"
#include "store/SQLiteStore.h"
#include "support/FakeCloudServer.h"
#include "support/Numbers.h"
#include "transfer/ContentHasher.h"

extern char** environ;

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

// A started child process; killed (if still running) and reaped on destruction.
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
    // The wait status once the process has ended, or nullopt after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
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

// The first byte of a "bytes=a-b" request.
std::int64_t rangeStart(const FakeCloudServer::LoggedRequest& request) {
    const std::string range = request.header("range").value_or("");
    const auto dash = range.find('-');
    return numbers::parseInt(range.substr(6, dash - 6)).value_or(-1);
}
std::int64_t rangeLength(const FakeCloudServer::LoggedRequest& request) {
    const std::string range = request.header("range").value_or("");
    const auto dash = range.find('-');
    return numbers::parseInt(range.substr(dash + 1)).value_or(-2) - rangeStart(request) + 1;
}

TEST(RangeTransferKillTest, KilledAtRandomMomentsTheDownloadResumesAndEndsVerified) {
    FakeCloudServer server;
    TempDir dir;
    const std::string cloudPath = "/Съёмки/2024-05-01 Свадьба/A001.mov";
    const std::int64_t size = 40 * kMiB + 321;
    const std::int64_t chunk = kMiB;
    RemoteFileIdentity file;
    file.id = server.addGeneratedFile(cloudPath, size, 11);
    file.rev = server.fileRev(cloudPath);
    file.size = size;
    file.contentHash = server.fileContentHash(cloudPath);
    file.path = cloudPath;

    const std::filesystem::path database = dir / "vandrel.sqlite3";
    const std::filesystem::path root = dir / "Archive";
    const std::filesystem::path finalPath = root / "Project" / "A001.mov";
    const std::filesystem::path partialPath = root / "Project" / "A001.mov.partial";
    {
        SQLiteStore store(database);
        store.migrate();
        seedTransferFile(store, file);
    }
    auto durableOffset = [&] {
        SQLiteStore store(database);
        return store.durableOffset(file.id, partialPath.string());
    };
    const std::vector<std::string> argv = {VANDREL_RANGE_TRANSFER_CHILD,
                                           "--server", server.baseURL(),
                                           "--token", "fake-access-token",
                                           "--database", database.string(),
                                           "--root", root.string(),
                                           "--file-id", file.id,
                                           "--rev", file.rev,
                                           "--size", numbers::formatInt(size),
                                           "--hash", file.contentHash,
                                           "--cloud-path", cloudPath,
                                           "--chunk", numbers::formatInt(chunk)};
    const std::filesystem::path output = dir / "child.log";

    // Every sighting of the final file must be the complete file.
    std::atomic<bool> watching{true};
    std::atomic<int> incompleteSightings{0};
    std::atomic<int> sightings{0};
    std::thread watcher([&] {
        while (watching) {
            std::error_code ec;
            const auto seen = std::filesystem::file_size(finalPath, ec);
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

    // Each run is killed once its partial file has reached a random length between its
    // durable offset and the end (the end: while it is verified and moved), plus up to a
    // quarter of a second.
    int kills = 0;
    bool finished = false;
    std::int64_t fetched = 0;
    for (int attempt = 0; attempt < 6 && !finished; ++attempt) {
        const std::int64_t durable = durableOffset();
        const std::int64_t target = std::uniform_int_distribution<std::int64_t>(durable, size)(random);
        const std::size_t logged = server.requestCount();
        {
            ChildProcess child(argv, output);
            std::optional<int> status;
            waitUntil(
                [&] {
                    std::error_code ec;
                    const auto length = std::filesystem::file_size(partialPath, ec);
                    if ((!ec && static_cast<std::int64_t>(length) >= target) || std::filesystem::exists(finalPath))
                        return true;
                    status = child.wait(0ms);
                    return status.has_value();
                },
                60s);
            if (!status) {
                std::this_thread::sleep_for(std::chrono::milliseconds(extraMilliseconds(random)));
                status = child.wait(0ms);
            }
            if (status) {
                finished = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
                ASSERT_TRUE(finished) << readFile(output);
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
            fetched += rangeLength(requests[i]);
        }
        if (std::filesystem::exists(finalPath)) {
            EXPECT_EQ(contentHash(finalPath), file.contentHash) << "a final file that was not verified";
        }
        EXPECT_LE(durableOffset(), std::filesystem::exists(partialPath)
                                       ? static_cast<std::int64_t>(std::filesystem::file_size(partialPath))
                                       : size);
    }
    if (!finished) {
        const std::int64_t durable = durableOffset();
        const std::size_t logged = server.requestCount();
        ChildProcess child(argv, output);
        const auto status = child.wait(120s);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(output);
        const auto requests = server.requests();
        for (std::size_t i = logged; i < requests.size(); ++i) {
            if (requests[i].route != "files/download") continue;
            EXPECT_GE(rangeStart(requests[i]), durable);
            fetched += rangeLength(requests[i]);
        }
    }
    watching = false;
    watcher.join();

    RecordProperty("kills", kills);
    RecordProperty("bytesFetched", std::to_string(fetched));
    EXPECT_GE(kills, 1) << "no run was interrupted";
    EXPECT_EQ(contentHash(finalPath), file.contentHash);
    EXPECT_FALSE(std::filesystem::exists(partialPath));
    EXPECT_GT(sightings.load(), 0);
    EXPECT_EQ(incompleteSightings.load(), 0);
    // Each kill loses at most the one range that was in flight.
    EXPECT_LE(fetched, size + kills * chunk);
    EXPECT_EQ(integrityCheck(database), "ok");
}

}  // namespace
}  // namespace vandrel::test
