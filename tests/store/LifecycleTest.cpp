// One file's way through the database: started, staged, verified, failed, deferred,
// finished in other states, retried, adopted at a new revision, path recovered; and a
// manager's state surviving the lifecycle writes.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "support/SqliteCommitCounter.h"
#include "store/Statement.h"

namespace vandrel::test {
namespace {

// Fixture for one job of two files, f1 with 1000 and f2 with 2000 bytes. Tests walk the files
// through the store's lifecycle calls and compare the rows left in jobs, files, telemetry and
// history, while db plants states directly. The helpers are public because the lambdas in the case
// tables take a LifecycleTest&, and the subclass generated for a test may not reach protected
// members through a reference to the base.
class LifecycleTest : public StoreTest {
public:
    void SetUp() override {
        store = openStore();
        db = std::make_unique<RawConnection>(databaseFile());
        seedDestinationRow(*db, "destination:video", "VOL-V", "/media/u/VOL-V/v");
        seedJobWithFiles("job:p", "p", {{.id = "f1", .size = 1000}, {.id = "f2", .size = 2000}});
    }

    // A job with snapshots; its files' cloud ids equal their row ids, as the inventory writes them.
    void seedJobWithFiles(const std::string& jobID, const std::string& project, const std::vector<SeedFile>& files,
                          const std::string& state = "queued") {
        seedQueueJob(*db, {.id = jobID, .projectID = project, .state = state, .volumeSnapshot = "VOL-V",
                           .rootSnapshot = "/media/u/VOL-V/v", .profileID = "destination:video"},
                     files);
        db->exec("UPDATE files SET dropbox_id=id;");
    }

    // Builds a transfer without asking the store for one. Revision rev1 and the hash of 64 a's are
    // the values the verified rows are later compared with. The size is read from the files row
    // and dereferenced at once, so the file must be seeded. Tests that need an unknown file start
    // from f1 and change the ID afterwards.
    PendingTransfer transfer(const std::string& fileID, const std::string& jobID = "job:p") {
        PendingTransfer t;
        t.jobID = jobID;
        t.file = {fileID, "rev1", *sizeOf(fileID), std::string(64, 'a'), "/p/" + fileID, std::nullopt};
        t.destination.volumeUUID = "VOL-V";
        t.mediaTrack = MediaTrack::video;
        return t;
    }
    std::optional<std::int64_t> sizeOf(const std::string& fileID) {
        const auto size = value("SELECT size FROM files WHERE id='" + fileID + "';");
        return size ? std::optional<std::int64_t>(std::stoll(*size)) : std::nullopt;
    }
    // Both paths follow from the file ID: f1 gives /media/u/VOL-V/v/p/f1.partial and the same path
    // without the suffix. `attempts` is the number of failed verifications so far, and a failure
    // recorded from this value stores it plus one.
    StagedTransfer staged(const PendingTransfer& t, std::int64_t attempts = 0) {
        return StagedTransfer{t, "/media/u/VOL-V/v/p/" + t.file.id + ".partial", "/media/u/VOL-V/v/p/" + t.file.id,
                              toSystemTime(std::chrono::system_clock::now()), attempts};
    }

    Cell job(const std::string& column, const std::string& jobID = "job:p") const {
        return value("SELECT " + column + " FROM jobs WHERE id='" + jobID + "';");
    }
    Cell file(const std::string& column, const std::string& fileID) const {
        return value("SELECT " + column + " FROM files WHERE id='" + fileID + "';");
    }
    Cell telemetry(const std::string& column, const std::string& fileID) const {
        return value("SELECT " + column + " FROM transfer_telemetry WHERE file_id='" + fileID + "';");
    }
    // Sorted by row ID, so front() is the file's earliest event and back() the latest, which the
    // tests rely on when they check the step just made.
    Rows history(const std::string& fileID) const {
        return rows("SELECT job_id,event,bytes,retries,reason FROM job_history WHERE file_id='" + fileID +
                    "' ORDER BY id;");
    }

    std::unique_ptr<SQLiteStore> store;
    std::unique_ptr<RawConnection> db;
};

// ---- The main path -----------------------------------------------------------------------

TEST_F(LifecycleTest, ScriptedRunFromNextToVerifiedLeavesTheSpecifiedRows) {
    // The 3000000 bytes of the queued chunk count as durable, the 4000000 of the downloading one
    // do not, and the start takes the figure over into telemetry and history. Both figures are far
    // above the file's 1000 bytes, which makes their source unmistakable.
    seedChunk(*db, "f1", "queued", 3'000'000);
    seedChunk(*db, "f1", "downloading", 4'000'000);

    auto next = store->nextPendingTransfer(MediaTrack::video);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->file.id, "f1");
    store->markDownloadStarted(*next);
    EXPECT_EQ(rows("SELECT state,current_file_id,started_at IS NOT NULL,recovery_decision FROM jobs;"),
              (Rows{row({"downloading", "f1", "1", "NULL"})}));
    EXPECT_EQ(telemetry("durable_bytes", "f1"), "3000000");
    EXPECT_EQ(history("f1"), (Rows{row({"job:p", "started", "3000000", "0", "NULL"})}));
    EXPECT_EQ(value("SELECT excluded_since IS NULL AND last_sample_at>0 FROM throughput_state;"), "1");
    EXPECT_EQ(value("SELECT excluded_since IS NULL AND last_sample_at>0 FROM track_throughput_state "
                    "WHERE media_track='video';"),
              "1");

    // A second start keeps the first start time and the telemetry's durable bytes and retries.
    db->exec("UPDATE jobs SET started_at='2026-01-01 00:00:00';"
             "UPDATE transfer_telemetry SET retry_count=4,inflight_bytes=9,rolling_bps=5,retry_at='x',last_error='e';");
    // The planted values either must stay, as the start time and the 4 retries do, or must be
    // cleared, as the in-flight bytes, the rate, the retry time and the error are. A restart
    // therefore does not wipe the retry count.
    store->markDownloadStarted(*next);
    EXPECT_EQ(job("started_at"), "2026-01-01 00:00:00");
    EXPECT_EQ(rows("SELECT durable_bytes,retry_count,inflight_bytes,rolling_bps,retry_at,last_error "
                   "FROM transfer_telemetry WHERE file_id='f1';"),
              (Rows{row({"3000000", "4", "0", "NULL", "NULL", "NULL"})}));

