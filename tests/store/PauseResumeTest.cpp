// Pause, resume and retry of whole jobs: graceful pause per track or for all, the resume
// with checkpoint-mismatch recovery, interrupted jobs after a restart, the release of jobs
// that failed on expired cloud access, failed-job reasons and the manager's retry, and the
// stored pause a running transfer reads at its checkpoints.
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
using test::SeedFile;

// Tests how the store moves whole jobs between running, paused, failed and queued states, and
// which side data must survive each move. Jobs are written straight into the database over a
// second connection, one store command is run, and the jobs, files, telemetry, history, settings
// and audit rows are read back. The thread through most tests is that durable bytes stay as they
// were, so a job goes on from its checkpoint. Several tests repeat a command to show that a second
// call does no further harm.
constexpr double kNow = 1'800'000'000.0;
// A failure reason that lets resumeQueue requeue a failed job. The tests store it in the job
// history, where the newest failure reason decides.
constexpr const char* kMismatch = "Незавершённый файл не соответствует durable checkpoint: 10 != 20";

// Both members work on the same database file: the store runs the commands, the raw connection
// seeds rows, plants triggers and reads results without going through the store's own code.
class PauseResumeTest : public test::StoreTest {
protected:
    // The store is opened before the raw connection, and the seeding comes last because it writes
    // through that connection.
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<RawConnection>(databaseFile());
        test::seedDestinationRow(*db_, "destination:video", "VOL-V", "/media/u/VOL-V/v");
    }

    // A job of its own project with one file per entry; the first file is its current one
    // when `current` is set, with telemetry of 40 durable bytes.
    void job(const std::string& id, const std::string& state, const std::string& track = "video",
             std::vector<SeedFile> files = {}, bool current = false) {
        // A job without listed files gets one named after it, such as 'photo-queued/f', so that
        // file ids stay distinct between jobs.
        if (files.empty()) files.push_back({.id = id + "/f"});
        test::seedQueueJob(*db_, {.id = id, .projectID = "P-" + id, .mediaTrack = track, .state = state}, files);
        if (current) {
            // Values are pasted into the SQL text, here and in the helpers below, so ids and
            // reasons given to them must not contain a single quote.
            db_->exec("UPDATE jobs SET current_file_id='" + files.front().id + "' WHERE id='" + id + "';");
        }
        // Every file gets the 40 durable bytes, whether or not the job has a current file.
        for (const SeedFile& file : files) test::seedTelemetry(*db_, file.id, 40);
    }
    // The time has a resolution of one second, so rows added one after another often carry the
    // same timestamp. Tests that depend on the newest entry therefore rely on insertion order.
    void history(const std::string& jobID, const std::string& event, const std::string& reason) {
        db_->exec("INSERT INTO job_history(job_id,event,timestamp,reason) VALUES('" + jobID + "','" + event +
                  "',datetime('now'),'" + reason + "');");
    }
    // An absent value comes back as the text NULL, so that it can be compared like any other
    // string.
    std::string jobValue(const std::string& id, const std::string& column) const {
        return value("SELECT " + column + " FROM jobs WHERE id='" + id + "';").value_or("NULL");
    }
    Rows durable() const { return rows("SELECT file_id,durable_bytes FROM transfer_telemetry ORDER BY file_id;"); }
    // Only updates: if the track has no settings row, the call changes nothing.
    void trackSettings(const std::string& track, int continuous, int autoResume, int paused) {
        db_->exec("UPDATE track_settings SET continuous_enabled=" + std::to_string(continuous) +
                  ",auto_resume_enabled=" + std::to_string(autoResume) + ",paused=" + std::to_string(paused) +
                  " WHERE media_track='" + track + "';");
    }

    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<RawConnection> db_;
};

