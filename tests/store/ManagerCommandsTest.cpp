// The manager's project and file commands: skip now or at the durable checkpoint, several
// deferrals side by side, restore, include or exclude a file, and the engine's hold.
#include <chrono>
#include <future>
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

class ManagerCommandsTest : public test::StoreTest {
protected:
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<RawConnection>(databaseFile());
        test::seedDestinationRow(*db_, "destination:video", "VOL-V", "/media/u/VOL-V/v");
    }

    void job(const std::string& id, const std::string& state, const std::vector<SeedFile>& files,
             const std::string& project = "", long long position = 1, const std::string& track = "video") {
        test::seedQueueJob(*db_,
                           {.id = id,
                            .projectID = project.empty() ? "P-" + id : project,
                            .mediaTrack = track,
                            .state = state,
                            .queuePosition = position},
                           files);
    }
    std::string jobValue(const std::string& id, const std::string& column) const {
        return value("SELECT " + column + " FROM jobs WHERE id='" + id + "';").value_or("NULL");
    }
    std::string setting() const {
        return value("SELECT value_json FROM app_settings WHERE key='pending_project_deferral';").value_or("NULL");
    }
    std::string durableBytes() const { return value("SELECT group_concat(durable_bytes) FROM transfer_telemetry;").value_or(""); }

    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<RawConnection> db_;
};

TEST_F(ManagerCommandsTest, SkipIsImmediateForIdleJobsAndDeferredForActiveOnes) {
    struct Case {
        const char* state;
        bool deferred;
        const char* stateAfter;
        const char* decision;
        const char* pausedAtSet;    // paused_at is now
        const char* currentFile;    // after the skip
    };
    const Case cases[] = {
        {"queued", false, "skipped_for_now", "skipped_for_now_by_manager", "1", "NULL"},
        {"paused", false, "skipped_for_now", "skipped_for_now_by_manager", "1", "NULL"},
        {"failed_needs_attention", false, "skipped_for_now", "skipped_for_now_by_manager", "1", "NULL"},
        {"waiting_for_disk", false, "skipped_for_now", "skipped_for_now_by_manager", "1", "NULL"},
        {"verified", false, "verified", "NULL", "NULL", "f-verified"},
        {"downloading", true, "pause_requested", "project_defer_requested", "NULL", "f-downloading"},
        {"verifying", true, "pause_requested", "project_defer_requested", "NULL", "f-verifying"},
        {"pause_requested", true, "pause_requested", "project_defer_requested", "NULL", "f-pause_requested"},
    };
    for (const Case& c : cases) {
        const std::string id = std::string("job:") + c.state;
        const std::string file = std::string("f-") + c.state;
        job(id, c.state, {{.id = file}});
        db_->exec("UPDATE jobs SET current_file_id='" + file + "',current_chunk=2 WHERE id='" + id + "';");
        test::seedTelemetry(*db_, file, 40);
    }
    const std::string durableBefore = durableBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const std::string id = std::string("job:") + c.state;
        EXPECT_EQ(store_->skipProjectForNow(id), c.deferred);
        EXPECT_EQ(jobValue(id, "state"), c.stateAfter);
        EXPECT_EQ(jobValue(id, "recovery_decision"), c.decision);
        EXPECT_EQ(jobValue(id, "paused_at>=datetime('now','-10 minutes')"), c.pausedAtSet);
        EXPECT_EQ(jobValue(id, "current_file_id"), c.currentFile);
        EXPECT_EQ(value("SELECT details_json FROM audit_log WHERE event_type='project_skipped_for_now' AND "
                        "actor='manager' AND entity_type='job' AND entity_id='" + id + "';"),
                  c.deferred ? R"({"afterCheckpoint":1,"cloudMutation":0})" : R"({"afterCheckpoint":0,"cloudMutation":0})");
    }
    // The skips leave the states the file lifecycle keeps (it never overwrites them).
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE state NOT IN('skipped_for_now','pause_requested','verified');"), "0");
    EXPECT_EQ(durableBytes(), durableBefore);
}

