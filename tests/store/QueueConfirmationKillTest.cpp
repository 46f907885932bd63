// A confirmation of a queue preview killed part way (SIGKILL to a child process held at a
// chosen point of its writes, so the kill lands inside the transaction whatever the
// machine's speed) leaves a sound database without any of its rows, and a later
// confirmation then writes the same jobs and snapshots as one that was never interrupted.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"
#include "support/KillTestSupport.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kProjects = 30;
constexpr int kFilesPerTrack = 150;

// Projects with files on both tracks (one in eleven excluded by hand, one in seven verified),
// both tracks configured, the inventory complete and the preview stored; no job yet.
void seedQueue(const fs::path& database) {
    SQLiteStore store(database);
    store.migrate();
    store.saveDestinationProfile(testProfile(MediaTrack::video, "VOL-V", "/media/u/VOL-V/RAW VIDEO"));
    store.saveDestinationProfile(testProfile(MediaTrack::photo, "VOL-P", "/media/u/VOL-P/RAW PHOTOS"));
    store.inImmediateTransaction([](SQLiteStore::Tx& tx) {
        tx.execute("INSERT INTO job_history(job_id,event,timestamp) VALUES('application','inventory_started','t'),"
                   "('application','inventory_completed','t');");
        tx.execute(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(kProjects - 1) +
            ") INSERT INTO projects(id,event_date,title,mapping_status,media_profile_id,created_at,updated_at) "
            "SELECT 'p'||i,'2024-01-'||printf('%02d',1+i%28),'Shoot '||i,'mapped','default','t','t' FROM n;"
            "INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) "
            "SELECT 'source:'||id,id,'shared','/'||id,'/'||id FROM projects;");
        tx.execute(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<" +
            std::to_string(kProjects * 2 * kFilesPerTrack - 1) +
            ") INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
            "local_relative_path,included,exclusion_reason,verification_state,media_track) "
            "SELECT 'id:'||i,'p'||(i%" + std::to_string(kProjects) + "),'source:p'||(i%" + std::to_string(kProjects) +
            "),'id:'||i,'/f/'||(i*7919%100003),'/f/'||(i*7919%100003),'r','h',1000+i,'f/'||i,"
            "CASE WHEN i%11=3 THEN 0 ELSE 1 END,CASE WHEN i%11=3 THEN 'Manual' END,"
            "CASE WHEN i%7=0 THEN 'verified' ELSE 'discovered' END,CASE WHEN (i/" + std::to_string(kProjects) + ")%2=0 THEN 'video' ELSE 'photo' END FROM n;");
    });
    (void)store.prepareQueuePreview(/*store=*/true);
    store.execute("PRAGMA wal_checkpoint(TRUNCATE);");
}

void copyDatabase(const fs::path& from, const fs::path& to) {
    SQLiteStore source(from);
    source.execute("VACUUM INTO '" + to.string() + "';");
}

// The confirmation's rows, times left out.
Rows confirmationRows(const fs::path& database) {
    Rows all;
    for (const char* sql :
         {"SELECT id,project_id,queue_position,state,recovery_decision,media_track,destination_root_snapshot,"
          "expected_remaining_bytes FROM jobs ORDER BY id;",
          "SELECT job_id,file_id,included,queue_order,snapshot_reason,media_track FROM job_files "
          "ORDER BY job_id,queue_order;",
          "SELECT job_id,event,reason FROM job_history WHERE job_id<>'application' ORDER BY id;",
          "SELECT details_json FROM audit_log WHERE event_type='queue_preview_confirmed';"}) {
        const Rows rows = queryRows(database, sql);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

struct ChildRun {
    std::optional<int> status;
    std::string output;
};

// Runs the child on `database` until it ends, or (with `holdAfter`) until it holds, then
// kills it.
ChildRun runChild(const fs::path& database, long long holdAfter, const fs::path& log) {
    ChildProcess child({VANDREL_CONFIRMATION_CHILD, "--database", database.string(), "--hold-after",
                        std::to_string(holdAfter)},
                       log);
    ChildRun run;
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (std::chrono::steady_clock::now() < deadline) {
        if ((run.status = child.wait(0ms))) break;
        if (holdAfter > 0 && readFile(log).find("holding") != std::string::npos) {
            child.kill();
            EXPECT_TRUE(child.wait(30s).has_value());
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    run.output = readFile(log);
    return run;
}

TEST(QueueConfirmationKillTest, AConfirmationKilledPartWayLeavesNoJobsAndCanBeRunAgain) {
    TempDir dir;
    const fs::path base = dir / "base.sqlite3";
    seedQueue(base);

    // The reference: a confirmation that was not interrupted, and how many progress calls
    // its writes made.
    const fs::path reference = dir / "reference.sqlite3";
    copyDatabase(base, reference);
    const ChildRun whole = runChild(reference, 0, dir / "reference.log");
    ASSERT_TRUE(whole.status && WIFEXITED(*whole.status) && WEXITSTATUS(*whole.status) == 0) << whole.output;
    long long pairs = 0;
    long long calls = 0;
    ASSERT_EQ(std::sscanf(whole.output.c_str(), "confirmed %lld after %lld progress calls", &pairs, &calls), 2)
        << whole.output;
    EXPECT_EQ(pairs, 2 * kProjects);
    ASSERT_GT(calls, 6) << "the confirmation must be long enough to be killed part way";
    RecordProperty("progressCalls", static_cast<int>(calls));
    const Rows expected = confirmationRows(reference);

    // Held at its first write, a third of the way and two thirds of the way.
    for (const long long holdAfter : {1LL, calls / 3, 2 * calls / 3}) {
        SCOPED_TRACE("held after " + std::to_string(holdAfter) + " of " + std::to_string(calls) + " progress calls");
        const fs::path database = dir / ("killed-" + std::to_string(holdAfter) + ".sqlite3");
        copyDatabase(base, database);
        const ChildRun killed = runChild(database, holdAfter, dir / ("killed-" + std::to_string(holdAfter) + ".log"));
        ASSERT_FALSE(killed.status.has_value()) << "the child ended before it held: " << killed.output;

        EXPECT_EQ(integrityCheck(database), "ok");
        EXPECT_EQ(confirmationRows(database), Rows{}) << "nothing of the killed confirmation remains";

        SQLiteStore store(database);
        store.migrate();
        EXPECT_EQ(store.confirmQueuePreview(), pairs);
        EXPECT_EQ(describe(confirmationRows(database)), describe(expected));
    }
}

}  // namespace
}  // namespace vandrel::test