// Covers one job in each of nine states on the paused track and one on the other track, which must
// not be touched.
TEST_F(PauseResumeTest, PauseOfOneTrackStopsItsJobsGracefully) {
    const char* states[] = {"queued", "downloading", "waiting_for_disk", "waiting_for_network", "retry_backoff",
                            "verifying", "failed_needs_attention", "skipped_for_now", "verified"};
    for (const char* state : states) job(std::string("photo-") + state, state, "photo");
    job("video-queued", "queued");
    // The downloading job already carries a pause time, so the test can see that a pause fills
    // only an empty one.
    db_->exec("UPDATE jobs SET paused_at='2026-01-01 00:00:00' WHERE id='photo-downloading';");
    trackSettings("photo", 1, 1, 0);
    const Rows durableBefore = durable();

    store_->requestPause(MediaTrack::photo, fromSecondsSince1970(kNow));
    // The stored time cannot be known in advance, so a recent one is shown as 'now'. Where
    // paused_at is NULL the comparison is not true and ELSE hands the NULL through. A job that
    // waits or is queued pauses at once, a downloading one is only asked to, and a verifying one
    // is left to finish.
    EXPECT_EQ(rows("SELECT id,state,CASE WHEN paused_at>=datetime('now','-10 minutes') THEN 'now' ELSE paused_at END "
                   "FROM jobs ORDER BY id;"),
              (Rows{row({"photo-downloading", "pause_requested", "2026-01-01 00:00:00"}),
                    row({"photo-failed_needs_attention", "failed_needs_attention", "NULL"}),
                    row({"photo-queued", "paused", "now"}),
                    row({"photo-retry_backoff", "paused", "now"}),
                    row({"photo-skipped_for_now", "skipped_for_now", "NULL"}),
                    row({"photo-verified", "verified", "NULL"}),
                    row({"photo-verifying", "verifying", "NULL"}),
                    row({"photo-waiting_for_disk", "paused", "now"}),
                    row({"photo-waiting_for_network", "paused", "now"}),
                    row({"video-queued", "queued", "NULL"})}));
    // Only the paused flag of the photo track changes. Its continuous and auto-resume flags were
    // set to 1 beforehand to show that a pause keeps them.
    EXPECT_EQ(rows("SELECT media_track,continuous_enabled,auto_resume_enabled,paused FROM track_settings "
                   "ORDER BY media_track;"),
              (Rows{row({"photo", "1", "1", "1"}), row({"video", "0", "0", "0"})}));
    // The time passed to requestPause becomes the start of the excluded span, so the pause does
    // not count against the measured throughput of this track.
    EXPECT_EQ(rows("SELECT media_track,excluded_since,last_sample_at FROM track_throughput_state ORDER BY media_track;"),
              (Rows{row({"photo", "1800000000.0", "1800000000.0"}), row({"video", "NULL", "NULL"})}));
    EXPECT_EQ(rows("SELECT actor,event_type,entity_type,entity_id,details_json FROM audit_log;"),
              (Rows{row({"manager", "pause_requested", "queue", "NULL", R"({"graceful":1,"mediaTrack":"photo"})"})}));
    EXPECT_EQ(durable(), durableBefore);

    // A second pause keeps the first pause time and the first exclusion start.
    db_->exec("UPDATE jobs SET paused_at='2026-01-02 00:00:00' WHERE state='paused';");
    store_->requestPause(MediaTrack::photo, fromSecondsSince1970(kNow + 50));
    // The four are the jobs that had been queued, in retry_backoff or waiting for disk or network.
    // The downloading job is in pause_requested and still has its own earlier time.
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE paused_at='2026-01-02 00:00:00';"), "4");
    // A restarted exclusion would read 1800000050.0 here.
    EXPECT_EQ(value("SELECT excluded_since FROM track_throughput_state WHERE media_track='photo';"), "1800000000.0");
}

// Without a track the jobs of both tracks are paused, but the per-track flags stay, so the pause
// lives in the job states alone.
TEST_F(PauseResumeTest, PauseOfAllTracksWritesNoTrackSettings) {
    job("photo", "queued", "photo");
    job("video", "downloading");
    const Rows settingsBefore = rows("SELECT * FROM track_settings ORDER BY media_track;");
    store_->requestPause(std::nullopt);
    EXPECT_EQ(rows("SELECT id,state FROM jobs ORDER BY id;"),
              (Rows{row({"photo", "paused"}), row({"video", "pause_requested"})}));
    EXPECT_EQ(rows("SELECT * FROM track_settings ORDER BY media_track;"), settingsBefore);
    // The audit row still names the key, with null standing for all tracks.
    EXPECT_EQ(value("SELECT details_json FROM audit_log;"), R"({"graceful":1,"mediaTrack":null})");
}