    // Staged while f2 is still to download: the job goes back to the queue.
    EXPECT_EQ(store->stageForVerification(staged(*next)), 0);
    // The row holds what the verification needs once the download is no longer at hand: both
    // paths, the volume and the attempts, which are 0 for a first staging.
    EXPECT_EQ(rows("SELECT job_id,media_track,volume_uuid,partial_path,final_path,state,attempts FROM "
                   "pending_verifications;"),
              (Rows{row({"job:p", "video", "VOL-V", "/media/u/VOL-V/v/p/f1.partial", "/media/u/VOL-V/v/p/f1",
                         "pending", "0"})}));
    EXPECT_EQ(file("verification_state", "f1"), "verifying");
    EXPECT_EQ(rows("SELECT state,current_file_id,recovery_decision FROM jobs;"),
              (Rows{row({"queued", "NULL", "download_staged_for_post_verification"})}));
    // Staging replaces the 3000000 with the file's own size of 1000, as the download is complete
    // by now.
    EXPECT_EQ(rows("SELECT durable_bytes,pipeline_phase FROM transfer_telemetry WHERE file_id='f1';"),
              (Rows{row({"1000", "verifying_on_disk"})}));
    EXPECT_EQ(history("f1").back(), row({"job:p", "download_staged_for_verification", "1000", "0",
                                         "size complete; Dropbox content_hash pending"}));
    EXPECT_EQ(value("SELECT sum(hash_active_samples) FROM performance_buckets WHERE media_track='video';"), "1");

    const auto stagedList = store->loadStagedTransfers(MediaTrack::video);
    ASSERT_EQ(stagedList.size(), 1u);
    // The verification works from the row as loaded, not from the transfer that was staged, so
    // this also covers the way through the table. The two figures are the local size and
    // modification time and are expected back in the files row.
    store->markFileVerified(stagedList[0], 1000, 1234.5);
    EXPECT_EQ(rows("SELECT verification_state,verified_rev,verified_at IS NOT NULL,local_size,local_mtime,local_hash,"
                   "local_status FROM files WHERE id='f1';"),
              (Rows{row({"verified", "rev1", "1", "1000", "1234.5", std::string(64, 'a').c_str(),
                         "downloaded_and_verified"})}));
    EXPECT_EQ(value("SELECT count(*) FROM pending_verifications;"), "0");
    EXPECT_EQ(telemetry("pipeline_phase", "f1"), "verified");
    // f2 is still to be downloaded, so the job stays queued without a completion time, and no
    // location row is written until the job as a whole is verified.
    EXPECT_EQ(job("state"), "queued");
    EXPECT_EQ(job("completed_at"), std::nullopt);
    EXPECT_EQ(value("SELECT count(*) FROM archived_project_locations;"), "0");

    // The last file: staging makes the job "verifying", its verification "verified".
    next = store->nextPendingTransfer(MediaTrack::video);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->file.id, "f2");
    store->markDownloadStarted(*next);
    EXPECT_EQ(store->stageForVerification(staged(*next)), 0);
    EXPECT_EQ(job("state"), "verifying");
    // With f1 verified and f2 verifying there is nothing left to download, so the queue offers no
    // transfer.
    EXPECT_FALSE(store->nextPendingTransfer(MediaTrack::video));
    store->markFileVerified(staged(*next), 2000, 0);
    EXPECT_EQ(rows("SELECT state,completed_at IS NOT NULL,current_file_id FROM jobs;"),
              (Rows{row({"verified", "1", "NULL"})}));
    EXPECT_EQ(history("f2").back(),
              row({"job:p", "verified", "2000", "0", "post-download Dropbox content_hash"}));
    const char* locationSQL =
        "SELECT job_id,project_id,media_track,destination_profile_id,volume_uuid,destination_root,selected_files,"
        "verified_files,verified_bytes FROM archived_project_locations;";
    EXPECT_EQ(rows(locationSQL), (Rows{row({"job:p", "p", "video", "destination:video", "VOL-V",
                                            "/media/u/VOL-V/v", "2", "2", "3000"})}));

    // The project gains a file: the job is requeued and verified again; the first row of the
    // job, volume and root keeps its counts and time.
    seedFile(*db, {.id = "f3", .projectID = "p", .displayPath = "/p/f3", .size = 500});
    seedJobFile(*db, "job:p", "f3", 1, 3);
    db->exec("UPDATE files SET dropbox_id=id; UPDATE jobs SET state='queued',completed_at=NULL;"
             "UPDATE archived_project_locations SET verified_at='2000-01-01 00:00:00';");
    next = store->nextPendingTransfer(MediaTrack::video);
    ASSERT_TRUE(next);
    store->markDownloadStarted(*next);
    store->stageForVerification(staged(*next));
    store->markFileVerified(staged(*next), 500, 0);
    EXPECT_EQ(job("state"), "verified");
    // Counting anew would give 3 files and 3500 bytes, but the row keeps 2 and 3000. The year 2000
    // planted above shows in the same way that verified_at is not renewed.
    EXPECT_EQ(rows(locationSQL), (Rows{row({"job:p", "p", "video", "destination:video", "VOL-V",
                                            "/media/u/VOL-V/v", "2", "2", "3000"})}));
    EXPECT_EQ(value("SELECT verified_at FROM archived_project_locations;"), "2000-01-01 00:00:00");
}

