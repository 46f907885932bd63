// The queue control runners in-process on a test database: each one's success report (its
// exact keys and values) and what it leaves in the database, the failure reports when the
// database cannot be opened, and the refusals of the confirmation.
#include <gtest/gtest.h>

#include "RunnerTestSupport.h"
#include "app/QueueControlRunners.h"
#include "model/AcceptanceRecords.h"

namespace vandrel::test {
namespace {

class QueueControlRunnersTest : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        seedDestinationRow(*db_, "destination:video", "VOL-V", "/media/u/VOL-V/v");
        seedDestinationRow(*db_, "destination:photo", "VOL-P", "/media/u/VOL-P/p");
    }
    void job(const std::string& id, const std::string& track, const std::string& state) {
        seedQueueJob(*db_,
                     {.id = id, .projectID = "P-" + id, .mediaTrack = track, .state = state,
                      .destinationID = "destination:" + track},
                     {{.id = id + "/f"}});
    }
    std::string jobState(const std::string& id) const {
        return value("SELECT state FROM jobs WHERE id='" + id + "';").value_or("NULL");
    }
    std::string count(const std::string& sql) const { return value(sql).value_or("NULL"); }
    // Runs `runner` once with its engine on the database at `database` instead of the test's.
    EmittedReport runOn(const std::filesystem::path& database, app::RunnerFunction runner) {
        app::RunnerEnvironment elsewhere = environment();
        elsewhere.makeEngine = [&] {
            VandrelCoreParts p = parts();
            p.databasePath = database;
            return std::make_unique<VandrelCore>(std::move(p));
        };
        emitted_.clear();
        runner(elsewhere, app::RunnerInvocation{{"vandrel"}, 1});
        EXPECT_EQ(emitted_.size(), 1u) << "reports emitted";
        return emitted_.empty() ? EmittedReport{} : emitted_.back();
    }

    std::unique_ptr<RawConnection> db_;
};

TEST_F(QueueControlRunnersTest, PauseAsksEveryVideoJobToStopGracefully) {
    const EmittedReport empty = run(app::runVideoQueuePause);
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.line,
              R"({"cloudMutationAvailable":false,"currentOwnerFinishesAtDurableBoundary":true,"graceful":true,)"
              R"("transferStartedByCommand":false,"video_queue_pause":"requested"})");

    job("job:v:queued", "video", "queued");
    job("job:v:running", "video", "downloading");
    job("job:v:waiting", "video", "waiting_for_network");
    job("job:p:queued", "photo", "queued");
    const EmittedReport paused = run(app::runVideoQueuePause);
    EXPECT_EQ(paused.line, empty.line);
    EXPECT_EQ(paused.exitCode, 0);
    EXPECT_EQ(jobState("job:v:queued"), "paused");
    EXPECT_EQ(jobState("job:v:running"), "pause_requested");  // its owner stops at a checkpoint
    EXPECT_EQ(jobState("job:v:waiting"), "paused");
    EXPECT_EQ(jobState("job:p:queued"), "queued");
    EXPECT_EQ(count("SELECT paused FROM track_settings WHERE media_track='video';"), "1");
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE event_type='pause_requested' "
                    "AND json_extract(details_json,'$.graceful')=1 "
                    "AND json_extract(details_json,'$.mediaTrack')='video';"),
              "2");
}