TEST_F(PauseResumeTest, ResumeRequeuesPausedJobsAndGivesCheckpointMismatchesAnotherChance) {
    job("paused", "paused");
    job("pause-requested", "pause_requested");
    // Gets a current file because the recovery writes that file and its durable bytes into the
    // history.
    job("mismatch", "failed_needs_attention", "video", {{.id = "m1", .verificationState = "failed_needs_attention"}},
        true);
    job("other-failure", "failed_needs_attention", "video",
        {{.id = "o1", .verificationState = "failed_needs_attention"}}, true);
    // Has the mismatch as an earlier reason and a network failure as the latest one, so it must
    // not be recovered.
    job("mismatch-then-other", "failed_needs_attention", "video",
        {{.id = "t1", .verificationState = "failed_needs_attention"}}, true);
    job("photo-paused", "paused", "photo");
    // Every job gets all three values, so the result shows which of them each path through the
    // resume clears.
    db_->exec("UPDATE jobs SET paused_at='2026-01-01 00:00:00',retry_after='2026-01-01 00:00:00',"
              "recovery_decision='x';");
    history("mismatch", "failed_needs_attention", kMismatch);
    history("other-failure", "failed_needs_attention", "Сеть недоступна");
    history("mismatch-then-other", "failed_needs_attention", kMismatch);
    history("mismatch-then-other", "failed_needs_attention", "Сеть недоступна");
    trackSettings("video", 1, 1, 1);
    // Both the track's and the overall throughput state are put in an excluded span, since a
    // resume has to end both.
    db_->exec("UPDATE track_throughput_state SET excluded_since=10 WHERE media_track='video';"
              "UPDATE throughput_state SET excluded_since=10;");
    const Rows durableBefore = durable();

    store_->resumeQueue(MediaTrack::video, fromSecondsSince1970(kNow));
    // Two different clean-ups show here. A paused job loses only paused_at and keeps its retry
    // time and decision, while the recovered mismatch job loses all three. Jobs that failed for
    // another reason and the job on the photo track are left alone.
    EXPECT_EQ(rows("SELECT id,state,paused_at,retry_after,recovery_decision FROM jobs ORDER BY id;"),
              (Rows{row({"mismatch", "queued", "NULL", "NULL", "NULL"}),
                    row({"mismatch-then-other", "failed_needs_attention", "2026-01-01 00:00:00", "2026-01-01 00:00:00", "x"}),
                    row({"other-failure", "failed_needs_attention", "2026-01-01 00:00:00", "2026-01-01 00:00:00", "x"}),
                    row({"pause-requested", "queued", "NULL", "2026-01-01 00:00:00", "x"}),
                    row({"paused", "queued", "NULL", "2026-01-01 00:00:00", "x"}),
                    row({"photo-paused", "paused", "2026-01-01 00:00:00", "2026-01-01 00:00:00", "x"})}));
    // The file has to go back to discovered together with its job; a requeued job whose file still
    // counts as failed would have nothing to pick up.
    EXPECT_EQ(rows("SELECT id,verification_state FROM files WHERE id IN('m1','o1','t1') ORDER BY id;"),
              (Rows{row({"m1", "discovered"}), row({"o1", "failed_needs_attention"}), row({"t1", "failed_needs_attention"})}));
    // The 40 bytes come from the telemetry of the current file m1, so the history tells from which
    // point the job goes on.
    EXPECT_EQ(rows("SELECT job_id,file_id,bytes,retries,reason FROM job_history "
                   "WHERE event='manager_resume_checkpoint_recovery';"),
              (Rows{row({"mismatch", "m1", "40", "0", "Resume re-enabled renamed-folder recovery; integrity gates remain enabled."})}));
    EXPECT_EQ(value("SELECT paused FROM track_settings WHERE media_track='video';"), "0");
    // The two flags are joined as text, so '11' means that both are still on.
    EXPECT_EQ(value("SELECT continuous_enabled||auto_resume_enabled FROM track_settings WHERE media_track='video';"), "11");
    // The exclusion is cleared and the last sample moves to the moment of the resume, so the
    // paused time is not measured as slow transfer.
    EXPECT_EQ(rows("SELECT excluded_since,last_sample_at FROM track_throughput_state WHERE media_track='video';"),
              (Rows{row({"NULL", "1800000000.0"})}));
    EXPECT_EQ(rows("SELECT excluded_since,last_sample_at FROM throughput_state;"), (Rows{row({"NULL", "1800000000.0"})}));
    EXPECT_EQ(value("SELECT details_json FROM audit_log WHERE event_type='queue_resumed' AND actor='manager';"),
              R"({"mediaTrack":"video"})");
    EXPECT_EQ(durable(), durableBefore);
}