TEST_F(LifecycleTest, BothWaysToVerifyAJobKeepAnExistingLocationRowAsItWas) {
    struct Case {
        const char* name;
        std::function<void(LifecycleTest&)> verifyLastFile;
    };
    // The second case goes through finishFileTransfer(), which verifies a file without the staged
    // transfer the first one takes. Both have to treat an existing location row alike.
    const Case cases[] = {
        {"verified after download", [](LifecycleTest& t) { t.store->markFileVerified(t.staged(t.transfer("f2")), 2000, 0); }},
        {"local copy accepted",
         [](LifecycleTest& t) { t.store->finishFileTransfer(t.transfer("f2"), TransferState::verified, std::nullopt); }},
    };
    const char* locationSQL =
        "SELECT job_id,project_id,media_track,destination_profile_id,selected_files,verified_files,verified_bytes,"
        "verified_at FROM archived_project_locations;";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the job one file short of verified before each case and plants a location row with
        // the same job, volume and root but otherwise foreign values. Project old-p, track photo
        // and 7 bytes would be replaced if either way of finishing wrote over the row.
        db->exec("DELETE FROM archived_project_locations;"
                 "UPDATE files SET verification_state='verified' WHERE id='f1';"
                 "UPDATE files SET verification_state='verifying' WHERE id='f2';"
                 "UPDATE jobs SET state='verifying',completed_at=NULL;"
                 "INSERT INTO archived_project_locations(job_id,project_id,media_track,destination_profile_id,"
                 "volume_uuid,destination_root,selected_files,verified_files,verified_bytes,verified_at) "
                 "VALUES('job:p','old-p','photo','destination:old','VOL-V','/media/u/VOL-V/v',1,1,7,"
                 "'2000-01-01 00:00:00');");
        c.verifyLastFile(*this);
        EXPECT_EQ(job("state"), "verified");
        EXPECT_EQ(rows(locationSQL),
                  (Rows{row({"job:p", "old-p", "photo", "destination:old", "1", "1", "7", "2000-01-01 00:00:00"})}));
    }
}

// A download verified at its final path is both a file of its disk's catalog and one of that
// disk's files matched to the cloud; on a disk the catalog does not know, neither is written.
TEST_F(LifecycleTest, AVerifiedDownloadCountsAmongItsDisksMatchedFiles) {
    // Makes VOL-V a known disk of the catalog. A commit for a disk without such a row leaves the
    // matches alone, as the VOL-UNKNOWN part shows.
    seedVolume(*db, "VOL-V", std::nullopt, "VIDEO");
    store->commitVerifiedStagedFile(staged(transfer("f1")), 1000, 1234.5, "/media/u/VOL-V/v", "downloaded", {});
    const auto volumes = store->loadArchiveVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].presentFiles, 1);
    EXPECT_EQ(volumes[0].matchedCloudFiles, 1);
    EXPECT_EQ(rows("SELECT cloud_file_id,local_path,size,match_kind FROM local_cloud_matches;"),
              (Rows{{"f1", "/media/u/VOL-V/v/p/f1", "1000", "expected_path"}}));
    // Verified again (a revalidation's commit): still one match.
    store->commitVerifiedStagedFile(staged(transfer("f1")), 1000, 1234.5, "/media/u/VOL-V/v", "downloaded", {});
    EXPECT_EQ(store->loadArchiveVolumes()[0].matchedCloudFiles, 1);

    // The paths from staged() still point into VOL-V. What decides is the volume UUID of the
    // transfer's destination.
    PendingTransfer elsewhere = transfer("f2");
    elsewhere.destination.volumeUUID = "VOL-UNKNOWN";
    store->commitVerifiedStagedFile(staged(elsewhere), 2000, 1.0, "/media/u/VOL-V/v", "downloaded", {});
    EXPECT_EQ(value("SELECT count(*) FROM local_cloud_matches WHERE cloud_file_id='f2';"), "0");
    EXPECT_EQ(file("verification_state", "f2"), "verified") << "the verification stands without the catalog";
}

TEST_F(LifecycleTest, SecondVerificationFailureGivesUpAndEachFailureDeletesTheChunks) {
    const PendingTransfer t = transfer("f1");
    store->markDownloadStarted(t);
    // Planted so that there is a chunk to delete, as the count of 0 after the failure would
    // otherwise prove nothing. The same is done before the second failure.
    seedChunk(*db, "f1", "queued", 1000);
    store->stageForVerification(staged(t));

    const std::string error = "content_hash mismatch on 'VOL-V'";
    // The caller passes the verdict in `final`. With false, the 0 attempts become 1, the file
    // returns to needs_download and the job to the queue.
    store->recordVerificationFailure(staged(t, 0), error, /*final=*/false);
    EXPECT_EQ(rows("SELECT state,attempts,last_error FROM pending_verifications;"),
              (Rows{row({"retry_required", "1", error.c_str()})}));
    EXPECT_EQ(rows("SELECT verification_state,local_status FROM files WHERE id='f1';"),
              (Rows{row({"needs_download", "verification_retry_required"})}));
    // The bytes failed their hash, so a new download must not resume from them: the chunks are
    // deleted and durable bytes go to 0.
    EXPECT_EQ(value("SELECT count(*) FROM chunks;"), "0");
    EXPECT_EQ(rows("SELECT durable_bytes,pipeline_phase,last_error FROM transfer_telemetry;"),
              (Rows{row({"0", "retry_pending", error.c_str()})}));
    EXPECT_EQ(rows("SELECT state,recovery_decision FROM jobs;"), (Rows{row({"queued", error.c_str()})}));
    EXPECT_EQ(history("f1").back(), row({"job:p", "post_download_verification_retry_scheduled", "0", "1", error.c_str()}));
    // The next download starts from byte 0.
    EXPECT_EQ(store->durableOffset("f1", "/p/f1.partial"), 0);

    // Downloaded again: restaging keeps the attempts.
    auto next = store->nextPendingTransfer(MediaTrack::video);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->file.id, "f1");
    store->markDownloadStarted(*next);
    // The return value is the count already stored for the file, 1, and not the 0 that staged()
    // passes in. It has to survive the new staging, or repeated failures would not add up.
    EXPECT_EQ(store->stageForVerification(staged(*next)), 1);
    EXPECT_EQ(value("SELECT state||'/'||attempts FROM pending_verifications;"), "pending/1");
    const auto again = store->loadStagedTransfers(MediaTrack::video);
    ASSERT_EQ(again.size(), 1u);
    ASSERT_EQ(again[0].verificationAttempts, 1);
    seedChunk(*db, "f1", "queued", 1000);
    // The 1 loaded with the transfer becomes 2 and the verdict is final, so the row stays as
    // failed and both file and job end in failed_needs_attention.
    store->recordVerificationFailure(again[0], error, /*final=*/true);
    EXPECT_EQ(rows("SELECT state,attempts FROM pending_verifications;"), (Rows{row({"failed", "2"})}));
    EXPECT_EQ(rows("SELECT verification_state,local_status FROM files WHERE id='f1';"),
              (Rows{row({"failed_needs_attention", "integrity_failed"})}));
    EXPECT_EQ(job("state"), "failed_needs_attention");
    EXPECT_EQ(value("SELECT count(*) FROM chunks;"), "0");
    EXPECT_EQ(telemetry("pipeline_phase", "f1"), "integrity_failed");
    EXPECT_EQ(history("f1").back(), row({"job:p", "post_download_verification_failed", "0", "2", error.c_str()}));
}

