#pragma once
// What the end-to-end transfer tests share: the rows a transfer's journal needs in the queue
// database, the transfer child (child/TransferChild.cpp) with its arguments and paths, a
// started child process (support/ChildProcess.h, the database check in
// support/KillTestSupport.h), and the run that kills the child at random moments until the
// download is done.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "TransferTestSupport.h"
#include "model/TransferContracts.h"
#include "store/SQLiteStore.h"
#include "store/Statement.h"
#include "support/ChildProcess.h"
#include "support/FakeCloudServer.h"
#include "support/KillTestSupport.h"
#include "support/Numbers.h"
#include "support/TempDir.h"
#include "transfer/ContentHasher.h"

namespace vandrel::test {

// ---- The queue database --------------------------------------------------------------------

// A project, its source and the file (chunk rows refer to the file).
inline void seedTransferFile(SQLiteStore& store, const RemoteFileIdentity& file,
                             const std::string& projectID = "project:transfer") {
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        Statement project = tx.prepare(
            "INSERT OR IGNORE INTO projects(id,event_date,fallback_date,title,mapping_status,media_profile_id,"
            "created_at,updated_at,archive_folder_name) VALUES(?1,'2024-05-01','2024-05-01',?2,'mapped','default',"
            "datetime('now'),datetime('now'),?2);");
        project.bindText(1, projectID).bindText(2, "2024-05-01 Свадьба");
        project.run();
        Statement source = tx.prepare(
            "INSERT OR IGNORE INTO sources(id,project_id,root_kind,canonical_path,display_path) "
            "VALUES(?1,?2,'shared',?3,?3);");
        source.bindText(1, "source:" + projectID).bindText(2, projectID).bindText(3, "/Съёмки");
        source.run();
        Statement insert = tx.prepare(
            "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
            "local_relative_path,included,exclusion_reason,verification_state,duplicate_of_path,media_track) "
            "VALUES(?1,?2,?3,?1,lower(?4),?4,?5,?6,?7,?4,1,NULL,'discovered',NULL,'video');");
        insert.bindText(1, file.id)
            .bindText(2, projectID)
            .bindText(3, "source:" + projectID)
            .bindText(4, file.path)
            .bindText(5, file.rev)
            .bindText(6, file.contentHash)
            .bindInt(7, file.size);
        insert.run();
    });
}

// ---- Requests seen by the fake cloud server --------------------------------------------------

// The first byte and the end (one past the last byte) of a "bytes=a-b" request.
inline std::int64_t rangeStart(const FakeCloudServer::LoggedRequest& request) {
    const std::string range = request.header("range").value_or("");
    const auto dash = range.find('-');
    return numbers::parseInt(range.substr(6, dash - 6)).value_or(-1);
}
inline std::int64_t rangeEnd(const FakeCloudServer::LoggedRequest& request) {
    const std::string range = request.header("range").value_or("");
    return numbers::parseInt(range.substr(range.find('-') + 1)).value_or(-2) + 1;
}

// ---- The transfer child ----------------------------------------------------------------------

// A cloud file of the fake server, with the paths the child gives it below `root`.
struct ChildDownload {
    RemoteFileIdentity file;
    std::filesystem::path partial;
    std::filesystem::path final;
};

inline ChildDownload addChildDownload(FakeCloudServer& server, const std::filesystem::path& root,
                                      const std::string& cloudPath, std::int64_t size, std::uint64_t seed) {
    ChildDownload d;
    d.file.id = server.addGeneratedFile(cloudPath, size, seed);
    d.file.rev = server.fileRev(cloudPath);
    d.file.size = size;
    d.file.contentHash = server.fileContentHash(cloudPath);
    d.file.path = cloudPath;
    const std::string name = std::filesystem::path(cloudPath).filename().string();
    d.final = root / "Project" / name;
    d.partial = root / "Project" / (name + ".partial");
    return d;
}

// The child's command line; `mode` is {"--chunk", BYTES} or {"--workers", "1"|"2"}.
inline std::vector<std::string> transferChildArguments(const FakeCloudServer& server,
                                                       const std::filesystem::path& database,
                                                       const std::filesystem::path& root, const RemoteFileIdentity& file,
                                                       const std::vector<std::string>& mode) {
    std::vector<std::string> argv = {VANDREL_TRANSFER_CHILD,
                                     "--server", server.baseURL(),
                                     "--token", "fake-access-token",
                                     "--database", database.string(),
                                     "--root", root.string(),
                                     "--file-id", file.id,
                                     "--rev", file.rev,
                                     "--size", numbers::formatInt(file.size),
                                     "--hash", file.contentHash,
                                     "--cloud-path", file.path};
    argv.insert(argv.end(), mode.begin(), mode.end());
    return argv;
}