// A step after the durable change throws its failure; the steps before it stay applied, and
// repeating the command is harmless.
TEST_F(PauseResumeTest, FollowUpFailureIsThrownWithTheChangeKept) {
    job("queued", "queued");
    // Refuses the audit row, a step that comes after the job states and the track flag have been
    // written.
    db_->exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT,'audit refused'); END;");

    try {
        store_->requestPause(MediaTrack::video, fromSecondsSince1970(kNow));
        ADD_FAILURE() << "the refused audit row must be thrown";
    } catch (const StoreError& error) {
        // The message of the trigger must reach the caller, which shows that the thrown error is
        // the real failure and not a general one.
        EXPECT_NE(std::string(error.what()).find("audit refused"), std::string::npos);
    }
    EXPECT_EQ(jobValue("queued", "state"), "paused");
    EXPECT_EQ(value("SELECT paused FROM track_settings WHERE media_track='video';"), "1");

    // Marks the overall exclusion, so that it can be seen whether the resume got as far as
    // clearing it.
    db_->exec("UPDATE throughput_state SET excluded_since=10;");
    // The same trigger now stops the resume. The order it reveals is job states, track flag, audit
    // row, then the overall exclusion.
    EXPECT_THROW(store_->resumeQueue(MediaTrack::video, fromSecondsSince1970(kNow)), StoreError);
    EXPECT_EQ(jobValue("queued", "state"), "queued");
    EXPECT_EQ(value("SELECT paused FROM track_settings WHERE media_track='video';"), "0");
    // The failure ended the steps: the overall exclusion after the audit row stays.
    EXPECT_EQ(value("SELECT excluded_since FROM throughput_state;"), "10.0");

    // The track's paused flag that could not be saved is an error too, not a quiet success
    // that would let the track resume at the next start.
    db_->exec("DROP TRIGGER refuse_audit;"
              "CREATE TRIGGER refuse_flag BEFORE UPDATE ON track_settings BEGIN SELECT RAISE(ABORT,'flag refused'); END;");
    EXPECT_THROW(store_->requestPause(MediaTrack::video, fromSecondsSince1970(kNow)), StoreError);
    // The job update comes before the flag and stays applied, although the call as a whole reports
    // an error.
    EXPECT_EQ(jobValue("queued", "state"), "paused");
    EXPECT_EQ(value("SELECT paused FROM track_settings WHERE media_track='video';"), "0");
    // No audit row was written although the audit trigger is gone: the flag comes first, and its
    // failure ends the command.
    EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), "0");
    // Proves at the same time that a resume of all tracks does not write the flag, because the
    // trigger that refuses such a write is still in place.
    store_->resumeQueue(std::nullopt, fromSecondsSince1970(kNow));  // every track: the flag stays untouched
    EXPECT_EQ(jobValue("queued", "state"), "queued");
    db_->exec("DROP TRIGGER refuse_flag;"
              "DELETE FROM audit_log;");

    // A failing job update is thrown and changes nothing.
    db_->exec("CREATE TRIGGER refuse_jobs BEFORE UPDATE ON jobs BEGIN SELECT RAISE(ABORT,'jobs refused'); END;");
    // This time the first step fails, so neither a job state nor an audit row may change. The
    // audit table was emptied just before, so that a count of zero is meaningful.
    EXPECT_THROW(store_->requestPause(std::nullopt), StoreError);
    EXPECT_EQ(jobValue("queued", "state"), "queued");
    EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), "0");
}