TEST_F(LifecycleTest, AHandedOverStartLandsFirstInTheNextWriteOfTheStore) {
    SqliteCommitCounter::install();  // before the store opens its connection
    // The old store is closed before the new one opens. Assigning directly would open the second
    // while the first still held the database.
    store.reset();
    store = openStore();
    struct Case {
        const char* name;
        std::function<void(SQLiteStore&, const PendingTransfer&)> write;
        std::int64_t commits;      // of the write, the start included
        const char* firstOwnRow;  // the write's own first history row of the file
    };
    // A count of 1 means that the start and the write share one commit, so an interruption cannot
    // leave one of them without the other. The event is the exception with 2, one commit for the
    // start and one for the event itself.
    const std::vector<Case> cases = {
        {"the file's staging",
         [this](SQLiteStore& s, const PendingTransfer& t) { s.stageForVerification(staged(t)); }, 1,
         "download_staged_for_verification"},
        {"a checkpoint",
         [](SQLiteStore& s, const PendingTransfer& t) {
             s.recordChunk(t.file, "/p.partial", 0, 10, 10, TransferState::queued, 0, std::nullopt);
         },
         1, nullptr},
        {"another file's step (the file's telemetry with it)",
         [this](SQLiteStore& s, const PendingTransfer& t) {
             s.recordNetworkProgress(t.file.id, 0, 5, 1e6);
             s.stageForVerification(staged(transfer("f2")));
         },
         1, nullptr},
        {"an event of the file", [](SQLiteStore& s, const PendingTransfer& t) {
             s.recordTransferEvent(t.file.id, "partial_checkpoint_restarted", 0, std::nullopt);
         },
         2, "partial_checkpoint_restarted"},
        {"a reset of the file's checkpoints",
         [](SQLiteStore& s, const PendingTransfer& t) { s.resetCheckpoint(t.file.id, "/p.partial"); }, 1, nullptr},
        {"a flush of the telemetry", [](SQLiteStore& s, const PendingTransfer&) { s.flushTelemetry(); }, 1, nullptr},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new file and job per case, h1 with job:h1 and so on, so the history read for one case
        // holds no rows of another.
        const std::string id = "h" + std::to_string(++serial);
        const std::string jobID = "job:" + id;
        seedJobWithFiles(jobID, id, {{.id = id, .size = 10}});
        const PendingTransfer t = transfer(id, jobID);

        // Telemetry just written: what is handed over within the interval waits for a write.
        store->recordNetworkProgress("f1", 0, 0, 1);
        store->flushTelemetry();
        const auto flushed = std::chrono::steady_clock::now();
        // Exact commit counts are certain only while the telemetry interval is running, because
        // after it a background write may land in between. On a slow machine the counts are
        // skipped, and the order of the rows is still checked.
        const auto quiet = [&] {
            return std::chrono::steady_clock::now() - flushed < SQLiteStore::kTelemetryWriteInterval;
        };

        std::int64_t before = SqliteCommitCounter::commits();
        store->handOverDownloadStarted(t);
        if (quiet()) {
            EXPECT_EQ(SqliteCommitCounter::commits(), before);  // nothing of it written yet
            EXPECT_EQ(job("state", jobID), "queued");
            EXPECT_TRUE(history(id).empty());
        }
        before = SqliteCommitCounter::commits();
        c.write(*store, t);
        if (quiet()) {
            EXPECT_EQ(SqliteCommitCounter::commits() - before, c.commits);
        }
        const Rows rowsOfFile = history(id);
        ASSERT_FALSE(rowsOfFile.empty());
        // Whatever write came next, started has to be the file's first row. The write's own row,
        // if it leaves one, follows as the second.
        EXPECT_EQ(rowsOfFile.front(), row({jobID.c_str(), "started", "0", "0", "NULL"}));
        if (c.firstOwnRow) {
            ASSERT_EQ(rowsOfFile.size(), 2u);
            EXPECT_EQ(rowsOfFile[1][1], c.firstOwnRow);
        }
        EXPECT_TRUE(telemetry("file_id", id).has_value());
    }
}

TEST_F(LifecycleTest, AHandedOverStartThatCannotBeWrittenFailsItsFileAlone) {
    PendingTransfer unknown = transfer("f1");
    unknown.file.id = "no-such-file";  // its telemetry row breaks the foreign key
    store->handOverDownloadStarted(unknown);
    store->handOverDownloadStarted(transfer("f1"));
    // Two starts are waiting and one of them must fail. f1's start has to be written all the same,
    // and the flush itself does not throw.
    store->flushTelemetry();
    EXPECT_EQ(history("f1"), (Rows{row({"job:p", "started", "0", "0", "NULL"})}));
    EXPECT_EQ(job("state"), "downloading");
    EXPECT_TRUE(history("no-such-file").empty());
    // The failure reaches the file's next checkpoint call, once.
    EXPECT_THROW(store->recordSpeedSample("no-such-file", 1e6), StoreError);
    EXPECT_NO_THROW(store->recordSpeedSample("f1", 1e6));
}

