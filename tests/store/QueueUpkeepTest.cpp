// Queue upkeep after inventories: the unqueued backlog, verified jobs that gained files,
// and files that left the cloud or came back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/JobChanges.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::RawConnection;
using test::row;
using test::Rows;

// file() stores this text as the exclusion reason of a file seeded as gone from the cloud.
constexpr const char* kMissing = "Source not found in latest complete scan";

// Works on one database through two handles: the store under test, and a raw connection that seeds
// rows in states the store's own calls would not leave behind. Call job() first, then file() for
// its files, then setCurrentFiles() if a job was given a current file.
class QueueUpkeepTest : public test::StoreTest {
protected:
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<RawConnection>(databaseFile());
        store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "VOL-V", "/media/u/VOL-V/v"));
    }

    // A video job of its own project; the project id is the job id without "job:".
    void job(const std::string& id, const std::string& state, std::optional<std::string> currentFile = std::nullopt) {
        // "job:" is four characters, so "job:grown" gives the project "grown". file() cuts the id
        // the same way, and the two must agree for the file to land in the job's project.
        const std::string project = id.substr(4);
        test::seedProject(*db_, {.id = project, .title = project});
        test::seedJob(*db_, {.id = id, .projectID = project, .state = state});
        // Only remembered here, because the file's rows are not seeded until file() runs.
        if (currentFile) currentFiles_.emplace_back(id, *currentFile);
    }
    // Two separate flags: inJob is the included mark of the job_files row, includedInCloud that of
    // the files row. The job_files row is written even when inJob is false, which stands for a
    // file the job knows but does not hold.
    void file(const std::string& jobID, const std::string& fileID, long long size, bool inJob = true,
              bool includedInCloud = true, const std::string& verification = "discovered") {
        test::seedFile(*db_, {.id = fileID,
                              .projectID = jobID.substr(4),
                              .displayPath = "/" + fileID,
                              .size = size,
                              .included = includedInCloud ? 1 : 0,
                              .exclusionReason = includedInCloud ? std::nullopt : std::optional<std::string>(kMissing),
                              .verificationState = verification});
        test::seedJobFile(*db_, jobID, fileID, inJob ? 1 : 0, 1);
    }
    // Current files are set once their job_files rows exist.
    void setCurrentFiles() {
        for (const auto& [jobID, fileID] : currentFiles_) {
            // The chunk number and the retry mark are filled in too, so a test can see whether a
            // release clears them together with the file id. 'x' is a mere marker, not a time.
            db_->exec("UPDATE jobs SET current_file_id='" + fileID + "',current_chunk=3,retry_after='x' WHERE id='" +
                      jobID + "';");
        }
    }

    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<RawConnection> db_;
    std::vector<std::pair<std::string, std::string>> currentFiles_;
};

// Each size is double the one before, so a byte total tells exactly which files were counted: 30
// can only be 10 + 20.
TEST_F(QueueUpkeepTest, BacklogCountsFilesNoJobOfTheTrackHolds) {
    test::seedProject(*db_, {.id = "P", .title = "P"});
    test::seedProject(*db_, {.id = "U", .title = "U", .mappingStatus = "Требует сопоставления"});
    test::seedProject(*db_, {.id = "C", .title = "C"});
    const std::vector<test::FileSeed> files = {
        {.id = "free", .projectID = "P", .displayPath = "/P/free.jpg", .size = 10, .mediaTrack = "photo"},
        {.id = "heldExcluded", .projectID = "P", .displayPath = "/P/x.jpg", .size = 20, .mediaTrack = "photo"},
        {.id = "held", .projectID = "P", .displayPath = "/P/h.jpg", .size = 40, .mediaTrack = "photo"},
        {.id = "done", .projectID = "P", .displayPath = "/P/d.jpg", .size = 80, .mediaTrack = "photo",
         .verificationState = "verified"},
        {.id = "out", .projectID = "P", .displayPath = "/P/o.jpg", .size = 160, .mediaTrack = "photo", .included = 0},
        {.id = "video", .projectID = "P", .displayPath = "/P/v.mov", .size = 320, .mediaTrack = "video"},
        {.id = "unmapped", .projectID = "U", .displayPath = "/U/u.jpg", .size = 640, .mediaTrack = "photo"},
        {.id = "covered", .projectID = "C", .displayPath = "/C/c.jpg", .size = 1280, .mediaTrack = "photo"},
        {.id = "coveredVideo", .projectID = "C", .displayPath = "/C/c.mov", .size = 2560, .mediaTrack = "video"},
    };
    for (const auto& f : files) test::seedFile(*db_, f);
    // Coverage goes by track: it takes covered (1280) out of the photo backlog but leaves
    // coveredVideo (2560) in the video one.
    db_->exec("INSERT INTO catalog_covered_projects(project_id,media_track,volume_uuid) VALUES('C','photo','CAT');");
    // The photo track has no destination at all; its files still count.
    test::seedDestinationRow(*db_, "destination:photo", "VOL-P", "/m/P");
    test::seedJob(*db_, {.id = "job:photo:P", .projectID = "P", .mediaTrack = "photo", .destinationID = "destination:photo"});
    // Included is 0, so the job does not hold this file and its 20 bytes stay in the backlog. The
    // next file has 1 and drops out.
    test::seedJobFile(*db_, "job:photo:P", "heldExcluded", 0, 1);
    test::seedJobFile(*db_, "job:photo:P", "held", 1, 2);
    // A video job holding a photo file does not hold it for the photo track.
    test::seedJob(*db_, {.id = "job:P", .projectID = "P"});
    test::seedJobFile(*db_, "job:P", "free", 1, 1);

    // One project, P, with free and heldExcluded: 10 + 20 = 30. The held, verified, excluded,
    // unmapped and covered files are all left out.
    EXPECT_EQ(store_->loadUnqueuedBacklog(MediaTrack::photo), (UnqueuedBacklog{1, 2, 30}));
    // P and C have one video file each that no job holds.
    EXPECT_EQ(store_->loadUnqueuedBacklog(MediaTrack::video), (UnqueuedBacklog{2, 2, 320 + 2560}));
    // With the mark the store's writes add (a reader keeps the backlog while it holds).
    db_->exec(std::string("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM catalog_covered_projects; "
                          "DELETE FROM files;") + store_detail::kMarkEveryJobSql);
    // The rows were deleted behind the store's back. Without the mark the reader could still
    // answer with the {1, 2, 30} it kept.
    EXPECT_EQ(store_->loadUnqueuedBacklog(MediaTrack::photo), (UnqueuedBacklog{0, 0, 0}));
}