TEST_F(QueueControlRunnersTest, ArmingTwiceGivesTheSameReportAndLeavesTheTrackArmedAndResumed) {
    job("job:v:paused", "video", "paused");
    job("job:v:stopping", "video", "pause_requested");
    db_->exec("UPDATE track_settings SET paused=1 WHERE media_track='video';");
    const std::string expected =
        R"({"autoResumeEnabled":true,"cloudMutationAvailable":false,"continuousQueueEnabled":true,)"
        R"("queuePaused":false,"transferStartedByCommand":false,"video_auto_resume":"armed"})";
    for (int time = 0; time < 2; ++time) {
        const EmittedReport armed = run(app::runVideoAutoResumeArm);
        EXPECT_EQ(armed.line, expected);
        EXPECT_EQ(armed.exitCode, 0);
    }
    EXPECT_EQ(rows("SELECT continuous_enabled,auto_resume_enabled,paused FROM track_settings "
                   "WHERE media_track='video';"),
              (Rows{row({"1", "1", "0"})}));
    EXPECT_EQ(rows("SELECT key,value_json FROM app_settings WHERE key IN('auto_resume','continuous_queue') "
                   "ORDER BY key;"),
              (Rows{row({"auto_resume", R"({"enabled":true})"}), row({"continuous_queue", R"({"enabled":true})"})}));
    EXPECT_EQ(jobState("job:v:paused"), "queued");
    EXPECT_EQ(jobState("job:v:stopping"), "queued");
    EXPECT_EQ(count("SELECT count(*) FROM job_history WHERE job_id='application' "
                    "AND event='continuous_queue_enabled' AND reason LIKE '%cloudMutation=false%';"),
              "2");
}

TEST_F(QueueControlRunnersTest, ConfirmationWithoutAStoredPreviewFailsAndCreatesNoJob) {
    const EmittedReport refused = run(app::runLocalQueueConfirmation);
    EXPECT_EQ(refused.exitCode, 2);
    const json report = refused.report();
    EXPECT_EQ(refused.keys(), (std::vector<std::string>{"cloudMutationAvailable", "error", "local_queue_confirmation",
                                                        "transferStarted"}));
    EXPECT_EQ(report["local_queue_confirmation"], "failed");
    EXPECT_EQ(report["error"], QueuePreparationError(QueuePreparationError::Kind::previewMissing).what());
    EXPECT_EQ(count("SELECT count(*) FROM jobs;"), "0");
}

TEST_F(QueueControlRunnersTest, BlockedQueueWithNothingToRebindRequestsNoPause) {
    job("job:v:queued", "video", "queued");
    const EmittedReport report = run(app::runBlockedQueueReconciliation);
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_EQ(report.line,
              R"({"blocked_queue_reconciled":0,"cloudMutationAvailable":false,"localBytesDeleted":0,)"
              R"("queueReset":false,"transferStartedByCommand":false,"videoPausedAfterReconciliation":false})");
    EXPECT_EQ(jobState("job:v:queued"), "queued");
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE event_type='pause_requested';"), "0");
}

// A photo job stopped on a revision conflict whose file the latest inventory lists only as a
// moved copy of exactly the same content is put back in the queue on that copy; because a
// job was rebound, the video track is paused too, and its queued job with it.
TEST_F(QueueControlRunnersTest, BlockedPhotoJobIsReboundAndTheVideoTrackPaused) {
    seedQueueJob(*db_,
                 {.id = "job:p", .projectID = "P", .mediaTrack = "photo", .state = "failed_needs_attention",
                  .destinationID = "destination:photo"},
                 {{.id = "old", .verificationState = "failed_needs_attention"}});
    job("job:v", "video", "queued");
    const std::string hash(64, 'a');  // the content hash of every seeded file
    db_->exec("UPDATE jobs SET current_file_id='old',recovery_decision='revision conflict' WHERE id='job:p';"
              "UPDATE files SET display_path='/P/A001.CR3' WHERE id='old';"
              "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
              "local_relative_path,included,verification_state,media_track) VALUES('id:moved','P','source:P',"
              "'id:moved','/p/moved/a001.cr3','/P/Moved/a001.cr3','r2','" + hash +
              "',100,'Moved/a001.cr3',1,'discovered','photo');"
              "INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at) "
              "VALUES('s1','scan-v1:x','completed','2026-01-01 00:00:00','2026-01-01 00:00:00');"
              "INSERT INTO inventory_staging_files(session_id,identity_key,project_id,project_title,source_id,"
              "source_label,source_root,dropbox_id,canonical_path,display_path,rev,content_hash,size,relative_path,"
              "media_track,included) VALUES('s1','id:moved','P','P','source:P','P','/P','id:moved',"
              "'/p/moved/a001.cr3','/P/Moved/a001.cr3','r2','" + hash + "',100,'Moved/a001.cr3','photo',1);");

    const EmittedReport report = run(app::runBlockedQueueReconciliation);
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_EQ(report.line,
              R"({"blocked_queue_reconciled":1,"cloudMutationAvailable":false,"localBytesDeleted":0,)"
              R"("queueReset":false,"transferStartedByCommand":false,"videoPausedAfterReconciliation":true})");
    EXPECT_EQ(jobState("job:p"), "queued");
    EXPECT_EQ(rows("SELECT file_id,included FROM job_files WHERE job_id='job:p' ORDER BY file_id;"),
              (Rows{row({"id:moved", "1"}), row({"old", "0"})}));
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE event_type='remote_identity_exact_content_rebound' "
                    "AND entity_id='job:p' AND json_extract(details_json,'$.newDropboxID')='id:moved';"),
              "1");
    EXPECT_EQ(jobState("job:v"), "paused");
    EXPECT_EQ(count("SELECT paused FROM track_settings WHERE media_track='video';"), "1");
    EXPECT_EQ(count("SELECT paused FROM track_settings WHERE media_track='photo';"), "0");
    EXPECT_EQ(count("SELECT count(*) FROM job_history WHERE event='started';"), "0");
}