TEST_F(LifecycleTest, VerificationOfAStagedFileLeavesAJobBusyWithAnotherFileAlone) {
    store->markDownloadStarted(transfer("f1"));
    store->stageForVerification(staged(transfer("f1")));
    store->markDownloadStarted(transfer("f2"));
    // A marker that the verification of f1 must not touch: by now the job's current chunk belongs
    // to f2's download.
    db->exec("UPDATE jobs SET current_chunk=7;");
    // f1 is verified while f2 is downloading. State, current file and chunk must stay as they are,
    // or the job would no longer show the download that is running.
    store->markFileVerified(staged(transfer("f1")), 1000, 0);
    EXPECT_EQ(rows("SELECT state,current_file_id,current_chunk FROM jobs;"), (Rows{row({"downloading", "f2", "7"})}));

    // Waiting for the disk: the state stays, the recovery decision takes the error.
    store->deferVerificationForDisk(staged(transfer("f1")), "disk 'X' is gone");
    EXPECT_EQ(rows("SELECT state,recovery_decision FROM jobs;"), (Rows{row({"downloading", "disk 'X' is gone"})}));
}

TEST_F(LifecycleTest, WaitingForTheDiskMarksOnlyAPendingVerification) {
    const PendingTransfer t = transfer("f1");
    store->markDownloadStarted(t);
    store->stageForVerification(staged(t));
    // 3 is not the stored attempt count, which is 0 after the staging. It appears in the history
    // row below, so the history takes its figure from the transfer passed in.
    store->deferVerificationForDisk(staged(t, 3), "Диск не подключён");
    EXPECT_EQ(rows("SELECT state,last_error FROM pending_verifications;"),
              (Rows{row({"pending", "Диск не подключён"})}));
    EXPECT_EQ(rows("SELECT pipeline_phase,last_error FROM transfer_telemetry;"),
              (Rows{row({"waiting_for_disk", "Диск не подключён"})}));
    EXPECT_EQ(rows("SELECT state,recovery_decision FROM jobs;"), (Rows{row({"waiting_for_disk", "Диск не подключён"})}));
    EXPECT_EQ(history("f1").back(), row({"job:p", "verification_waiting_for_disk", "1000", "3", "Диск не подключён"}));
    // Once the row is no longer pending, a late report of a missing disk must leave its error text
    // alone.
    db->exec("UPDATE pending_verifications SET state='failed';");
    store->deferVerificationForDisk(staged(t), "again");
    EXPECT_EQ(value("SELECT last_error FROM pending_verifications;"), "Диск не подключён");
}

TEST_F(LifecycleTest, AFailedIncludedFileKeepsTheJobFromBeingVerified) {
    // f2 has failed before f1 starts, so f1 is the last file that can still succeed. When it
    // verifies, nothing is left to download, yet the job takes over f2's failure instead of
    // becoming verified, and no location row is written.
    db->exec("UPDATE files SET verification_state='failed_needs_attention' WHERE id='f2';");
    store->markDownloadStarted(transfer("f1"));
    store->stageForVerification(staged(transfer("f1")));
    store->markFileVerified(staged(transfer("f1")), 1000, 0);
    EXPECT_EQ(job("state"), "failed_needs_attention");
    EXPECT_EQ(value("SELECT count(*) FROM archived_project_locations;"), "0");
}

// ---- Other outcomes and retries ------------------------------------------------------------

TEST_F(LifecycleTest, PauseAndWaitsStopSamplingWhileOtherOutcomesDoNot) {
    // `excludes` tells whether the outcome takes the time that follows out of the measured
    // throughput. It does for a pause and for waiting on disk or network, while lack of space and
    // a failure that needs attention set no exclusion.
    struct Case {
        TransferState state;
        bool excludes;
    } cases[] = {
        {TransferState::paused, true},
        {TransferState::waiting_for_disk, true},
        {TransferState::waiting_for_network, true},
        {TransferState::insufficient_space, false},
        {TransferState::failed_needs_attention, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.state)));
        // Clears the exclusion left by the case before. Otherwise the two cases that expect none
        // would see the mark set by waiting_for_network.
        db->exec("UPDATE throughput_state SET excluded_since=NULL; UPDATE track_throughput_state SET excluded_since=NULL;"
                 "UPDATE jobs SET state='downloading',current_file_id='f1',retry_after='x';");
        store->finishFileTransfer(transfer("f1"), c.state, std::string("why 'so'"));
        const std::string word(rawValue(c.state));
        // The state's word lands unchanged in the job, in the file's verification state and as the
        // event name in the history. The job keeps f1 as its current file, and the old retry time
        // is dropped.
        EXPECT_EQ(rows("SELECT state,current_file_id,retry_after,recovery_decision FROM jobs;"),
                  (Rows{row({word.c_str(), "f1", "NULL", "why 'so'"})}));
        EXPECT_EQ(file("verification_state", "f1"), word);
        EXPECT_EQ(history("f1").back(), row({"job:p", word.c_str(), "0", "0", "why 'so'"}));
        const char* excluded = c.excludes ? "1" : "0";
        EXPECT_EQ(value("SELECT excluded_since IS NOT NULL FROM throughput_state;"), excluded);
        EXPECT_EQ(value("SELECT excluded_since IS NOT NULL FROM track_throughput_state WHERE media_track='video';"),
                  excluded);
    }
    EXPECT_EQ(rows("SELECT durable_bytes,inflight_bytes,retry_count,last_error FROM transfer_telemetry;"),
              (Rows{row({"0", "0", "0", "why 'so'"})}));
}