// A verified job is reopened only by a file that is both included in it and not yet verified. The
// other two jobs each miss one part of that rule.
TEST_F(QueueUpkeepTest, VerifiedJobsThatGainedFilesGoBackToTheQueue) {
    EXPECT_EQ(store_->requeueProjectsWithNewFiles(), 0);
    job("job:grown", "verified");
    file("job:grown", "g1", 100, true, true, "verified");
    file("job:grown", "g2", 30);
    file("job:grown", "g3", 7);
    // Not included in the job, so it must stay out of the remaining bytes; counting it would give
    // 1037 instead of 37.
    file("job:grown", "g4", 1000, /*inJob=*/false);
    job("job:complete", "verified");
    file("job:complete", "c1", 5, true, true, "verified");
    // Unverified but not included, so it is no reason to reopen the job.
    file("job:complete", "c2", 5, /*inJob=*/false);
    job("job:queued", "queued");
    file("job:queued", "q1", 5);
    // Every job gets a completion time, so the check below shows that it is cleared for the
    // reopened job alone.
    db_->exec("UPDATE jobs SET completed_at='2026-01-01 00:00:00';");
    // Seeding leaves no history, so any row found later was written by the requeue.
    EXPECT_EQ(value("SELECT count(*) FROM job_history;"), "0");

    EXPECT_EQ(store_->requeueProjectsWithNewFiles(), 1);
    // The remaining bytes of job:grown are g2 + g3 = 30 + 7; g1 is already verified. job:queued
    // keeps even its odd completion time, since it is not verified and is left alone.
    EXPECT_EQ(rows("SELECT id,state,completed_at,recovery_decision,expected_remaining_bytes FROM jobs ORDER BY id;"),
              (Rows{row({"job:complete", "verified", "2026-01-01 00:00:00", "NULL", "NULL"}),
                    row({"job:grown", "queued", "NULL", "new_files_after_completion", "37"}),
                    row({"job:queued", "queued", "2026-01-01 00:00:00", "NULL", "NULL"})}));
    EXPECT_EQ(rows("SELECT job_id,event,bytes,retries,reason FROM job_history;"),
              (Rows{row({"job:grown", "queued", "0", "0",
                         "В съёмке появились новые файлы после того, как она была записана."})}));
    // job:grown is now queued, so a repeated call finds nothing and adds no second reopening.
    EXPECT_EQ(store_->requeueProjectsWithNewFiles(), 0);
}