// Which skipped job may come back is decided by its recovery_decision. Only a deferral for
// capacity with files left to download returns; a skip by the manager or a project deferral stays.
TEST_F(PauseResumeTest, RestartReturnsInterruptedJobsButNeverTheManagersSkips) {
    job("paused", "paused");
    job("program-deferred", "skipped_for_now");
    // Deferred by the program like the job before it, but its only file is verified, so there is
    // nothing to return for.
    job("program-deferred-done", "skipped_for_now", "video", {{.id = "pd", .verificationState = "verified"}});
    job("manager-skip", "skipped_for_now");
    job("deferred-at-checkpoint", "skipped_for_now");
    job("deferred-after-restart", "skipped_for_now");
    job("photo-paused", "paused", "photo");
    // The pattern with % gives the decision to both program-deferred jobs at once; they differ
    // only in what is left to download.
    db_->exec("UPDATE jobs SET paused_at='2026-01-01 00:00:00';"
              "UPDATE jobs SET recovery_decision='capacity_deferred' WHERE id LIKE 'program-deferred%';"
              "UPDATE jobs SET recovery_decision='skipped_for_now_by_manager' WHERE id='manager-skip';"
              "UPDATE jobs SET recovery_decision='project_deferred_at_durable_checkpoint' "
              "WHERE id='deferred-at-checkpoint';"
              "UPDATE jobs SET recovery_decision='project_deferred_after_restart_checkpoint' "
              "WHERE id='deferred-after-restart';");

    // Nothing happens unless continuous mode and auto-resume are on and the track is not paused.
    for (const auto& [continuous, autoResume, paused] :
         std::vector<std::tuple<int, int, int>>{{0, 1, 0}, {1, 0, 0}, {1, 1, 1}}) {
        // Each of the three combinations breaks exactly one condition, so each condition is shown
        // to block the restart by itself.
        trackSettings("video", continuous, autoResume, paused);
        EXPECT_EQ(store_->resumeAfterRestart(MediaTrack::video), 0);
    }
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE state='queued';"), "0");

    trackSettings("video", 1, 1, 0);
    // The returned number counts the requeued jobs: 'paused' and 'program-deferred'. The paused
    // photo job belongs to the other track.
    EXPECT_EQ(store_->resumeAfterRestart(MediaTrack::video), 2);
    EXPECT_EQ(rows("SELECT id,state,paused_at FROM jobs WHERE state='queued' ORDER BY id;"),
              (Rows{row({"paused", "queued", "NULL"}), row({"program-deferred", "queued", "NULL"})}));
    // The bytes are 0 although the telemetry of each file holds 40; these jobs were seeded without
    // a current file. The reason text tells an interrupted job from a deferred one.
    EXPECT_EQ(rows("SELECT job_id,bytes,reason FROM job_history WHERE event='resumed_after_restart' ORDER BY job_id;"),
              (Rows{row({"paused", "0", "Track not paused and auto-resume on: interrupted shoot returned to the queue."}),
                    row({"program-deferred", "0", "Deferred shoot still has files to download: returned to the queue."})}));
    // The jobs are queued by now, so a second call at the same start finds nothing to do.
    EXPECT_EQ(store_->resumeAfterRestart(MediaTrack::video), 0);
}