TEST_F(LifecycleTest, AcceptedLocalFileVerifiesTheFileAndClearsTheTracksRetryState) {
    // Leaves a retry state for the track, 2 retries in telemetry and a recovery decision on the
    // job. The verification removes the first, reports the second in the history and leaves the
    // third standing.
    store->scheduleRetryBackoff(transfer("f1"), 30, 2, "timeout");
    store->finishFileTransfer(transfer("f1"), TransferState::verified, std::string("existing_local_file_verified"));
    EXPECT_EQ(rows("SELECT verification_state,verified_rev,verified_at IS NOT NULL FROM files WHERE id='f1';"),
              (Rows{row({"verified", "rev1", "1"})}));
    EXPECT_EQ(rows("SELECT state,current_file_id,recovery_decision FROM jobs;"),
              (Rows{row({"queued", "NULL", "transient_network_retry"})}));
    EXPECT_EQ(value("SELECT count(*) FROM track_retry_state;"), "0");
    EXPECT_EQ(history("f1").back(), row({"job:p", "verified", "1000", "2", "existing_local_file_verified"}));
    // No reason is given this time. f2 is the job's last open file, so the job completes and gets
    // a location row with 2 of 2 files.
    store->finishFileTransfer(transfer("f2"), TransferState::verified, std::nullopt);
    EXPECT_EQ(rows("SELECT state,completed_at IS NOT NULL FROM jobs;"), (Rows{row({"verified", "1"})}));
    EXPECT_EQ(value("SELECT verified_files||'/'||selected_files FROM archived_project_locations;"), "2/2");
}

// A copy already on the disk verifies the file in the caller's transaction; the copy's path
// is kept only when it is not the expected final path (compared in standard form). Texts
// with quotes reach SQL bound, never spliced.
TEST_F(LifecycleTest, ExistingCopyVerifiesTheFileAndRecordsWhereItLies) {
    // One pair of paths and the value duplicate_of_path should take, where NULL stands for a copy
    // that lies where it is expected.
    struct Case {
        std::string localPath;
        std::string expectedPath;
        const char* duplicateOfPath;
    };
    const std::string final = "/media/u/VOL-V/v/p/f1.mov";
    // The second and third pairs differ from the expected path in spelling alone: /./ and p/../p
    // fall away, and so does the doubled slash. F1.mov against f1.mov is another path, since
    // letter case counts.
    const std::vector<Case> cases{
        {final, final, "NULL"},
        {"/media/u/VOL-V/v/./p/../p/f1.mov", final, "NULL"},
        {final, "/media/u/VOL-V/v/p//f1.mov", "NULL"},
        {"/media/u/VOL-V/v/old/f1 'copy'.mov", final, "/media/u/VOL-V/v/old/f1 'copy'.mov"},
        {"/media/u/VOL-V/v/p/F1.mov", final, "/media/u/VOL-V/v/p/F1.mov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.localPath + " vs " + c.expectedPath);
        // Also plants an exclusion reason, which the verification is expected to clear, and
        // empties the audit log so that the check below sees one entry per case.
        db->exec("UPDATE files SET verification_state='discovered',verified_rev=NULL,local_status='needs_download',"
                 "duplicate_of_path=NULL,exclusion_reason='left out' WHERE id='f1'; DELETE FROM audit_log;");
        // The method is handed the open transaction and does not end it, so whether its writes
        // stay depends on how the surrounding lambda finishes.
        store->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
            store->markFileVerifiedByExistingCopy(tx, "f1", "rev'9", 1000, 1700000000.1234567, std::string(64, 'c'),
                                                  c.localPath, c.expectedPath, "Уже есть на диске · проверено 'x'");
        });
        EXPECT_EQ(rows("SELECT verification_state,verified_rev,verified_at IS NOT NULL,local_size,local_hash,"
                       "local_status,duplicate_of_path,exclusion_reason FROM files WHERE id='f1';"),
                  (Rows{row({"verified", "rev'9", "1", "1000", std::string(64, 'c').c_str(),
                             "already_present_verified", c.duplicateOfPath, "NULL"})}));
        EXPECT_EQ(rows("SELECT actor,event_type,entity_type,entity_id,details_json FROM audit_log;"),
                  (Rows{row({"system", "existing_local_file_verified", "file", "f1",
                             R"({"reason":"Уже есть на диске · проверено 'x'","size":1000,"hashVerified":1,)"
                             R"("cloudMutation":0})"})}));
    }
    // Read as a double, because a time with seven decimals could be rounded on its way through
    // text. The value must come back exactly.
    Statement stored(db->handle(), "SELECT local_mtime FROM files WHERE id='f1';");
    ASSERT_TRUE(stored.step());
    EXPECT_EQ(stored.real(0), 1700000000.1234567);
    // The job is the caller's to bring up to date.
    EXPECT_EQ(job("state"), "queued");

    // Part of the caller's transaction: a later failure in it takes the verification back.
    db->exec("UPDATE files SET verification_state='discovered' WHERE id='f2';");
    // The lambda throws after the call has already written. The exception must leave
    // inImmediateTransaction() with its type unchanged, and both the file's state and its audit
    // entry must be gone with the rollback.
    EXPECT_THROW(store->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store->markFileVerifiedByExistingCopy(tx, "f2", "rev1", 2000, 1.0, std::string(64, 'c'), final, final, "r");
        throw std::runtime_error("later step");
    }),
                 std::runtime_error);
    EXPECT_EQ(file("verification_state", "f2"), "discovered");
    EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE entity_id='f2';"), "0");
}

TEST_F(LifecycleTest, RetryBackoffWritesOneRetryTimeEverywhere) {
    seedChunk(*db, "f1", "queued", 700);
    // A second job in the same track, so that its retry is recorded first and then replaced by the
    // one of job:p.
    seedQueueJob(*db, {.id = "job:q", .projectID = "q", .state = "downloading"}, {{.id = "g1"}});
    store->scheduleRetryBackoff(transfer("g1", "job:q"), 60, 1, "first");
    store->scheduleRetryBackoff(transfer("f1"), 1, 3, "net 'down'");
    // julianday() counts days, hence the factor 86400. The delay asked for is 1 second, and the
    // bound of 1.01 leaves room for rounding in the floating-point difference.
    EXPECT_EQ(value("SELECT (julianday(retry_after)-julianday(updated_at))*86400 BETWEEN 0 AND 1.01 "
                    "FROM jobs WHERE id='job:p';"),
              "1");
    EXPECT_EQ(rows("SELECT state,recovery_decision FROM jobs WHERE id='job:p';"),
              (Rows{row({"retry_backoff", "transient_network_retry"})}));
    // 700 comes from the queued chunk. The retry time is compared inside the database with the
    // job's retry_after, so the test does not have to predict a clock value.
    EXPECT_EQ(rows("SELECT durable_bytes,retry_count,last_error,retry_at=(SELECT retry_after FROM jobs WHERE "
                   "id='job:p') FROM transfer_telemetry WHERE file_id='f1';"),
              (Rows{row({"700", "3", "net 'down'", "1"})}));
    // The track's retry state is replaced by the newer retry.
    EXPECT_EQ(rows("SELECT media_track,job_id,file_id,attempt,last_error,retry_at=(SELECT retry_after FROM jobs "
                   "WHERE id='job:p') FROM track_retry_state;"),
              (Rows{row({"video", "job:p", "f1", "3", "net 'down'", "1"})}));
    EXPECT_EQ(history("f1").back(), row({"job:p", "retry_backoff", "700", "3", "net 'down'"}));
    EXPECT_EQ(value("SELECT sum(retry_active_samples) FROM performance_buckets;"), "2");
}

