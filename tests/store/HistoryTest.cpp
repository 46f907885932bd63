/*
 * Checks the rows the store writes to job_history and audit_log, and how its readers limit, order
 * and map such rows. The tests seed and inspect the tables with plain SQL over a separate
 * connection to the same database file, while the calls under test go through the store opened in
 * SetUp. Committed rows of one side are visible to the other side's next read, so no hand-over is
 * needed between them. Time windows are tested with timestamps relative to the database clock,
 * which keeps the results independent of the day of the run.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"
#include "store/SettingKeys.h"
#include "support/Unicode.h"

namespace vandrel {
namespace {

using test::RawConnection;
using test::row;
using test::Rows;
using test::StoreTest;

class HistoryTest : public StoreTest {
protected:
    void SetUp() override { store_ = openStore(); }

    // The connection is a temporary that ends with the call. Outside an explicit transaction each
    // statement in the text commits by itself, so the store sees the rows at its next read.
    void exec(std::string_view sql) { RawConnection(databaseFile()).exec(sql); }
    // A query without a result counts as 0; text that is not a number makes stoll throw, which
    // fails the test.
    std::int64_t count(std::string_view sql) const { return std::stoll(value(sql).value_or("0")); }

    // A project with one file per (id, display path, size).
    void seedFiles(const std::string& projectID, const std::string& title,
                   const std::vector<std::tuple<std::string, std::string, std::int64_t>>& files) {
        // The values are pasted into the SQL text, so ids, titles and paths must hold no single
        // quote. The project and its one source, "src:" plus the project id, are written first
        // because the file rows name both.
        exec("INSERT INTO projects(id,title,mapping_status,media_profile_id,created_at,updated_at) VALUES('" + projectID +
             "','" + title + "','mapped','video_raw',datetime('now'),datetime('now'));"
             "INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) VALUES('src:" + projectID +
             "','" + projectID + "','folder','/p','/P');");
        for (const auto& [id, path, size] : files) {
            exec("INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
                 "local_relative_path,included,verification_state) VALUES('" + id + "','" + projectID + "','src:" +
                 projectID + "','" + id + "','" + path + "','" + path + "','r1','h'," + std::to_string(size) +
                 ",'x',1,'queued');");
        }
    }

    // recordApplicationEvent is static and works inside the caller's transaction, so this helper
    // opens one, and the event is committed once the lambda has returned.
    void applicationEvent(std::string_view event, const std::optional<std::string>& reason = std::nullopt) {
        store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) { SQLiteStore::recordApplicationEvent(tx, event, reason); });
    }

    std::unique_ptr<SQLiteStore> store_;
};

// ---- Writers -----------------------------------------------------------------------------

TEST_F(HistoryTest, ApplicationEventsHaveTheirFixedShape) {
    // A missing reason has to be stored as NULL, while the quotes and Cyrillic letters of the
    // second event's reason have to come back unchanged.
    applicationEvent("application_started");
    applicationEvent("disk_folder_renamed", std::string("папка 'Архив' переименована"));
    // Written now, in datetime('now')'s form (a slow machine may cross a second meanwhile).
    EXPECT_EQ(rows("SELECT job_id,file_id,event,reason,details_json,bytes,retries,duration_seconds,"
                   "timestamp=datetime(timestamp) AND abs(julianday(timestamp)-julianday('now'))*86400<60 "
                   "FROM job_history ORDER BY id;"),
              (Rows{row({"application", "NULL", "application_started", "NULL", R"({"containsSecrets":false})", "NULL",
                         "NULL", "NULL", "1"}),
                    row({"application", "NULL", "disk_folder_renamed", "папка 'Архив' переименована",
                         R"({"containsSecrets":false})", "NULL", "NULL", "NULL", "1"})}));
}

TEST_F(HistoryTest, OnlyInventoryStartedDropsTheQueuePreview) {
    exec("INSERT INTO app_settings VALUES('queue_preview','{}',datetime('now'));");
    // Another inventory event goes first: it is recorded but leaves the preview alone, which ties
    // the later deletion to the event's name.
    applicationEvent("inventory_completed");
    EXPECT_EQ(count("SELECT count(*) FROM app_settings WHERE key='queue_preview';"), 1);
    applicationEvent("inventory_started");
    EXPECT_EQ(count("SELECT count(*) FROM app_settings WHERE key='queue_preview';"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM job_history WHERE job_id='application';"), 2);
}

TEST_F(HistoryTest, ApplicationEventNeedsTheCallersTransaction) {
    // The event and the preview deletion commit together, so a failing caller loses both.
    exec("INSERT INTO app_settings VALUES('queue_preview','{}',datetime('now'));");
    // The exception leaves the lambda after the event was recorded. The transaction has to roll
    // back and still let the same exception reach the caller.
    EXPECT_THROW(store_->inImmediateTransaction([](SQLiteStore::Tx& tx) {
        SQLiteStore::recordApplicationEvent(tx, "inventory_started");
        throw std::runtime_error("caller failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(count("SELECT count(*) FROM app_settings WHERE key='queue_preview';"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM job_history;"), 0);
}

TEST_F(HistoryTest, TransferEventsHaveTheirFixedShape) {
    // The job id is the fixed "native-transfer" and is not passed in. Zero bytes are stored as 0,
    // whereas an absent reason becomes NULL.
    store_->recordTransferEvent("file:1", "disk_hash_verified", 1024, std::string("post_download_disk_hash"));
    store_->recordTransferEvent("file:2", "range_retry", 0, std::nullopt);
    EXPECT_EQ(rows("SELECT job_id,file_id,event,bytes,retries,reason,details_json FROM job_history ORDER BY id;"),
              (Rows{row({"native-transfer", "file:1", "disk_hash_verified", "1024", "NULL", "post_download_disk_hash",
                         "NULL"}),
                    row({"native-transfer", "file:2", "range_retry", "0", "NULL", "NULL", "NULL"})}));
}

TEST_F(HistoryTest, PreflightAuditRowStatesNoNetworkNoFoldersNoCloudChange) {
    // The arguments are examined files, matched files and matched bytes; the three zeros in the
    // stored JSON are not passed by the caller.
    store_->recordProjectPreflightCompleted("job:photo:p1", 10, 4, 4096);
    EXPECT_EQ(rows("SELECT actor,event_type,entity_type,entity_id,details_json FROM audit_log;"),
              (Rows{row({"system", "project_local_archive_preflight_completed", "job", "job:photo:p1",
                         R"({"examinedFiles":10,"matchedFiles":4,"matchedBytes":4096,"networkStarted":0,)"
                         R"("destinationFoldersCreated":0,"cloudMutation":0})"})}));
}

// ---- Readers -----------------------------------------------------------------------------

TEST_F(HistoryTest, RecentHistoryIsNewestFirstWithinClampedLimits) {
    // The table starts empty, so the ids run from 1 to 6000 and the checks below can compute the
    // ids they expect.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<6000) "
         "INSERT INTO job_history(job_id,event,timestamp) SELECT 'job:'||i,'started',datetime('now') FROM n;");
    // Limits are clamped to 1..5000: 0 and -7 give one row, and 10000 gives 5000.
    const std::pair<std::int64_t, std::size_t> cases[] = {{0, 1}, {-7, 1}, {3, 3}, {5000, 5000}, {10000, 5000}};
    for (const auto& [limit, expected] : cases) {
        const auto history = store_->loadRecentHistory(limit);
        ASSERT_EQ(history.size(), expected) << "limit " << limit;
        EXPECT_EQ(history.front().id, 6000);
        // With limit 3 the last id is 6000 - 3 + 1 = 5998.
        EXPECT_EQ(history.back().id, 6000 - static_cast<std::int64_t>(expected) + 1);
    }
}

TEST_F(HistoryTest, RecentHistoryMapsNullsToEmptyTextsAndAbsentValues) {
    exec("INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) "
         "VALUES('job:1','file:1','failed','2026-05-01 10:00:00',77,3,'нет сети');"
         "INSERT INTO job_history(job_id,event,timestamp) VALUES('job:2','started','2026-05-01 10:01:00');");
    const auto history = store_->loadRecentHistory(10);
    ASSERT_EQ(history.size(), 2u);
    // job:2 was inserted last and so comes first. Its unset file, bytes, retries and reason arrive
    // as nullopt, not as 0 or empty text.
    EXPECT_EQ(history[0], (HistoryRow{2, "job:2", std::nullopt, "started", "2026-05-01 10:01:00", std::nullopt,
                                      std::nullopt, std::nullopt}));
    EXPECT_EQ(history[1], (HistoryRow{1, "job:1", "file:1", "failed", "2026-05-01 10:00:00", 77, 3, "нет сети"}));
}

TEST_F(HistoryTest, ApplicationEventsAreClampedAndReasonsCutByCharacters) {
    // 600 ticks exceed the reader's cap of 500. The job:1 row is written after them and before the
    // next application event, so it would be the second newest result if the reader did not filter
    // by job.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
         "INSERT INTO job_history(job_id,event,timestamp) SELECT 'application','tick',datetime('now') FROM n;"
         "INSERT INTO job_history(job_id,event,timestamp) VALUES('job:1','started',datetime('now'));");
    std::string longReason;
    for (int i = 0; i < 1000; ++i) longReason += "ё";
    applicationEvent("catalog_files_uploaded", longReason);

    EXPECT_EQ(store_->loadApplicationEvents(10000).size(), 500u);
    EXPECT_EQ(store_->loadApplicationEvents(0).size(), 1u);
    const auto newest = store_->loadApplicationEvents(2);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].event, "catalog_files_uploaded");
    ASSERT_TRUE(newest[0].reason.has_value());
    // The cut counts characters, not bytes: the reason is 1000 letters of two bytes each, and 400
    // of them take 800 bytes. A cut at 400 bytes would leave 200 letters.
    EXPECT_EQ(unicode::graphemeCount(*newest[0].reason), 400u);
    EXPECT_EQ(*newest[0].reason, longReason.substr(0, 800)) << "400 two-byte characters";
    EXPECT_EQ(newest[1].event, "tick") << "rows of jobs are not application events";
    EXPECT_EQ(newest[1].reason, std::nullopt);
}

TEST_F(HistoryTest, UnplayableSourcesOfTheLastSixtyDaysCarryTheirFilesProject) {
    seedFiles("p1", "Свадьба Ивановых", {{"file:1", "/Shoots/Ivanov/A001.mov", 100}});
    // The two middle rows qualify; the first is older than 60 days and the last is a different
    // event.
    exec("INSERT INTO job_history(job_id,file_id,event,timestamp,reason) VALUES"
         "('native-transfer','file:1','source_unplayable',datetime('now','-61 days'),'old'),"
         "('native-transfer','file:1','source_unplayable',datetime('now','-59 days'),'recent'),"
         "('native-transfer','file:gone','source_unplayable',datetime('now','-1 days'),'unknown file'),"
         "('native-transfer','file:1','disk_hash_verified',datetime('now'),NULL);");
    const auto sources = store_->loadRecentUnplayableSources(50);
    ASSERT_EQ(sources.size(), 2u);
    // The unknown file has the newest qualifying row, so it comes first. It is kept with an empty
    // project and path instead of being dropped for lack of a match.
    EXPECT_EQ(sources[0].projectName, "");
    EXPECT_EQ(sources[0].path, "");
    EXPECT_EQ(sources[1].projectName, "Свадьба Ивановых");
    EXPECT_EQ(sources[1].path, "/Shoots/Ivanov/A001.mov");
    EXPECT_EQ(sources[1].at, value("SELECT timestamp FROM job_history WHERE reason='recent';"));

    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<250) "
         "INSERT INTO job_history(job_id,file_id,event,timestamp) "
         "SELECT 'native-transfer','file:1','source_unplayable',datetime('now') FROM n;");
    // 252 rows qualify by now, so the cap of 200 shows; a limit of -1 is raised to 1.
    EXPECT_EQ(store_->loadRecentUnplayableSources(1000).size(), 200u);
    EXPECT_EQ(store_->loadRecentUnplayableSources(-1).size(), 1u);
}

TEST_F(HistoryTest, DownloadDurationsRunToTheFirstStagingAfterTheStart) {
    seedFiles("p1", "P", {{"file:a", "/a", 1000}, {"file:b", "/b", 2000}, {"file:c", "/c", 3000}});
    // Within one statement SQLite gives 'now' a single value, so the distances between these rows
    // are exact even on a slow machine.
    exec("INSERT INTO job_history(job_id,file_id,event,timestamp) VALUES"
         // Started 10 minutes ago, staged twice afterwards: the first staging counts.
         "('job:1','file:a','started',datetime('now','-10 minutes')),"
         "('job:1','file:a','download_staged_for_verification',datetime('now','-8 minutes')),"
         "('job:1','file:a','download_staged_for_verification',datetime('now','-5 minutes')),"
         // Started more than 3 hours ago: outside the window.
         "('job:1','file:c','started',datetime('now','-4 hours')),"
         "('job:1','file:c','download_staged_for_verification',datetime('now','-3 hours','+1 minutes')),"
         // A file unknown to the files table has size 0.
         "('job:1','file:x','started',datetime('now','-3 minutes')),"
         "('job:1','file:x','download_staged_for_verification',datetime('now','-2 minutes')),"
         // Newest: started, not staged yet.
         "('job:1','file:b','started',datetime('now','-1 minutes'));");

    const auto samples = store_->loadRecentDownloadDurations(10);
    // Newest start first: file:x ran from 3 to 2 minutes ago, 60 seconds, and file:a from 10 to 8
    // minutes ago, 120 seconds. Taking file:a's second staging would give 300.
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_NEAR(samples[0].seconds, 60.0, 0.01);
    EXPECT_EQ(samples[0].size, 0);
    EXPECT_NEAR(samples[1].seconds, 120.0, 0.01);
    EXPECT_EQ(samples[1].size, 1000);

    // The limit picks the newest starts first; the unstaged one then drops out.
    EXPECT_TRUE(store_->loadRecentDownloadDurations(1).empty());
    // The two newest starts are file:b and file:x; file:b has no staging yet, which leaves one
    // sample.
    EXPECT_EQ(store_->loadRecentDownloadDurations(2).size(), 1u);
}

TEST_F(HistoryTest, LastAuditEventDateReadsOnlyTheDatabaseClockForm) {
    EXPECT_EQ(store_->lastAuditEventDate("startup_reconciliation"), std::nullopt);
    exec("INSERT INTO audit_log(timestamp,actor,event_type,entity_type,details_json) VALUES"
         "('2026-05-01 10:00:00','system','startup_reconciliation','application','{}'),"
         "('2026-05-02 11:30:15','system','startup_reconciliation','application','{}'),"
         "('2026-05-03T12:00:00Z','system','bounded_maintenance','application','{}');");
    // Two rows of this type exist and the later one is returned, parsed from the form that
    // datetime('now') writes.
    EXPECT_EQ(store_->lastAuditEventDate("startup_reconciliation"), parseSqliteDateTime("2026-05-02 11:30:15"));
    EXPECT_EQ(store_->lastAuditEventDate("bounded_maintenance"), std::nullopt) << "ISO 8601 is not read here";
}

}  // namespace
}  // namespace vandrel
