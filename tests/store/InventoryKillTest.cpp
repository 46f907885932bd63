// An inventory staged and committed by a child process that is killed with SIGKILL at
// random moments (between and inside page transactions, and inside the commit) and started
// again with the same fingerprint must resume after its last staged page, stage every page
// exactly once, and end with the same projects, sources and files as a run that was never
// interrupted, in a sound database.
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "support/GeneratedInventory.h"
#include "support/KillTestSupport.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kFingerprint = "scan-v1:kill-test";

std::vector<std::string> childArguments(const fs::path& database, const GeneratedInventory& listing) {
    return {VANDREL_INVENTORY_CHILD, "--database", database.string(), "--fingerprint", kFingerprint,
            "--files", std::to_string(listing.files), "--projects", std::to_string(listing.projects),
            "--page-size", std::to_string(listing.pageSize)};
}

// The first page each source's next run must list: after its cursor "page:p", 0 without a
// cursor row, -1 for a completed source (skipped).
std::map<int, long long> expectedResume(const fs::path& database, const GeneratedInventory& listing) {
    std::map<int, long long> expected;
    for (int source = 0; source < listing.sources; ++source) expected[source] = 0;
    const Rows cursors = queryRows(database,
                                   "SELECT c.source_key,c.cursor,c.completed FROM inventory_cursors c "
                                   "JOIN inventory_ingest_sessions s ON s.id=c.session_id WHERE s.state='in_progress';");
    for (const Row& cursor : cursors) {
        for (int source = 0; source < listing.sources; ++source) {
            if (*cursor[0] != listing.sourceKey(source)) continue;
            expected[source] = *cursor[2] == "1" ? -1 : std::stoll(cursor[1]->substr(5)) + 1;
        }
    }
    return expected;
}

std::int64_t stagedPages(RawConnection& db) {
    const Rows pages = db.rows("SELECT pages_committed FROM inventory_ingest_sessions WHERE state='in_progress';");
    return pages.empty() ? 0 : std::stoll(*pages[0][0]);
}

Rows picture(const fs::path& database) {
    Rows all;
    for (const char* sql :
         {"SELECT id,title,event_date,mapping_status,media_profile_id,archive_folder_name FROM projects ORDER BY id;",
          "SELECT id,project_id,root_kind,canonical_path,display_path,missing FROM sources ORDER BY id;",
          "SELECT id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
          "local_relative_path,included,exclusion_reason,verification_state,local_status,duplicate_of_path,media_track "
          "FROM files ORDER BY id;"}) {
        const Rows rows = queryRows(database, sql);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

TEST(InventoryKillTest, KilledAtRandomMomentsTheInventoryResumesAndCommitsTheSameRows) {
    TempDir dir;
    GeneratedInventory listing;
    listing.files = 6000;
    listing.projects = 40;
    listing.pageSize = 50;
    listing.sharedEvery = 97;
    std::int64_t totalPages = 0;
    for (int source = 0; source < listing.sources; ++source) totalPages += listing.pagesOf(source);

    const fs::path reference = dir / "reference.sqlite3";
    {
        ChildProcess child(childArguments(reference, listing), dir / "reference.log");
        const auto status = child.wait(300s);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(dir / "reference.log");
    }
    const fs::path database = dir / "vandrel.sqlite3";
    {
        SQLiteStore store(database);
        store.migrate();
    }
    RawConnection watch(database);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int kills = 0;
    bool killedInCommit = false;
    bool finished = false;
    for (int attempt = 0; attempt < 60 && !finished; ++attempt) {
        const auto expected = expectedResume(database, listing);
        const std::int64_t before = stagedPages(watch);
        // A run stages at most a sixth of the pages before it is killed, so at least five
        // kills land before the last page; once every page is staged, the kill lands in
        // the commit once, and the next run is left to finish.
        const std::int64_t target =
            before < totalPages
                ? std::uniform_int_distribution<std::int64_t>(before + 1,
                                                              std::min(totalPages, before + totalPages / 6))(random)
                : totalPages;
        const fs::path log = dir / ("run-" + std::to_string(attempt) + ".log");
        {
            ChildProcess child(childArguments(database, listing), log);
            std::optional<int> status;
            const auto deadline = std::chrono::steady_clock::now() + 120s;
            while (std::chrono::steady_clock::now() < deadline) {
                if ((status = child.wait(0ms))) break;
                if (before < totalPages && stagedPages(watch) >= target) break;
                if (before == totalPages && !killedInCommit) break;
                std::this_thread::sleep_for(500us);
            }
            if (!status) {
                const int extra = before == totalPages ? std::uniform_int_distribution<int>(0, 400)(random)
                                                       : std::uniform_int_distribution<int>(0, 3)(random);
                std::this_thread::sleep_for(std::chrono::milliseconds(extra));
                status = child.wait(0ms);
            }
            if (status) {
                finished = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
                ASSERT_TRUE(finished) << readFile(log);
            } else {
                child.kill();
                ASSERT_TRUE(child.wait(30s).has_value());
                ++kills;
                killedInCommit = killedInCommit || before == totalPages;
                // The kill meant for the commit can land after it, while the child exits: the
                // inventory is complete then, and another run would rightly start a new one.
                finished = before == totalPages &&
                           *watch.rows("SELECT count(*) FROM inventory_ingest_sessions WHERE state='completed';")[0][0] == "1";
            }
        }
        // Each source the run reached started where the database said it stood.
        std::istringstream lines(readFile(log));
        std::string word;
        int source = 0;
        while (lines >> word) {
            if (word == "skip") {
                lines >> source;
                EXPECT_EQ(expected.at(source), -1) << "run " << attempt << " skipped source " << source;
            } else if (word == "resume") {
                long long first = 0;
                lines >> source >> first;
                EXPECT_EQ(expected.at(source), first) << "run " << attempt << " source " << source;
            }
        }
    }
    ASSERT_TRUE(finished);
    EXPECT_GE(kills, 5);
    RecordProperty("kills", kills);

    const Rows expected = picture(reference);
    EXPECT_GT(expected.size(), 6000u);
    EXPECT_EQ(describe(picture(database)), describe(expected));
    // Every page was staged exactly once, in one session.
    EXPECT_EQ(queryRows(database, "SELECT state,pages_committed,inserted_files,overlap_duplicate_files "
                                  "FROM inventory_ingest_sessions;"),
              (Rows{row({"completed", std::to_string(totalPages).c_str(), "6000", "0"})}));
    EXPECT_EQ(integrityCheck(database), "ok");
}

}  // namespace
}  // namespace vandrel::test