TEST_F(PauseResumeTest, ExpiredCloudAccessIsReleasedOnce) {
    // Texts that must each be taken as expired access, in two languages, in mixed case and as bare
    // error codes. They are stored as the recovery decision, which is where the store looks for
    // the cause.
    const char* decisions[] = {"Dropbox-сессия истекла или отозвана.", "HTTP 401 EXPIRED_ACCESS_TOKEN",
                               "NSURLErrorDomain: ошибка -1013", "User Authentication Required",
                               "Требуется аутентификация пользователя."};
    int n = 0;
    for (const char* decision : decisions) {
        const std::string id = "cred-" + std::to_string(n++);
        job(id, "failed_needs_attention", "video", {{.id = id + "/f", .verificationState = "failed_needs_attention"}},
            true);
        db_->exec("UPDATE jobs SET recovery_decision='" + std::string(decision) + "',retry_after='x' WHERE id='" + id +
                  "';");
    }
    job("other", "failed_needs_attention", "video", {{.id = "other/f", .verificationState = "failed_needs_attention"}},
        true);
    // The control job fails for another reason. All telemetry rows, its own included, get the same
    // leftovers of a failed attempt, so the result shows whose are cleaned.
    db_->exec("UPDATE jobs SET recovery_decision='disk full' WHERE id='other';"
              "UPDATE transfer_telemetry SET inflight_bytes=5,rolling_bps=9,retry_at='x',last_error='e',retry_count=3;");

    // One released job for each of the five texts; 'disk full' is not counted.
    EXPECT_EQ(store_->restoreDropboxCredentialFailures(), 5);
    // The jobs go to waiting_for_network and not to queued, and the decision is replaced by a text
    // that no longer matches. The NULL retry time of the other job was never set.
    EXPECT_EQ(rows("SELECT state,retry_after,recovery_decision,count(*) FROM jobs GROUP BY 1,2,3 ORDER BY 1;"),
              (Rows{row({"failed_needs_attention", "NULL", "disk full", "1"}),
                    row({"waiting_for_network", "NULL", "Dropbox подключён; продолжение с durable checkpoint.", "5"})}));
    EXPECT_EQ(rows("SELECT verification_state,count(*) FROM files GROUP BY 1 ORDER BY 1;"),
              (Rows{row({"discovered", "5"}), row({"failed_needs_attention", "1"})}));
    // The durable 40 bytes stay while everything about the failed attempt is reset, the retry
    // count included.
    EXPECT_EQ(rows("SELECT durable_bytes,inflight_bytes,rolling_bps,retry_at,last_error,retry_count,count(*) "
                   "FROM transfer_telemetry GROUP BY 1,2,3,4,5,6 ORDER BY 2;"),
              (Rows{row({"40", "0", "NULL", "NULL", "NULL", "0", "5"}), row({"40", "5", "9.0", "x", "e", "3", "1"})}));
    EXPECT_EQ(value("SELECT count(*) FROM job_history WHERE event='dropbox_credential_restored' AND bytes=40 "
                    "AND reason='Dropbox подключён; продолжение с durable checkpoint.';"),
              "5");
    EXPECT_EQ(rows("SELECT actor,entity_type,details_json FROM audit_log WHERE "
                   "event_type='dropbox_credential_failures_restored';"),
              (Rows{row({"system", "queue", R"({"jobCount":5,"checkpointPreserved":1,"cloudMutation":0})"})}));

    // The released jobs are no longer failed, so a repeated call returns 0 and adds no second
    // audit row.
    EXPECT_EQ(store_->restoreDropboxCredentialFailures(), 0);
    EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), "1");
}

TEST_F(PauseResumeTest, FailedJobReasonsComeInQueueOrderWithTheNewestReason) {
    // b is stored before a, so the expected order a, b cannot come from insertion alone.
    job("b", "failed_needs_attention");
    job("a", "failed_needs_attention");
    job("c", "queued");
    job("photo", "failed_needs_attention", "photo");
    db_->exec("UPDATE jobs SET queue_position=2 WHERE id='b';");
    history("b", "failed_needs_attention", "first");
    history("b", "failed_needs_attention", "second");
    db_->exec("INSERT INTO job_history(job_id,event,timestamp) VALUES('b','failed_needs_attention',datetime('now'));");
    // A later event of another kind. Neither it nor the failure without a reason above may
    // displace 'second' as the reason of b.
    history("b", "retry_backoff", "later");
    // Job a has no history at all and is still listed, with an empty reason, so a caller must not
    // expect text for every failed job.
    EXPECT_EQ(store_->loadFailedJobReasons(MediaTrack::video),
              (std::vector<FailedJobReason>{{"a", ""}, {"b", "second"}}));
}