// Another connection withdraws the deferral while this one waits for the write lock to
// apply it: the pending list is read again inside the transaction, so nothing is applied.
TEST_F(ManagerCommandsTest, ADeferralWithdrawnBeforeTheWriteLockIsNotApplied) {
    job("job:video:W", "downloading", {{.id = "w1"}}, "W");
    ASSERT_TRUE(store_->skipProjectForNow("job:video:W"));
    test::RawConnection other(databaseFile());
    other.exec("BEGIN IMMEDIATE;");
    other.exec("DELETE FROM app_settings WHERE key='pending_project_deferral';");
    other.exec("UPDATE jobs SET state='downloading',recovery_decision=NULL WHERE id='job:video:W';");
    auto completing = std::async(std::launch::async, [&] { return store_->completeProjectDeferral("job:video:W"); });
    // However long the wait, the answer reads the committed withdrawal.
    (void)completing.wait_for(std::chrono::milliseconds(300));
    other.exec("COMMIT;");
    EXPECT_FALSE(completing.get());
    EXPECT_EQ(jobValue("job:video:W", "state"), "downloading");
    EXPECT_EQ(value("SELECT count(*) FROM job_history WHERE event='skipped_for_now';"), "0");
}

// Photo and video downloading at once: the second deferral must not cancel the first.
TEST_F(ManagerCommandsTest, DeferralsOfSeveralJobsWaitSideBySide) {
    job("job:photo:P", "downloading", {{.id = "p1"}, {.id = "p2", .verificationState = "verified"}}, "P", 1, "photo");
    job("job:video:P", "downloading", {{.id = "v1"}}, "P");
    ASSERT_TRUE(store_->skipProjectForNow("job:photo:P"));
    ASSERT_TRUE(store_->skipProjectForNow("job:video:P"));
    ASSERT_TRUE(store_->skipProjectForNow("job:video:P"));  // asked twice: one entry
    EXPECT_EQ(setting(), R"({"jobIDs":["job:photo:P","job:video:P"]})");
    EXPECT_EQ(store_->loadPendingProjectDeferrals(), (std::vector<std::string>{"job:photo:P", "job:video:P"}));
    EXPECT_TRUE(store_->hasPendingProjectDeferral("job:video:P"));

    EXPECT_TRUE(store_->completeProjectDeferral("job:photo:P"));
    EXPECT_EQ(jobValue("job:photo:P", "state"), "skipped_for_now");
    EXPECT_EQ(jobValue("job:photo:P", "paused_at>=datetime('now','-10 minutes')"), "1");
    EXPECT_EQ(jobValue("job:photo:P", "recovery_decision"), "project_deferred_at_durable_checkpoint");
    EXPECT_EQ(setting(), R"({"jobIDs":["job:video:P"]})");
    EXPECT_FALSE(store_->completeProjectDeferral("job:photo:P"));
    EXPECT_EQ(jobValue("job:video:P", "state"), "pause_requested");

    db_->exec("UPDATE files SET verification_state='verified' WHERE id='v1';");
    EXPECT_TRUE(store_->completeProjectDeferral("job:video:P"));
    EXPECT_EQ(jobValue("job:video:P", "state"), "verified");
    EXPECT_EQ(jobValue("job:video:P", "paused_at"), "NULL");
    EXPECT_EQ(setting(), "NULL");
    EXPECT_EQ(rows("SELECT job_id,event,reason,file_id,bytes FROM job_history ORDER BY id;"),
              (Rows{row({"job:photo:P", "skipped_for_now", "manager_deferred_after_durable_checkpoint", "NULL", "NULL"}),
                    row({"job:video:P", "skipped_for_now", "manager_deferred_after_durable_checkpoint", "NULL", "NULL"})}));
}