// A database file no version of the program has opened: the runners without a start-up bring
// it to the schema first instead of failing on their first table.
TEST_F(QueueControlRunnersTest, RunnersWithoutAStartUpWorkOnABrandNewDatabase) {
    const struct Case {
        app::RunnerFunction runner;
        const char* modeKey;
        json expected;
    } cases[] = {
        {app::runVideoQueuePause, "video_queue_pause", "requested"},
        {app::runBlockedQueueReconciliation, "blocked_queue_reconciled", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modeKey);
        const EmittedReport report = runOn(dir_.path() / (std::string(c.modeKey) + ".sqlite"), c.runner);
        SCOPED_TRACE(report.line);
        EXPECT_EQ(report.exitCode, 0);
        EXPECT_EQ(report.report()[c.modeKey], c.expected);
    }
}

// A database that cannot be opened: every queue control runner gives its failure report,
// exactly its keys, with the store's text, and exit 2.
TEST_F(QueueControlRunnersTest, AnUnopenableDatabaseGivesEachRunnersFailureReport) {
    const struct Case {
        app::RunnerFunction runner;
        const char* modeKey;
        std::vector<std::string> keys;
    } cases[] = {
        {app::runLocalQueueConfirmation, "local_queue_confirmation",
         {"cloudMutationAvailable", "error", "local_queue_confirmation", "transferStarted"}},
        {app::runVideoAutoResumeArm, "video_auto_resume",
         {"cloudMutationAvailable", "error", "transferStartedByCommand", "video_auto_resume"}},
        {app::runVideoQueuePause, "video_queue_pause",
         {"cloudMutationAvailable", "error", "transferStartedByCommand", "video_queue_pause"}},
        {app::runBlockedQueueReconciliation, "blocked_queue_reconciled",
         {"blocked_queue_reconciled", "cloudMutationAvailable", "error", "transferStartedByCommand"}},
    };
    const std::filesystem::path folderInTheWay = dir_.path() / "not-a-database";
    std::filesystem::create_directories(folderInTheWay);
    for (const Case& c : cases) {
        const EmittedReport failed = runOn(folderInTheWay, c.runner);
        SCOPED_TRACE(failed.line);
        EXPECT_EQ(failed.exitCode, 2);
        EXPECT_EQ(failed.keys(), c.keys);
        const json report = failed.report();
        EXPECT_EQ(report[c.modeKey], "failed");
        EXPECT_FALSE(report["error"].get<std::string>().empty());
        for (const auto& [key, flag] : report.items())
            if (flag.is_boolean()) {
                EXPECT_FALSE(flag.get<bool>()) << key;
            }
    }
}

}  // namespace
}  // namespace vandrel::test
