/*
 * Checks how the store repairs a database left by an interrupted run, and how it reports and
 * rebinds jobs afterwards. Each test seeds rows with plain SQL, calls the store and reads the
 * tables back. The restart repair settles a pending deferral and requested pauses before it pauses
 * jobs cut off in mid-work, and its audit row comes after those steps. Seeded rows carry a fixed
 * old updated_at, so a changed time betrays a write to a row that should have been left alone.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::RawConnection;
using test::row;
using test::Rows;
using test::StoreTest;

class RecoveryTest : public StoreTest {
protected:
    void SetUp() override {
        store_ = openStore();
        // The one destination that every job from seedJob() refers to by the id 'dest'.
        exec("INSERT INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,"
             "safety_reserve_bytes) VALUES('dest','UUID-1','/media/test/Archive',X'00','ext4',0);");
    }

    // Opens a connection for this call alone, so the tests keep no second handle while the store
    // works.
    void exec(std::string_view sql) { RawConnection(databaseFile()).exec(sql); }
    // No value reads as 0, so a query that finds no row looks the same as a count of zero.
    std::int64_t count(std::string_view sql) const { return std::stoll(value(sql).value_or("0")); }

    // A job of its own project in `state`, with one included file per verification state.
    void seedJob(const std::string& id, const std::string& state, const std::vector<std::string>& fileStates,
                 const char* pausedAt = "NULL") {
        const std::string project = "project:" + id;
        // pausedAt goes into the SQL as it stands: pass NULL, or a time with its own single
        // quotes. The ids are joined in unescaped as well, so they must not contain a quote.
        exec("INSERT INTO projects(id,title,mapping_status,media_profile_id,created_at,updated_at) VALUES('" + project +
             "','" + id + "','mapped','video_raw','2026-01-01 00:00:00','2026-01-01 00:00:00');"
             "INSERT INTO sources(id,project_id,root_kind,canonical_path,display_path) VALUES('src:" + id + "','" +
             project + "','folder','/p','/P');"
             "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,paused_at,updated_at) "
             "VALUES('" + id + "','" + project + "','dest',1,0,'" + state + "'," + pausedAt +
             ",'2026-01-01 00:00:00');");
        for (std::size_t i = 0; i < fileStates.size(); ++i) {
            // Files are numbered from zero, as in "verifying-orphan:file1"; tests use these ids
            // for the verification and telemetry rows. An empty list makes a job without files.
            const std::string file = id + ":file" + std::to_string(i);
            exec("INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,"
                 "size,local_relative_path,included,verification_state) VALUES('" + file + "','" + project + "','src:" +
                 id + "','" + file + "','/f','/F','r','h',10,'x',1,'" + fileStates[i] + "');"
                 "INSERT INTO job_files(job_id,file_id,included,queue_order,created_at) VALUES('" + id + "','" + file +
                 "',1," + std::to_string(i) + ",'2026-01-01 00:00:00');");
        }
    }
    // Takes the ids of an already seeded job and file. The state is what matters to the recovery:
    // 'pending' keeps a verifying job as it is, while 'retry_required' and 'failed' do not.
    void seedPendingVerification(const std::string& job, const std::string& file, const std::string& state) {
        exec("INSERT INTO pending_verifications(file_id,job_id,media_track,volume_uuid,partial_path,final_path,state,"
             "staged_at,updated_at) VALUES('" + file + "','" + job + "','video','UUID-1','/p','/f','" + state +
             "','2026-01-01 00:00:00','2026-01-01 00:00:00');");
    }
    // state | paused_at is now | paused_at as stored | recovery_decision | updated_at is now
    Rows job(const std::string& id) const {
        // "now" means within a minute of the check, so a second boundary passing under load is no failure.
        return rows("SELECT state," + recent("paused_at") + ",CASE WHEN " + recent("paused_at") + " THEN 'now' "
                    "ELSE paused_at END,recovery_decision," + recent("updated_at") + " FROM jobs WHERE id='" + id + "';");
    }
    static std::string recent(const std::string& column) {
        // julianday counts days, so the difference times 86400 is in seconds. abs() accepts a time
        // on either side of now.
        return "(abs(julianday(" + column + ")-julianday('now'))*86400<60)";
    }

    std::unique_ptr<SQLiteStore> store_;
};

// One interrupted run with every case the recovery repairs, and the jobs it must leave alone.
TEST_F(RecoveryTest, InterruptedRunComesBackResumable) {
    seedJob("downloading-never-paused", "downloading", {"queued"});
    // Same state as the job above but with a pause time already stored, which the recovery must
    // keep and not overwrite.
    seedJob("downloading-paused-before", "downloading", {"queued"}, "'2026-01-02 03:04:05'");
    seedJob("retrying", "retry_backoff", {"queued"});
    seedJob("pause-requested", "pause_requested", {"queued"});
    seedJob("verifying-pending", "verifying", {"verifying"});
    seedPendingVerification("verifying-pending", "verifying-pending:file0", "pending");
    // Both files have a verification row, but neither is pending, so nothing would carry this job
    // on and it must be paused.
    seedJob("verifying-orphan", "verifying", {"verifying", "verifying"});
    seedPendingVerification("verifying-orphan", "verifying-orphan:file0", "retry_required");
    seedPendingVerification("verifying-orphan", "verifying-orphan:file1", "failed");
    // Starts in the same state as "pause-requested"; only the setting below marks it as deferred.
    // The deferral therefore has to be handled first, or the job would end as paused and not as
    // skipped_for_now.
    seedJob("deferred", "pause_requested", {"verified", "queued"});
    exec("INSERT INTO app_settings VALUES('pending_project_deferral','{\"jobID\":\"deferred\"}','2026-01-01 00:00:00');");
    // Left alone.
    seedJob("waiting-disk", "waiting_for_disk", {"queued"});
    seedJob("waiting-network", "waiting_for_network", {"queued"});
    seedJob("failed", "failed_needs_attention", {"failed_needs_attention"});
    seedJob("queued", "queued", {"queued"});
    // Telemetry: one live row, one quiet row.
    exec("INSERT INTO transfer_telemetry(file_id,durable_bytes,inflight_bytes,rolling_bps,network_bps,"
         "durable_write_bps,retry_count,retry_at,last_error,buffer_bytes,updated_at) VALUES"
         "('downloading-never-paused:file0',4096,512,10.5,11.5,12.5,2,'2026-01-01 00:01:00','timeout',64,"
         "'2026-01-01 00:00:00'),"
         "('queued:file0',0,0,NULL,NULL,NULL,0,NULL,NULL,0,'2026-01-01 00:00:00');");

    store_->reconcileAfterRestart();

    // Paused by the recovery, yet paused_at stays NULL: a pause time is stamped only where a pause
    // or a deferral had been asked for.
    EXPECT_EQ(job("downloading-never-paused"),
              (Rows{row({"paused", "NULL", "NULL", "startup_reconciliation_required", "1"})}));
    EXPECT_EQ(job("downloading-paused-before"),
              (Rows{row({"paused", "0", "2026-01-02 03:04:05", "startup_reconciliation_required", "1"})}));
    EXPECT_EQ(job("retrying"), (Rows{row({"paused", "NULL", "NULL", "startup_reconciliation_required", "1"})}));
    EXPECT_EQ(job("pause-requested"),
              (Rows{row({"paused", "1", "now", "pause_requested_recovered_at_checkpoint", "1"})}));
    // The pending verification can still be finished, so not even updated_at is touched.
    EXPECT_EQ(job("verifying-pending"), (Rows{row({"verifying", "NULL", "NULL", "NULL", "0"})}));
    EXPECT_EQ(job("verifying-orphan"),
              (Rows{row({"paused", "NULL", "NULL", "startup_reconciliation_required", "1"})}));
    // One file is still queued, so the project is skipped for now. With all its files verified it
    // would be finished instead, as the next test shows.
    EXPECT_EQ(job("deferred"),
              (Rows{row({"skipped_for_now", "1", "now", "project_deferred_after_restart_checkpoint", "1"})}));
    for (const char* untouched : {"waiting-disk", "waiting-network", "failed", "queued"}) {
        EXPECT_EQ(value("SELECT updated_at FROM jobs WHERE id='" + std::string(untouched) + "';"), "2026-01-01 00:00:00")
            << untouched;
    }
    // The deferral is used up, so a later restart cannot apply it again.
    EXPECT_EQ(count("SELECT count(*) FROM app_settings WHERE key='pending_project_deferral';"), 0);

    // What describes the lost connection is reset: bytes in flight, the three rates and the retry
    // time. Durable bytes, retry count, last error and buffer size survive. The quiet row has
    // nothing to reset and keeps its old updated_at.
    EXPECT_EQ(rows("SELECT file_id,durable_bytes,inflight_bytes,rolling_bps,network_bps,durable_write_bps,retry_count,"
                   "retry_at,last_error,buffer_bytes," + recent("updated_at") + " FROM transfer_telemetry ORDER BY file_id;"),
              (Rows{row({"downloading-never-paused:file0", "4096", "0", "NULL", "NULL", "NULL", "2", "NULL", "timeout",
                         "64", "1"}),
                    row({"queued:file0", "0", "0", "NULL", "NULL", "NULL", "0", "NULL", "NULL", "0", "0"})}));
    EXPECT_EQ(rows("SELECT actor,event_type,entity_type,entity_id,details_json FROM audit_log;"),
              (Rows{row({"system", "startup_reconciliation", "application", "NULL", R"({"tokensIncluded":false})"})}));

    const RecoverySummary summary = store_->loadRecoverySummary();
    // The first number is the job still verifying; the downloading and retrying ones are paused by
    // now and no longer count. Then come one job waiting for its disk, one for the network and one
    // failed.
    EXPECT_EQ(summary, (RecoverySummary{1, 1, 1, 1, "После перезапуска восстановлено 1 задач"}));
}

TEST_F(RecoveryTest, DeferralOfACompleteProjectFinishesItAndUnknownJobsOnlyLoseTheSetting) {
    seedJob("complete", "pause_requested", {"verified", "verified"}, "'2026-01-02 03:04:05'");
    exec("INSERT INTO app_settings VALUES('pending_project_deferral','{\"jobID\":\"complete\"}','2026-01-01 00:00:00');");
    store_->reconcileAfterRestart();
    // Nothing is left to copy, so the deferral ends in verified, and the old pause time is cleared
    // with it.
    EXPECT_EQ(job("complete"), (Rows{row({"verified", "NULL", "NULL", "project_deferred_after_restart_checkpoint", "1"})}));

    seedJob("other", "queued", {"queued"});
    // No job has this id. The setting must still go, or it would be read again at each restart.
    exec("INSERT INTO app_settings VALUES('pending_project_deferral','{\"jobID\":\"job:missing\"}',datetime('now'));");
    store_->reconcileAfterRestart();
    EXPECT_EQ(count("SELECT count(*) FROM app_settings WHERE key='pending_project_deferral';"), 0);
    EXPECT_EQ(value("SELECT state||'|'||updated_at FROM jobs WHERE id='other';"), "queued|2026-01-01 00:00:00");
}

TEST_F(RecoveryTest, SecondRunChangesNothingButAddsAnAuditRow) {
    seedJob("downloading", "downloading", {"queued"});
    store_->reconcileAfterRestart();
    // Puts the time back to a fixed value. Without this, a second write within the same second
    // would store an equal time and go unnoticed.
    exec("UPDATE jobs SET updated_at='2026-01-01 00:00:00';");
    const Rows before = rows("SELECT * FROM jobs;");
    store_->reconcileAfterRestart();
    EXPECT_EQ(rows("SELECT * FROM jobs;"), before);
    // Unlike a disk event, a restart is logged even when it finds nothing to repair.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE event_type='startup_reconciliation';"), 2);
}

TEST_F(RecoveryTest, ADiskEventWithNothingToRecoverLeavesTheAuditLogAlone) {
    seedJob("queued", "queued", {"queued"});
    // Neither an empty list of tracks nor a named one may log anything while the only job is
    // queued.
    store_->reconcileAfterDiskEvent({});
    store_->reconcileAfterDiskEvent({MediaTrack::video});
    EXPECT_EQ(count("SELECT count(*) FROM audit_log;"), 0);

    seedJob("cut", "downloading", {"queued"});
    // An empty list does not mean that nothing is repaired: the interrupted job is paused and one
    // audit row is written.
    store_->reconcileAfterDiskEvent({});
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='cut';"), "paused");
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE event_type='startup_reconciliation';"), 1);
    store_->reconcileAfterDiskEvent({});
    // The job is paused by now, so the repeated event has nothing to do and the log stays at one
    // row.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log;"), 1);
}

TEST_F(RecoveryTest, FailingStatementStopsTheSequenceWithEarlierStepsApplied) {
    seedJob("pause-requested", "pause_requested", {"queued"});
    seedJob("downloading", "downloading", {"queued"});
    // The trigger refuses a state change of downloading jobs only, so the sequence breaks at
    // exactly that step. The deferral names an unknown job, which leaves its removal as the
    // visible sign that the first step ran.
    exec("INSERT INTO app_settings VALUES('pending_project_deferral','{\"jobID\":\"x\"}','2026-01-01 00:00:00');"
         "CREATE TRIGGER refuse_downloading BEFORE UPDATE OF state ON jobs WHEN OLD.state='downloading' "
         "BEGIN SELECT RAISE(ABORT,'refused'); END;");
    EXPECT_THROW(store_->reconcileAfterRestart(), StoreError);
    // The steps before the refused one stay in force, so the sequence is not rolled back as a
    // whole. Every step must therefore leave a state from which the next restart can go on.
    EXPECT_EQ(count("SELECT count(*) FROM app_settings WHERE key='pending_project_deferral';"), 0);
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='pause-requested';"), "paused");
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='downloading';"), "downloading");
    // The audit row is written after the repairs, so a broken run leaves none.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log;"), 0);
}

TEST_F(RecoveryTest, SummaryCountsJobsByState) {
    // With no jobs at all the message is a different sentence, not the usual one with a zero in
    // it.
    EXPECT_EQ(store_->loadRecoverySummary(), (RecoverySummary{0, 0, 0, 0, "Незавершённых задач для восстановления нет"}));
    seedJob("d1", "downloading", {});
    seedJob("d2", "verifying", {});
    seedJob("d3", "retry_backoff", {});
    seedJob("w1", "waiting_for_disk", {});
    seedJob("w2", "waiting_for_disk", {});
    seedJob("n1", "waiting_for_network", {});
    seedJob("f1", "failed_needs_attention", {});
    seedJob("q1", "queued", {});
    // Downloading, verifying and retry_backoff share the first number: d1, d2 and d3 make 3. The
    // two disk waiters, the network waiter and the failed job follow, and q1 counts nowhere. The
    // message repeats only the first number, not the sum of 7.
    EXPECT_EQ(store_->loadRecoverySummary(), (RecoverySummary{3, 2, 1, 1, "После перезапуска восстановлено 3 задач"}));
}

TEST_F(RecoveryTest, RebindReportsTheJobsItMovedAndRunsAsOneTransaction) {
    EXPECT_EQ(store_->rebindExactContentSuccessors(), 0) << "nothing to rebind";
    // A call that rebinds nothing must not record a reconciliation either.
    EXPECT_EQ(count("SELECT count(*) FROM app_settings WHERE key='last_exact_content_remote_successor_reconciliation';"),
              0);

    // A failed job whose file was replaced in the cloud by one with exactly the same content.
    const std::string hash(64, 'c');
    // Seeded without files, because the old and new rows below need their own ids, revisions and
    // hash.
    seedJob("job:video:p", "failed_needs_attention", {});
    exec("INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
         "local_relative_path,included,verification_state) VALUES"
         "('id:old','project:job:video:p','src:job:video:p','id:old','/p/a001.mov','/P/A001.mov','r1','" + hash +
         "',100,'A001.mov',1,'failed_needs_attention'),"
         "('id:new','project:job:video:p','src:job:video:p','id:new','/p/a001.mov','/P/A001.mov','r2','" + hash +
         "',100,'A001.mov',1,'discovered');"
         "INSERT INTO job_files(job_id,file_id,included,queue_order,created_at) "
         "VALUES('job:video:p','id:old',1,0,'2026-01-01 00:00:00');"
         "UPDATE jobs SET current_file_id='id:old',recovery_decision='revision conflict' WHERE id='job:video:p';"
         "INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at) "
         "VALUES('s1','scan-v1:x','completed','2026-01-01 00:00:00','2026-01-01 00:00:00');"
         "INSERT INTO inventory_staging_files(session_id,identity_key,project_id,project_title,source_id,source_label,"
         "source_root,dropbox_id,canonical_path,display_path,rev,content_hash,size,relative_path,media_track,included) "
         "VALUES('s1','id:new','project:job:video:p','p','src:job:video:p','P','/P','id:new','/p/a001.mov',"
         "'/P/A001.mov','r2','" + hash + "',100,'A001.mov','video',1);");

    EXPECT_EQ(store_->rebindExactContentSuccessors(), 1);
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='job:video:p';"), "queued");
    // The old file keeps its row in the job but is no longer included, and the new one takes its
    // place, so the job does not hold the same content twice.
    EXPECT_EQ(rows("SELECT file_id,included FROM job_files WHERE job_id='job:video:p' ORDER BY file_id;"),
              (Rows{row({"id:new", "1"}), row({"id:old", "0"})}));
    // The old and new rows are all still there; it is the job's queued state that keeps it from
    // being rebound again.
    EXPECT_EQ(store_->rebindExactContentSuccessors(), 0) << "a rebound job is no longer failed";
}

}  // namespace
}  // namespace vandrel