TEST_F(QueueUpkeepTest, FilesThatLeftTheCloudAreReleasedFromUnfinishedJobs) {
    // Failed on a file that is gone, with another file still to do.
    job("job:failed", "failed_needs_attention", "f1");
    file("job:failed", "f1", 10, true, /*includedInCloud=*/false);
    file("job:failed", "f2", 10);
    // Waiting for its disk, same situation: keeps its state.
    job("job:waiting", "waiting_for_disk", "w1");
    file("job:waiting", "w1", 10, true, false);
    file("job:waiting", "w2", 10);
    // Downloading: never touched.
    job("job:running", "downloading", "r1");
    file("job:running", "r1", 10, true, false);
    // Only released files left besides verified ones: completes unless paused.
    job("job:queued", "queued");
    file("job:queued", "q1", 10, true, false);
    // With q1 released and this one verified, the job has no work left and must end as verified
    // with 0 bytes remaining.
    file("job:queued", "q2", 10, true, true, "verified");
    job("job:paused", "paused");
    file("job:paused", "p1", 10, true, false);
    // A verified file is never released even when the scan lost it.
    job("job:kept", "retry_backoff");
    // Verified and gone from the cloud: the local copy is done, so the file stays included in its
    // job.
    file("job:kept", "k1", 10, true, false, "verified");
    file("job:kept", "k2", 10);
    // Must follow all the file() calls above. It touches job:failed, job:waiting and job:running,
    // the three jobs seeded with a current file.
    setCurrentFiles();

    // The four files are f1, w1, q1 and p1. r1 is protected by its downloading job and k1 by being
    // verified.
    EXPECT_EQ(store_->releaseMissingSourceFiles(), (SourceAvailabilityResult{4, 2}));

    // Losing the current file also clears its chunk and retry time, as they belong to that file.
    // Only the failed job changes to queued; a waiting or paused job keeps its state, so the
    // release does not start it by itself.
    EXPECT_EQ(rows("SELECT id,state,recovery_decision,current_file_id,current_chunk,retry_after,"
                   "expected_remaining_bytes,completed_at IS NOT NULL FROM jobs ORDER BY id;"),
              (Rows{row({"job:failed", "queued", "missing_current_file_released", "NULL", "NULL", "NULL", "NULL", "0"}),
                    row({"job:kept", "retry_backoff", "NULL", "NULL", "NULL", "NULL", "NULL", "0"}),
                    row({"job:paused", "paused", "NULL", "NULL", "NULL", "NULL", "NULL", "0"}),
                    row({"job:queued", "verified", "missing_files_released_nothing_left", "NULL", "NULL", "NULL", "0",
                         "1"}),
                    row({"job:running", "downloading", "NULL", "r1", "3", "x", "NULL", "0"}),
                    row({"job:waiting", "waiting_for_disk", "NULL", "NULL", "NULL", "NULL", "NULL", "0"})}));
    EXPECT_EQ(rows("SELECT file_id,included,snapshot_reason FROM job_files WHERE snapshot_reason IS NOT NULL "
                   "ORDER BY file_id;"),
              (Rows{row({"f1", "0", "source_missing_in_dropbox"}), row({"p1", "0", "source_missing_in_dropbox"}),
                    row({"q1", "0", "source_missing_in_dropbox"}), row({"w1", "0", "source_missing_in_dropbox"})}))
        << "the running and the verified files are not released";
    // History is written per released current file, so q1 and p1, which were nobody's current
    // file, leave no row here.
    EXPECT_EQ(rows("SELECT job_id,file_id,event,bytes,retries,reason FROM job_history ORDER BY job_id;"),
              (Rows{row({"job:failed", "f1", "missing_current_file_released", "0", "0",
                         "Current file is not in Dropbox any more: released, the shoot continues with the next file."}),
                    row({"job:waiting", "w1", "missing_current_file_released", "0", "0",
                         "Current file is not in Dropbox any more: released, the shoot continues with the next file."})}));
    EXPECT_EQ(rows("SELECT actor,entity_type,entity_id,details_json FROM audit_log "
                   "WHERE event_type='missing_dropbox_files_released';"),
              (Rows{row({"system", "queue", "all", R"({"files":4,"jobs":2,"cloudMutation":0})"})}));

    // Nothing changed since: nothing is written.
    EXPECT_EQ(store_->releaseMissingSourceFiles(), (SourceAvailabilityResult{0, 0}));
    // Still the one row of the first call, so a call that releases nothing can be repeated without
    // filling the log.
    EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE event_type='missing_dropbox_files_released';"), "1");

    // A file that comes back is included again in its unfinished job.
    db_->exec("UPDATE files SET included=1,exclusion_reason=NULL WHERE id IN ('w1','p1','q1');");
    // The result counts releases only: it is zero here although w1 and p1 are taken back by this
    // very call.
    EXPECT_EQ(store_->releaseMissingSourceFiles(), (SourceAvailabilityResult{0, 0}));
    EXPECT_EQ(rows("SELECT file_id,included,snapshot_reason FROM job_files WHERE file_id IN ('w1','p1','q1') "
                   "ORDER BY file_id;"),
              (Rows{row({"p1", "1", "source_back_in_dropbox"}), row({"q1", "0", "source_missing_in_dropbox"}),
                    row({"w1", "1", "source_back_in_dropbox"})}))
        << "the completed job is no longer unfinished";
}

}  // namespace
}  // namespace vandrel