// ---- Killed at random moments -------------------------------------------------------------

struct KillSchedule {
    int attempts;                      // runs that may be killed
    std::chrono::seconds runLimit;     // longest wait for a run to reach its kill point
    std::chrono::seconds lastRunLimit; // the run that is left to finish
};

struct KillOutcome {
    int kills = 0;
    std::int64_t bytesFetched = 0;  // over all runs, from the server's log of ranges
};

// Starts the child again and again over `database` (seeded beforehand), killing each run
// once its partial file has reached a random length between its durable offset and the end
// (the end: while it is verified and moved), plus up to a quarter of a second; a last run
// is left to finish when no earlier one did. Checks as it goes that no run fetches below
// its durable checkpoint, that every sighting of the final file is the complete verified
// file and that the durable offset never claims bytes the partial file lacks; at the end,
// that the final file is right, the partial gone, at least one run was killed and the
// database is sound. Fatal failures end it early (check HasFatalFailure()).
inline void killAtRandomMomentsUntilDone(FakeCloudServer& server, const std::vector<std::string>& argv,
                                         const std::filesystem::path& database, const ChildDownload& d,
                                         const KillSchedule& schedule, KillOutcome& outcome) {
    using namespace std::chrono_literals;
    const std::filesystem::path output = database.parent_path() / "child.log";
    auto durableOffset = [&] {
        SQLiteStore store(database);
        return store.durableOffset(d.file.id, d.partial.string());
    };
    // The ranges a run asked for: none below its durable offset.
    auto checkRequests = [&](std::size_t logged, std::int64_t durable, int attempt) {
        const auto requests = server.requests();
        for (std::size_t i = logged; i < requests.size(); ++i) {
            if (requests[i].route != "files/download") continue;
            EXPECT_GE(rangeStart(requests[i]), durable) << "run " << attempt << " fetched below its checkpoint";
            outcome.bytesFetched += rangeEnd(requests[i]) - rangeStart(requests[i]);
        }
    };

    std::atomic<bool> watching{true};
    std::atomic<int> incompleteSightings{0};
    std::atomic<int> sightings{0};
    std::thread watcher([&] {
        while (watching) {
            std::error_code ec;
            const auto seen = std::filesystem::file_size(d.final, ec);
            if (!ec) {
                ++sightings;
                if (static_cast<std::int64_t>(seen) != d.file.size) ++incompleteSightings;
            }
            std::this_thread::sleep_for(200us);
        }
    });
    struct StopWatching {
        std::atomic<bool>& watching;
        std::thread& watcher;
        ~StopWatching() {
            watching = false;
            watcher.join();
        }
    } stopWatching{watching, watcher};

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> extraMilliseconds(0, 250);

    bool finished = false;
    for (int attempt = 0; attempt < schedule.attempts && !finished; ++attempt) {
        const std::int64_t durable = durableOffset();
        const std::int64_t target = std::uniform_int_distribution<std::int64_t>(durable, d.file.size)(random);
        const std::size_t logged = server.requestCount();
        {
            ChildProcess child(argv, output);
            std::optional<int> status;
            waitUntil(
                [&] {
                    std::error_code ec;
                    const auto length = std::filesystem::file_size(d.partial, ec);
                    if ((!ec && static_cast<std::int64_t>(length) >= target) || std::filesystem::exists(d.final))
                        return true;
                    status = child.wait(0ms);
                    return status.has_value();
                },
                schedule.runLimit);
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
                ++outcome.kills;
            }
        }
        checkRequests(logged, durable, attempt);
        if (std::filesystem::exists(d.final)) {
            EXPECT_EQ(contentHash(d.final), d.file.contentHash) << "a final file that was not verified";
        }
        EXPECT_LE(durableOffset(), std::filesystem::exists(d.partial)
                                       ? static_cast<std::int64_t>(std::filesystem::file_size(d.partial))
                                       : d.file.size);
    }
    if (!finished) {
        const std::int64_t durable = durableOffset();
        const std::size_t logged = server.requestCount();
        ChildProcess child(argv, output);
        const auto status = child.wait(schedule.lastRunLimit);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(output);
        checkRequests(logged, durable, schedule.attempts);
    }

    EXPECT_GE(outcome.kills, 1) << "no run was interrupted";
    EXPECT_EQ(contentHash(d.final), d.file.contentHash);
    EXPECT_FALSE(std::filesystem::exists(d.partial));
    EXPECT_GT(sightings.load(), 0);
    EXPECT_EQ(incompleteSightings.load(), 0);
    EXPECT_EQ(integrityCheck(database), "ok");
}

}  // namespace vandrel::test