// Databases written before several deferrals could wait hold {"jobID":...}.
TEST_F(ManagerCommandsTest, SingleDeferralFormOfOlderDatabasesIsRead) {
    job("job:old", "pause_requested", {{.id = "o1"}});
    job("job:new", "downloading", {{.id = "n1"}});
    db_->exec(R"(INSERT INTO app_settings VALUES('pending_project_deferral','{"jobID":"job:old"}','2026-01-01 00:00:00');)");
    EXPECT_EQ(store_->loadPendingProjectDeferrals(), (std::vector<std::string>{"job:old"}));
    EXPECT_FALSE(store_->completeProjectDeferral("job:new"));

    ASSERT_TRUE(store_->skipProjectForNow("job:new"));
    EXPECT_EQ(setting(), R"({"jobIDs":["job:old","job:new"]})");
    EXPECT_TRUE(store_->completeProjectDeferral("job:old"));
    EXPECT_EQ(jobValue("job:old", "state"), "skipped_for_now");
    EXPECT_EQ(setting(), R"({"jobIDs":["job:new"]})");
}

TEST_F(ManagerCommandsTest, RestartRecoveryAppliesEveryPendingDeferral) {
    job("job:a", "pause_requested", {{.id = "a1"}});
    job("job:b", "pause_requested", {{.id = "b1", .verificationState = "verified"}});
    job("job:c", "pause_requested", {{.id = "c1"}});
    ASSERT_TRUE(store_->skipProjectForNow("job:a"));
    ASSERT_TRUE(store_->skipProjectForNow("job:b"));
    store_->reconcileAfterRestart();
    EXPECT_EQ(rows("SELECT id,state,recovery_decision FROM jobs ORDER BY id;"),
              (Rows{row({"job:a", "skipped_for_now", "project_deferred_after_restart_checkpoint"}),
                    row({"job:b", "verified", "project_deferred_after_restart_checkpoint"}),
                    row({"job:c", "paused", "pause_requested_recovered_at_checkpoint"})}));
    EXPECT_EQ(setting(), "NULL");
}

TEST_F(ManagerCommandsTest, RestoreReturnsASkippedProjectToItsOldPlace) {
    job("job:skipped", "skipped_for_now", {{.id = "s1"}}, "", 7);
    job("job:queued", "queued", {{.id = "q1"}}, "", 3);
    db_->exec("UPDATE jobs SET paused_at='2026-01-01 00:00:00',recovery_decision='skipped_for_now_by_manager';");
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_->restoreSkippedProject(tx, "job:skipped");
        store_->restoreSkippedProject(tx, "job:queued");
    });
    EXPECT_EQ(rows("SELECT id,state,queue_position,paused_at,recovery_decision FROM jobs ORDER BY id;"),
              (Rows{row({"job:queued", "queued", "3", "2026-01-01 00:00:00", "skipped_for_now_by_manager"}),
                    row({"job:skipped", "queued", "7", "NULL", "restored_by_manager"})}));
    EXPECT_EQ(rows("SELECT entity_id,details_json FROM audit_log WHERE event_type='project_restored_to_queue' "
                   "ORDER BY id;"),
              (Rows{row({"job:skipped", R"({"originalQueuePositionPreserved":true,"cloudMutation":0})"}),
                    row({"job:queued", R"({"originalQueuePositionPreserved":true,"cloudMutation":0})"})}));
}