// ---- New cloud revisions and local paths -----------------------------------------------------

TEST_F(LifecycleTest, AFileAdoptsAtMostThreeRevisionsADay) {
    store->markDownloadStarted(transfer("f1"));
    seedChunk(*db, "f1", "queued", 500);
    store->stageForVerification(staged(transfer("f1")));
    // By now the file has a chunk and a pending verification, and the job is failed with a current
    // file, so the adoption has something to sweep away in each of these tables.
    db->exec("UPDATE jobs SET state='failed_needs_attention',current_file_id='f1',retry_after='x';");
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // The rounds adopt rev2, rev3 and rev4 with 1001, 1002 and 1003 bytes, so the row below
        // shows that the last one counted.
        const RemoteFileIdentity revision{"f1", "rev" + std::to_string(i + 1), 1000 + i, std::string(64, 'b'), "", ""};
        EXPECT_TRUE(store->adoptRemoteRevision("f1", revision));
    }
    EXPECT_EQ(rows("SELECT rev,size,content_hash,verification_state,local_status FROM files WHERE id='f1';"),
              (Rows{row({"rev4", "1003", std::string(64, 'b').c_str(), "discovered", "needs_download"})}));
    EXPECT_EQ(value("SELECT count(*) FROM chunks;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM pending_verifications;"), "0");
    EXPECT_EQ(rows("SELECT durable_bytes,pipeline_phase FROM transfer_telemetry;"),
              (Rows{row({"0", "remote_revision_adopted"})}));
    EXPECT_EQ(rows("SELECT state,current_file_id,recovery_decision FROM jobs;"),
              (Rows{row({"queued", "NULL", "remote_revision_adopted"})}));
    EXPECT_EQ(history("f1").back(),
              row({"job:p", "remote_revision_adopted", "1003", "0", "Файл в Dropbox перезалили: взяли новую версию, rev rev4"}));

    // The whole row is compared, so the refusal of a fourth revision must leave even the columns
    // that this test does not name.
    const auto before = rows("SELECT * FROM files WHERE id='f1';");
    EXPECT_FALSE(store->adoptRemoteRevision("f1", {"f1", "rev5", 9, "c", "", std::nullopt}));
    EXPECT_EQ(rows("SELECT * FROM files WHERE id='f1';"), before);
    // Adoptions older than a day no longer count.
    db->exec("UPDATE job_history SET timestamp=datetime('now','-25 hours') WHERE event='remote_revision_adopted';");
    // The limit follows the adoption events in job_history: with their time moved back 25 hours,
    // outside the day, the revision that was just refused is accepted.
    EXPECT_TRUE(store->adoptRemoteRevision("f1", {"f1", "rev5", 9, "c", "", std::nullopt}));
    // A file no job includes leaves no history and is never refused.
    db->exec("UPDATE job_files SET included=0 WHERE file_id='f2';");
    // Five in a row exceed the limit of three, yet each is accepted, because the count rests on
    // history rows and this file gets none.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(store->adoptRemoteRevision("f2", {"f2", "r", 1, "h", "", std::nullopt}));
    EXPECT_TRUE(history("f2").empty());
}

TEST_F(LifecycleTest, LocalPathRecoveryKeepsOneOverrideAndAuditsEachChoice) {
    store->recordLocalPathRecovery("f1", "a/f1.mov", "/e/1", "/a/1", "invalid_exfat_directory_entry:/e/1");
    db->exec("UPDATE local_path_overrides SET created_at='2000-01-01 00:00:00';");
    // The second choice for the same file replaces paths and reason in the one override row.
    // created_at was set to the year 2000 beforehand and must survive, so the time of the first
    // choice is kept.
    store->recordLocalPathRecovery("f1", "b/f1.mov", "/e/2", "/a/2", "invalid_exfat_directory_entry:/e/2");
    EXPECT_EQ(rows("SELECT relative_path,expected_path,actual_path,reason,created_at FROM local_path_overrides;"),
              (Rows{row({"b/f1.mov", "/e/2", "/a/2", "invalid_exfat_directory_entry:/e/2", "2000-01-01 00:00:00"})}));
    EXPECT_EQ(rows("SELECT actor,event_type,entity_type,entity_id,json_extract(details_json,'$.actualPath'),"
                   "json_extract(details_json,'$.cloudMutation') FROM audit_log ORDER BY id;"),
              (Rows{row({"system", "local_path_recovery_selected", "file", "f1", "/a/1", "0"}),
                    row({"system", "local_path_recovery_selected", "file", "f1", "/a/2", "0"})}));
    const auto next = store->nextPendingTransfer(MediaTrack::video);
    ASSERT_TRUE(next);
    // The recovered path is what the next download of the file gets, so the newest override
    // already takes effect in the queue.
    EXPECT_EQ(next->relativePath, "b/f1.mov");
}

TEST_F(LifecycleTest, AStepThatFailsLeavesNothingBehind) {
    // A staged file without a files row: the pending_verifications insert breaks the foreign key.
    PendingTransfer ghost = transfer("f1");
    ghost.file.id = "ghost";
    EXPECT_THROW(store->stageForVerification(staged(ghost)), StoreError);
    // A staging that succeeds also changes the job and adds to the history. Both are untouched
    // here, so its writes stand or fall together.
    EXPECT_EQ(job("state"), "queued");
    EXPECT_EQ(value("SELECT count(*) FROM job_history;"), "0");
}

