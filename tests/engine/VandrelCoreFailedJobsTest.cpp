// The automatic retry of failed jobs whose failure heals by itself.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace vandrel::test {
namespace {

// Seeds failed jobs straight into the database, lets a core built on it run retryFailedJobs(),
// then reads back the job states and the recorded events. The text of the failure decides whether
// a job returns to the queue, so the seeding helper takes that text as a parameter and the first
// test varies it. Job rows are in place before makeCore() is called. Both sides of the outcome are
// compared: the state a job ends in, and the event written for it or its absence.
class VandrelCoreFailedJobsTest : public VandrelCoreTest {
protected:
    // A failed job of `track` at queue position `position` whose last failure says `reason`
    // (no history row when nothing).
    void seedFailedJob(const std::string& id, MediaTrack track, long long position,
                       const std::optional<std::string>& reason) {
        RawConnection db(databaseFile());
        // The helper runs once per job but the destination is shared, so the first call adds the
        // row and later calls find it.
        if (!value("SELECT id FROM destinations WHERE id='destination:video'"))
            seedDestinationRow(db, "destination:video", "VOLUME-1", "/media/u/VOLUME-1/Archive");
        seedProject(db, {.id = "project-" + id, .title = "Проект " + id});
        // The failed verification sits on the file and the job names that file as its current one;
        // the last test removes both to get a job that cannot be retried.
        seedFile(db, {.id = "file-" + id, .projectID = "project-" + id, .displayPath = "/p/" + id + ".mov",
                      .mediaTrack = std::string(rawValue(track)), .verificationState = "failed_needs_attention"});
        seedJob(db, {.id = id, .projectID = "project-" + id, .mediaTrack = std::string(rawValue(track)),
                     .state = "failed_needs_attention", .queuePosition = position, .currentFileID = "file-" + id});
        seedJobFile(db, id, "file-" + id, 1, 1);
        // An empty reason still writes a history row, while nullopt writes none, so d-empty and
        // e-none are two different cases.
        if (reason) {
            Statement history(db.handle(),
                              "INSERT INTO job_history(job_id,file_id,event,timestamp,reason) "
                              "VALUES(?1,?2,'failed_needs_attention',datetime('now'),?3)");
            history.bindText(1, id).bindText(2, "file-" + id).bindText(3, *reason);
            history.run();
        }
    }
    Rows jobStates() { return rows("SELECT id, state FROM jobs ORDER BY id"); }
};

TEST_F(VandrelCoreFailedJobsTest, OnlySelfHealingFailuresGoBackToTheQueuePhotoFirst) {
    const std::string longReason = "Файл в Dropbox не тот, что в инвентаре: " + std::string(200, 'x');
    seedFailedJob("a-memory", MediaTrack::video, 1, "Лимит RAM для сетевого pipeline исчерпан: запрошено 64 MB");
    seedFailedJob("b-revision", MediaTrack::video, 2, "Dropbox revision/ETag изменился во время загрузки");
    // Begins with "Dropbox" like the retried b-revision but stays failed: that word alone does not
    // select a job.
    seedFailedJob("c-hash", MediaTrack::video, 3, "Dropbox content hash не совпал.");
    seedFailedJob("d-empty", MediaTrack::video, 4, "");
    seedFailedJob("e-none", MediaTrack::video, 5, std::nullopt);
    seedFailedJob("f-photo", MediaTrack::photo, 1, longReason);
    // Differs from the reason retried in the last test by letter case alone and stays failed, so
    // the match is case-sensitive.
    seedFailedJob("g-case", MediaTrack::photo, 2, "лимит ram для сетевого pipeline исчерпан");
    auto core = makeCore();

    // Both tracks are counted: five video and two photo jobs. Three go back to the queue, which
    // leaves 4.
    EXPECT_EQ(core->failedJobs(), 7);
    core->retryFailedJobs();
    EXPECT_EQ(core->failedJobs(), 4);

    EXPECT_EQ(jobStates(), (Rows{row({"a-memory", "queued"}), row({"b-revision", "queued"}),
                                 row({"c-hash", "failed_needs_attention"}), row({"d-empty", "failed_needs_attention"}),
                                 row({"e-none", "failed_needs_attention"}), row({"f-photo", "queued"}),
                                 row({"g-case", "failed_needs_attention"})}));
    // The event keeps the first 70 characters of the reason: the Russian prefix is 40 characters
    // long, so 30 of the 200 x's remain. Characters are counted, not UTF-8 bytes; the 57-character
    // reason of a-memory takes 90 bytes and is still kept whole.
    const std::string cut = "Файл в Dropbox не тот, что в инвентаре: " + std::string(70 - 40, 'x');
    // f-photo comes first although a-memory has the same queue position 1, because photo precedes
    // video.
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"failed_job_auto_retried", "f-photo · " + cut},
                            {"failed_job_auto_retried",
                             "a-memory · Лимит RAM для сетевого pipeline исчерпан: запрошено 64 MB"},
                            {"failed_job_auto_retried", "b-revision · Dropbox revision/ETag изменился во время загрузки"},
                        }));
}

TEST_F(VandrelCoreFailedJobsTest, NothingFailedWritesNothing) {
    auto core = makeCore();
    EXPECT_EQ(core->failedJobs(), 0);
    core->retryFailedJobs();
    EXPECT_TRUE(events().empty());
}

TEST_F(VandrelCoreFailedJobsTest, AJobNoLongerRetryableIsSkippedWithoutAnEvent) {
    // Failed, with a self-healing reason, but nothing left to retry: no current file, no
    // failed file, no failed verification.
    seedFailedJob("a", MediaTrack::video, 1, "Лимит RAM для сетевого pipeline исчерпан");
    {
        // The updates have no WHERE clause, so they must run before job b is seeded; otherwise b
        // would lose its current file too.
        RawConnection db(databaseFile());
        db.exec("UPDATE jobs SET current_file_id=NULL; UPDATE files SET verification_state='verified'");
    }
    seedFailedJob("b", MediaTrack::video, 2, "Лимит RAM для сетевого pipeline исчерпан");
    auto core = makeCore();
    core->retryFailedJobs();
    EXPECT_EQ(jobStates(), (Rows{row({"a", "failed_needs_attention"}), row({"b", "queued"})}));
    // Stops the test on a wrong count, since the next line indexes the first event.
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].second.rfind("b · ", 0), 0u);
}

}  // namespace
}  // namespace vandrel::test