// A retry works on a single job that is in the failed state, resets its unfinished files and
// leaves verified ones alone.
TEST_F(PauseResumeTest, RetryQueuesAFailedJobFromItsCheckpointOnce) {
    job("failed", "failed_needs_attention", "video",
        {{.id = "c1", .verificationState = "failed_needs_attention"},
         {.id = "c2", .verificationState = "failed_needs_attention"},
         {.id = "c3", .verificationState = "verified"}},
        true);
    // Its file is not failed but verifying; what failed is the staged verification inserted below,
    // a second kind of failure that a retry must handle.
    job("staged", "failed_needs_attention", "video", {{.id = "s1", .verificationState = "verifying"}});
    job("queued", "queued");
    db_->exec("UPDATE jobs SET retry_after='x',recovery_decision='y',paused_at='z';"
              "UPDATE transfer_telemetry SET inflight_bytes=5,rolling_bps=9,retry_at='x',last_error='e',retry_count=3;"
              "INSERT INTO pending_verifications(file_id,job_id,media_track,volume_uuid,partial_path,final_path,state,"
              "staged_at,updated_at) VALUES('s1','staged','video','VOL','/p','/f','failed',datetime('now'),datetime('now'));");
    const Rows durableBefore = durable();

    // A job in the wrong state and an id that does not exist give the same message, so a caller
    // cannot tell the two apart by it.
    for (const char* id : {"queued", "missing"}) {
        try {
            store_->retryFailedTransfer(id);
            ADD_FAILURE() << id << " was retried";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.message(), "Failed transfer is no longer available for retry.");
        }
    }

    store_->retryFailedTransfer("failed");
    // Besides the retry time and decision, the pause time is cleared too, or the queued job would
    // still look paused.
    EXPECT_EQ(rows("SELECT state,retry_after,recovery_decision,paused_at FROM jobs WHERE id='failed';"),
              (Rows{row({"queued", "NULL", "NULL", "NULL"})}));
    EXPECT_EQ(rows("SELECT id,verification_state FROM files WHERE id LIKE 'c%' ORDER BY id;"),
              (Rows{row({"c1", "discovered"}), row({"c2", "discovered"}), row({"c3", "verified"})}));
    // The retry count stays at 3, unlike in the release after expired access, which sets it to 0.
    // The row of the verified file c3 is not touched at all.
    EXPECT_EQ(rows("SELECT file_id,inflight_bytes,rolling_bps,retry_at,last_error,retry_count FROM transfer_telemetry "
                   "WHERE file_id LIKE 'c%' ORDER BY file_id;"),
              (Rows{row({"c1", "0", "NULL", "NULL", "NULL", "3"}), row({"c2", "0", "NULL", "NULL", "NULL", "3"}),
                    row({"c3", "5", "9.0", "x", "e", "3"})}));
    // Two files were reset, but the history gets one row, for the current file c1 with its 40
    // durable bytes.
    EXPECT_EQ(rows("SELECT job_id,file_id,bytes,retries,reason FROM job_history WHERE event='manager_retry_from_checkpoint';"),
              (Rows{row({"failed", "c1", "40", "0", "Повторить с durable checkpoint; local and Dropbox mutations absent."})}));
    // The job is queued now, so a second retry is refused just like that of any job that has not
    // failed.
    EXPECT_THROW(store_->retryFailedTransfer("failed"), StoreError);

    // Only a failed verification to retry: it is deleted and the job queued.
    store_->retryFailedTransfer("staged");
    EXPECT_EQ(jobValue("staged", "state"), "queued");
    // If the failed verification stayed, the requeued job would still carry the old failure.
    EXPECT_EQ(value("SELECT count(*) FROM pending_verifications;"), "0");
    EXPECT_EQ(durable(), durableBefore);
}