// ---- A manager's state ---------------------------------------------------------------------

TEST_F(LifecycleTest, AManagersSkipOfAMidBatchJobSurvivesTheNextLifecycleWrites) {
    // A batch of f1 and f2: f1 is staged, the job sits "queued" between the two files.
    store->markDownloadStarted(transfer("f1"));
    store->stageForVerification(staged(transfer("f1")));
    ASSERT_EQ(job("state"), "queued");
    // The skip is written between two lifecycle calls, while the job is in the same queued state
    // that those calls themselves leave. A later write that did not look at the current state
    // would overwrite it.
    db->exec("UPDATE jobs SET state='skipped_for_now',recovery_decision='skipped_for_now_by_manager';");

    // The start records f2 as the current file but leaves the state and the decision as the
    // manager set them.
    store->markDownloadStarted(transfer("f2"));
    EXPECT_EQ(rows("SELECT state,recovery_decision,current_file_id FROM jobs;"),
              (Rows{row({"skipped_for_now", "skipped_for_now_by_manager", "f2"})}));
    store->markFileVerified(staged(transfer("f1")), 1000, 0);
    store->stageForVerification(staged(transfer("f2")));
    EXPECT_EQ(rows("SELECT state,recovery_decision FROM jobs;"),
              (Rows{row({"skipped_for_now", "skipped_for_now_by_manager"})}));
    // Nothing is left to do once f2 verifies: the job is finished.
    store->markFileVerified(staged(transfer("f2")), 2000, 0);
    // A skip holds back work that is left. With both files verified there is none, so verified
    // replaces it.
    EXPECT_EQ(job("state"), "verified");
}

TEST_F(LifecycleTest, ManagerStatesSurviveEveryLifecycleWriteThatWouldResumeWork) {
    struct Step {
        const char* name;
        std::function<void(SQLiteStore&, LifecycleTest&)> run;
    };
    const std::vector<Step> steps = {
        {"started", [](SQLiteStore& s, LifecycleTest& t) { s.markDownloadStarted(t.transfer("f1")); }},
        {"staged", [](SQLiteStore& s, LifecycleTest& t) { s.stageForVerification(t.staged(t.transfer("f1"))); }},
        {"verified with files left",
         [](SQLiteStore& s, LifecycleTest& t) { s.markFileVerified(t.staged(t.transfer("f1")), 1000, 0); }},
        {"waiting for disk",
         [](SQLiteStore& s, LifecycleTest& t) { s.deferVerificationForDisk(t.staged(t.transfer("f1")), "gone"); }},
        {"verification retry",
         [](SQLiteStore& s, LifecycleTest& t) { s.recordVerificationFailure(t.staged(t.transfer("f1")), "x", false); }},
        {"waiting for network",
         [](SQLiteStore& s, LifecycleTest& t) {
             s.finishFileTransfer(t.transfer("f1"), TransferState::waiting_for_network, std::string("offline"));
         }},
        {"local copy accepted with files left",
         [](SQLiteStore& s, LifecycleTest& t) {
             s.finishFileTransfer(t.transfer("f1"), TransferState::verified, std::nullopt);
         }},
        {"retry backoff", [](SQLiteStore& s, LifecycleTest& t) { s.scheduleRetryBackoff(t.transfer("f1"), 5, 1, "e"); }},
    };
    for (const char* managerState : {"skipped_for_now", "paused", "pause_requested"}) {
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(managerState) + " / " + step.name);
            // Sets both files back to discovered, which leaves f2 open in each combination, so a
            // step that verifies f1 cannot complete the job. The decision text is planted together
            // with the state, as a manager's action sets both.
            db->exec(std::string("UPDATE jobs SET state='") + managerState +
                     "',recovery_decision='by manager',current_file_id=NULL;"
                     "UPDATE files SET verification_state='discovered';");
            step.run(*store, *this);
            // Both columns are compared, since a step that kept the state but replaced the
            // decision would lose the reason why the job is held.
            EXPECT_EQ(rows("SELECT state,recovery_decision FROM jobs;"), (Rows{row({managerState, "by manager"})}));
        }
    }
}

TEST_F(LifecycleTest, APauseCompletesAtTheCheckpointAndAFinalFailureNeedsAttention) {
    struct Case {
        const char* before;
        std::function<void(SQLiteStore&, LifecycleTest&)> run;
        const char* after;
    };
    // The cases separate two rules. A pause request is fulfilled by the paused outcome while a
    // skip outlasts it, and a final failure overrides a pause as well as a skip.
    const std::vector<Case> cases = {
        {"pause_requested",
         [](SQLiteStore& s, LifecycleTest& t) {
             s.finishFileTransfer(t.transfer("f1"), TransferState::paused,
                                  std::string("Пауза сохранена на последнем durable checkpoint."));
         },
         "paused"},
        {"skipped_for_now",
         [](SQLiteStore& s, LifecycleTest& t) {
             s.finishFileTransfer(t.transfer("f1"), TransferState::paused, std::string("p"));
         },
         "skipped_for_now"},
        {"paused",
         [](SQLiteStore& s, LifecycleTest& t) { s.recordVerificationFailure(t.staged(t.transfer("f1"), 1), "x", true); },
         "failed_needs_attention"},
        {"skipped_for_now",
         [](SQLiteStore& s, LifecycleTest& t) {
             s.finishFileTransfer(t.transfer("f1"), TransferState::failed_needs_attention, std::string("bad"));
         },
         "failed_needs_attention"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        // Resets the job row alone. What earlier cases left for f1 in other tables stays, as the
        // check reads nothing but the job's state.
        db->exec(std::string("UPDATE jobs SET state='") + c.before + "',current_file_id='f1';");
        c.run(*store, *this);
        EXPECT_EQ(job("state"), c.after);
    }
}

}  // namespace
}  // namespace vandrel::test