TEST_F(ManagerCommandsTest, ExcludingAndIncludingAFileKeepsFilesJobFilesAndOverrideInStep) {
    job("job:v", "queued", {{.id = "a"}, {.id = "b"}});
    store_->setFileQueueInclusion("a", std::nullopt, false);
    EXPECT_EQ(rows("SELECT included,exclusion_reason FROM files WHERE id='a';"), (Rows{row({"0", "Пропущено менеджером"})}));
    EXPECT_EQ(rows("SELECT included,snapshot_reason FROM job_files WHERE file_id='a';"),
              (Rows{row({"0", "Пропущено менеджером"})}));
    EXPECT_EQ(rows("SELECT included,reason,actor FROM file_queue_overrides;"),
              (Rows{row({"0", "Пропущено менеджером", "manager"})}));
    db_->exec("UPDATE file_queue_overrides SET created_at='2026-01-01 00:00:00';");

    store_->setFileQueueInclusion("a", std::string("job:v"), true);
    EXPECT_EQ(rows("SELECT f.included,f.exclusion_reason,jf.included,jf.snapshot_reason FROM files f "
                   "JOIN job_files jf ON jf.file_id=f.id WHERE f.id='a';"),
              (Rows{row({"1", "NULL", "1", "NULL"})}));
    EXPECT_EQ(rows("SELECT included,reason,created_at,updated_at>=datetime('now','-10 minutes') FROM file_queue_overrides;"),
              (Rows{row({"1", "NULL", "2026-01-01 00:00:00", "1"})}));
    EXPECT_EQ(rows("SELECT entity_id,details_json FROM audit_log WHERE event_type='queue_file_selection_changed' "
                   "ORDER BY id;"),
              (Rows{row({"a", R"({"included":0,"cloudMutation":0})"}), row({"a", R"({"included":1,"cloudMutation":0})"})}));
}