// A waiting skip wins over a requested pause: the same pause_requested job gives true without the
// skip and false with it.
TEST_F(PauseResumeTest, AStoredPauseIsAPausedOrPauseRequestedJobWithoutAWaitingSkip) {
    const struct Case {
        const char* state;
        // True when the job is listed among the project deferrals still to be carried out, kept as
        // JSON in a single settings row.
        bool skipWaits;
        bool stored;
    } cases[] = {
        {"paused", false, true},          {"pause_requested", false, true}, {"pause_requested", true, false},
        {"downloading", false, false},    {"queued", false, false},         {"verifying", false, false},
        {"skipped_for_now", false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "job:" + std::to_string(n++);
        job(id, c.state);
        // Each case sets the settings row or deletes it, so a skip left by an earlier case cannot
        // change the verdict of the next. The second branch is made a std::string so that both
        // have one type.
        db_->exec(c.skipWaits ? "INSERT OR REPLACE INTO app_settings(key,value_json,updated_at) VALUES("
                                "'pending_project_deferral',json_object('jobIDs',json_array('" + id + "')),datetime('now'));"
                              : std::string("DELETE FROM app_settings WHERE key='pending_project_deferral';"));
        EXPECT_EQ(store_->isJobPauseStored(id), c.stored) << c.state << " skip waits " << c.skipWaits;
    }
    // An unknown job is no error here; it simply has no stored pause.
    EXPECT_FALSE(store_->isJobPauseStored("job:unknown"));
    // The store's own pause of a running download is one.
    job("job:running", "downloading");
    // Turns the running download into pause_requested, so the transfer sees the pause at once and
    // not only after the job has come to rest.
    store_->requestPause(MediaTrack::video);
    EXPECT_TRUE(store_->isJobPauseStored("job:running"));
}

// The update's wait: quiet only with no job in an active transfer state on either track and
// both tracks' settings paused; the same verdict as the snapshots and settings would give.
TEST_F(PauseResumeTest, QueueIsQuietForAnInstallOnlyAtRestWithBothTracksPaused) {
    // Each unquiet case breaks one condition alone, either a single track flag or a single job in
    // an active state.
    const struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> jobs;  // state, track
        int photoPaused, videoPaused;
        bool quiet;
    } cases[] = {
        {"empty, both paused", {}, 1, 1, true},
        {"empty, photo running", {}, 0, 1, false},
        {"empty, video running", {}, 1, 0, false},
        {"resting jobs", {{"paused", "video"}, {"queued", "photo"}, {"failed_needs_attention", "video"},
                          {"waiting_for_disk", "photo"}, {"verified", "video"}, {"insufficient_space", "video"}},
         1, 1, true},
        {"downloading", {{"paused", "video"}, {"downloading", "photo"}}, 1, 1, false},
        {"pause_requested", {{"pause_requested", "video"}}, 1, 1, false},
        {"verifying", {{"verifying", "photo"}}, 1, 1, false},
        {"retry_backoff", {{"retry_backoff", "video"}}, 1, 1, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows that refer to files and jobs are deleted first. The counter for the job ids goes on
        // across the cases, so an id is not used twice.
        db_->exec("DELETE FROM job_files; DELETE FROM transfer_telemetry; DELETE FROM files; DELETE FROM jobs;");
        for (const auto& [state, track] : c.jobs) job("job:" + std::to_string(n++), state, track);
        trackSettings("photo", 0, 0, c.photoPaused);
        trackSettings("video", 0, 0, c.videoPaused);
        EXPECT_EQ(store_->isQueueQuietForInstall(), c.quiet);
        // Works out the verdict a second time from the public snapshots and settings. If a state
        // is added to one side only, this comparison shows the drift. retry_backoff counts as
        // active although the job is only waiting.
        bool active = false;
        for (const QueueSnapshot& snapshot : store_->loadQueueSnapshots(std::nullopt))
            active = active || snapshot.state == TransferState::downloading ||
                     snapshot.state == TransferState::pause_requested ||
                     snapshot.state == TransferState::verifying || snapshot.state == TransferState::retry_backoff;
        EXPECT_EQ(!active && store_->loadTrackSettings(MediaTrack::photo).paused &&
                      store_->loadTrackSettings(MediaTrack::video).paused,
                  c.quiet);
    }
    db_->exec("DELETE FROM track_settings WHERE media_track='photo';");  // no row: not paused
    // The video track is still paused from the last case and its only job is in retry_backoff.
    EXPECT_FALSE(store_->isQueueQuietForInstall());
}

}  // namespace
}  // namespace vandrel