TEST_F(ManagerCommandsTest, JobsOfTheProjectFollowTheirFiles) {
    struct Case {
        const char* name;
        const char* state;
        std::vector<SeedFile> files;
        const char* fileID;
        bool include;
        const char* stateAfter;
    };
    const std::vector<Case> cases = {
        {"last remaining file excluded", "queued", {{.id = "x1", .verificationState = "verified"}, {.id = "x2"}}, "x2",
         false, "verified"},
        {"only included file excluded", "queued", {{.id = "y1"}}, "y1", false, "queued"},
        {"unverified file included into a verified job", "verified",
         {{.id = "z1", .verificationState = "verified"}, {.id = "z2", .included = 0}}, "z2", true, "queued"},
        {"a paused job with files left keeps its state", "paused", {{.id = "w1"}, {.id = "w2"}}, "w1", false, "paused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("job:") + c.name;
        job(id, c.state, c.files);
        for (const SeedFile& file : c.files) test::seedTelemetry(*db_, file.id, 64);
        const std::string durableBefore = durableBytes();
        store_->setFileQueueInclusion(c.fileID, std::nullopt, c.include);
        EXPECT_EQ(jobValue(id, "state"), c.stateAfter);
        EXPECT_EQ(durableBytes(), durableBefore);
    }
}

TEST_F(ManagerCommandsTest, OtherTrackOfTheProjectIsRecomputedToo) {
    job("job:photo:P", "verified", {{.id = "ph1", .verificationState = "verified"}}, "P", 1, "photo");
    job("job:video:P", "verified", {{.id = "vi1", .verificationState = "verified"}, {.id = "vi2", .included = 0}}, "P");
    store_->setFileQueueInclusion("vi2", std::nullopt, true);
    EXPECT_EQ(jobValue("job:video:P", "state"), "queued");
    EXPECT_EQ(jobValue("job:photo:P", "state"), "verified");
    EXPECT_EQ(jobValue("job:photo:P", "updated_at>=datetime('now','-10 minutes')"), "1");
}

TEST_F(ManagerCommandsTest, CurrentFileOfAnIdleJobIsReleasedAndOfAnActiveJobRefused) {
    job("job:queued", "queued", {{.id = "q1"}, {.id = "q2"}});
    job("job:downloading", "downloading", {{.id = "d1"}, {.id = "d2"}});
    job("job:done", "queued", {{.id = "v1", .verificationState = "verified"}, {.id = "v2"}});
    db_->exec("UPDATE jobs SET current_file_id='q1',current_chunk=4 WHERE id='job:queued';"
              "UPDATE jobs SET current_file_id='d1',current_chunk=4 WHERE id='job:downloading';");

    store_->setFileQueueInclusion("q1", std::nullopt, false);
    EXPECT_EQ(rows("SELECT current_file_id,current_chunk FROM jobs WHERE id='job:queued';"), (Rows{row({"NULL", "NULL"})}));

    const Rows before = rows("SELECT * FROM files ORDER BY id;");
    for (const char* file : {"d1", "v1"}) {
        for (bool include : {false, true}) {
            SCOPED_TRACE(std::string(file) + (include ? " include" : " exclude"));
            try {
                store_->setFileQueueInclusion(file, std::nullopt, include);
                ADD_FAILURE() << "not refused";
            } catch (const StoreError& error) {
                EXPECT_EQ(error.message(), SQLiteStore::kFileSelectionRefusal);
            }
        }
    }
    EXPECT_EQ(rows("SELECT * FROM files ORDER BY id;"), before);
    EXPECT_EQ(value("SELECT count(*) FROM file_queue_overrides;"), "1");
    // Another file of the downloading job can still be excluded.
    store_->setFileQueueInclusion("d2", std::nullopt, false);
    EXPECT_EQ(jobValue("job:downloading", "state"), "downloading");
}

TEST_F(ManagerCommandsTest, HoldChangesOnlyNotStartedJobsExceptForANewDisk) {
    job("job:new", "queued", {{.id = "n1"}});
    job("job:started", "queued", {{.id = "s1"}});
    job("job:started-new-disk", "downloading", {{.id = "m1"}});
    db_->exec("UPDATE jobs SET started_at='2026-01-01 00:00:00' WHERE id IN('job:started','job:started-new-disk');");
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_->holdJob(tx, TransferState::insufficient_space, "no room", "job:new", 500, 100);
        store_->holdJob(tx, TransferState::insufficient_space, "no room", "job:started", 500, std::nullopt);
        store_->holdJob(tx, TransferState::waiting_for_new_disk, "next disk", "job:started-new-disk", std::nullopt,
                        std::nullopt);
    });
    EXPECT_EQ(rows("SELECT id,state,recovery_decision FROM jobs ORDER BY id;"),
              (Rows{row({"job:new", "insufficient_space", "no room"}), row({"job:started", "queued", "NULL"}),
                    row({"job:started-new-disk", "waiting_for_new_disk", "next disk"})}));
    EXPECT_EQ(rows("SELECT job_id,event,bytes,retries,reason,details_json FROM job_history ORDER BY id;"),
              (Rows{row({"job:new", "insufficient_space", "0", "0", "no room",
                         R"({"requiredBytes":500,"freeBytes":100,"cloudMutation":0})"}),
                    row({"job:started", "insufficient_space", "0", "0", "no room",
                         R"({"requiredBytes":500,"freeBytes":null,"cloudMutation":0})"}),
                    row({"job:started-new-disk", "waiting_for_new_disk", "0", "0", "next disk",
                         R"({"requiredBytes":null,"freeBytes":null,"cloudMutation":0})"})}));
}

TEST_F(ManagerCommandsTest, FailedWriteLeavesNothingBehind) {
    job("job:v", "downloading", {{.id = "a"}});
    db_->exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT,'refused'); END;");
    EXPECT_THROW(store_->skipProjectForNow("job:v"), StoreError);
    EXPECT_EQ(jobValue("job:v", "state"), "downloading");
    EXPECT_EQ(setting(), "NULL");
    EXPECT_THROW(store_->setFileQueueInclusion("a", std::nullopt, false), StoreError);
    EXPECT_EQ(value("SELECT included FROM files WHERE id='a';"), "1");
    EXPECT_EQ(value("SELECT count(*) FROM file_queue_overrides;"), "0");
}

}  // namespace
}  // namespace vandrel
