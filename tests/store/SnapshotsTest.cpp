// Queue snapshots as the screens poll them: progress (verified + durable + in flight),
// speed, last byte, last error, current file and estimate; file pages with local paths;
// the partial file of a download; and the project folder on its disk.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "model/ArchivePaths.h"
#include "store/JobChanges.h"
#include "store/SQLiteStore.h"
#include "support/ChildProcess.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

using test::RawConnection;
using test::row;
using test::Rows;
using test::SeedFile;

// Unix time of 2027-01-15 08:00:00 UTC, handed to the store as the current time. The throughput
// buckets are placed relative to it. The tests of speed and last byte write their times with
// SQLite's datetime('now') instead, so those rows follow the real clock.
constexpr double kNow = 1'800'000'000.0;

// What every write path of the store adds when it changes a file's figures: the jobs that
// list the file are marked changed.
std::string markJobsOfFile(const std::string& fileID) {
    // The new mark is one above the highest in the whole table, or 1 when the table is empty: with
    // marks 4 and 7 present, the file's job moves to 8. A job that already has a row gets the new
    // number through the conflict clause. The statement ends with a semicolon so that callers can
    // append or prepend others.
    return "INSERT INTO job_changes(job_id,change_seq) SELECT job_id,(SELECT COALESCE(max(change_seq),0)+1 "
           "FROM job_changes) FROM job_files WHERE file_id='" + fileID + "' "
           "ON CONFLICT(job_id) DO UPDATE SET change_seq=excluded.change_seq;";
}

// Reads through store_ and writes through db_, a second connection to the same file. The store
// thus has to notice commits it did not make itself, and the tests choose which commits carry a
// change mark.
class SnapshotsTest : public test::StoreTest {
protected:
    // The store is opened before the raw connection seeds anything, so the tables exist by then.
    // The archive root is a real directory, because the path tests look for files and folders on
    // the disk.
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<RawConnection>(databaseFile());
        root_ = (dir_.path() / "archive").string();
        fs::create_directories(root_);
        test::seedDestinationRow(*db_, "destination:video", "VOL-V", root_);
    }

    // The project id is "P-" plus the job id, and the seeded file paths follow from it: file "cur"
    // of "job:d" is shown as "/P-job:d/cur". The ids go into SQL text elsewhere in these tests, so
    // they must not contain a quote.
    void job(const std::string& id, const std::string& state, const std::vector<SeedFile>& files,
             const std::string& track = "video", long long position = 1, long long priority = 0) {
        test::seedQueueJob(*db_,
                           {.id = id,
                            .projectID = "P-" + id,
                            .mediaTrack = track,
                            .state = state,
                            .queuePosition = position,
                            .priority = priority},
                           files);
    }
    // Commits `sql` in a process of its own.
    void commitInOtherProcess(const std::string& sql) {
        test::ChildProcess child({VANDREL_STATEMENT_CHILD, "--database", databaseFile().string(), "--sql", sql},
                                 dir_.path() / "child.log");
        const std::optional<int> status = child.wait(std::chrono::seconds(60));
        // The exit code has a meaning only after a normal exit, so WIFEXITED is tested first. An
        // empty status, a death by signal and a non-zero exit are treated alike. ASSERT leaves
        // only this helper; the test that called it goes on with the failure recorded.
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the writer did not finish";
    }
    std::vector<QueueSnapshot> snapshots(std::optional<MediaTrack> track = std::nullopt) {
        return store_->loadQueueSnapshots(track, fromSecondsSince1970(kNow));
    }
    // Looks through the jobs of both tracks. When the id is not listed it records a failure and
    // returns an empty snapshot, so the caller continues with default values.
    QueueSnapshot snapshot(const std::string& id) {
        for (QueueSnapshot& s : snapshots()) {
            if (s.id == id) return s;
        }
        ADD_FAILURE() << id << " not listed";
        return {};
    }
    std::vector<std::string> ids(const std::vector<QueueSnapshot>& list) {
        std::vector<std::string> result;
        for (const QueueSnapshot& s : list) result.push_back(s.id);
        return result;
    }
    // Durable-progress buckets of the last minutes that make a ready estimate (100 kB/s).
    void seedThroughput(const std::string& table = "throughput_buckets", const std::string& track = "") {
        // Three buckets start 90, 60 and 30 seconds before kNow, each with 30 active seconds, so
        // they join without a gap and end at kNow. Each gives 3,000,000 / 30 = 100,000 bytes per
        // second.
        for (int ago : {90, 60, 30}) {
            const std::string start = std::to_string(static_cast<long long>(kNow) - ago);
            // Without a track the rows go to a table that has no media_track column; with one, the
            // column is filled. The caller has to pass a table that matches.
            if (track.empty()) {
                db_->exec("INSERT INTO " + table + "(bucket_start,durable_bytes,active_seconds,updated_at) VALUES(" +
                          start + ",3000000,30,datetime('now'));");
            } else {
                db_->exec("INSERT INTO " + table + "(media_track,bucket_start,durable_bytes,active_seconds,updated_at) "
                          "VALUES('" + track + "'," + start + ",3000000,30,datetime('now'));");
            }
        }
    }

    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<RawConnection> db_;
    std::string root_;
};

TEST_F(SnapshotsTest, DownloadingJobShowsVerifiedDurableAndInFlightBytes) {
    // The included files add up to 100 + 200 + 50 = 350 bytes. The excluded file is the largest,
    // so counting it by mistake would change the total visibly.
    job("job:d", "downloading",
        {{.id = "done", .size = 100, .verificationState = "verified"},
         {.id = "cur", .size = 200},
         {.id = "next", .size = 50},
         {.id = "out", .size = 1000, .included = 0}});
    // The job's retry_after and the telemetry's retry_at are set to different times on purpose, so
    // the check below can tell which one is shown while telemetry exists.
    db_->exec("UPDATE jobs SET current_file_id='cur',current_chunk=3,retry_after='2026-01-01 00:00:00',"
              "destination_profile_id='destination:video' WHERE id='job:d';"
              "UPDATE projects SET event_date='2024-05-01T00:00:00Z',fallback_reason='from folder',"
              "last_verified_at='2026-01-02 03:04:05' WHERE id='P-job:d';"
              "INSERT INTO transfer_telemetry(file_id,durable_bytes,inflight_bytes,retry_count,retry_at,buffer_bytes,"
              "buffer_capacity,pipeline_phase,updated_at) VALUES('cur',40,10,2,'2026-03-01 00:00:00',7,8,'network',"
              "datetime('now'));");
    const QueueSnapshot s = snapshot("job:d");
    EXPECT_EQ(s.projectID, "P-job:d");
    EXPECT_EQ(s.projectName, "P-job:d");
    EXPECT_EQ(s.eventDate, parseIso8601("2024-05-01T00:00:00Z"));
    EXPECT_EQ(s.fallbackDateReason, "from folder");
    EXPECT_EQ(s.state, TransferState::downloading);
    EXPECT_EQ(s.currentFile, "/P-job:d/cur");
    EXPECT_EQ(s.currentChunk, 3);
    EXPECT_EQ(s.chunkCount, std::nullopt);
    EXPECT_EQ(s.bytesTotal, 350);
    EXPECT_EQ(s.bytesCompleted, 150);  // 100 verified + 40 durable + 10 in flight
    // Leaves out the 10 bytes in flight, which are not yet on the disk: 100 verified + 40 durable.
    EXPECT_EQ(s.durableBytesCompleted, 140);
    EXPECT_EQ(s.selectedFiles, 3);
    EXPECT_EQ(s.verifiedFiles, 1);
    EXPECT_EQ(s.retryAt, parseSqliteDateTime("2026-03-01 00:00:00"));
    EXPECT_EQ(s.retryCount, 2);
    EXPECT_EQ(s.lastActivityAt, parseSqliteDateTime("2026-01-01 00:00:00"));
    EXPECT_EQ(s.lastVerifiedAt, parseSqliteDateTime("2026-01-02 03:04:05"));
    EXPECT_EQ(s.mediaTrack, MediaTrack::video);
    EXPECT_EQ(s.destinationProfileID, "destination:video");
    EXPECT_EQ(s.bufferBytes, 7);
    EXPECT_EQ(s.bufferCapacity, 8);
    EXPECT_EQ(s.pipelinePhase, "network");
    EXPECT_EQ(s.pendingVerifications, 0);

    // Once paused, the bytes in flight no longer count; without telemetry the durable
    // chunks do, and a verified current file adds nothing.
    db_->exec("UPDATE jobs SET state='paused' WHERE id='job:d';");
    EXPECT_EQ(snapshot("job:d").bytesCompleted, 140);
    db_->exec("DELETE FROM transfer_telemetry;");
    test::seedChunk(*db_, "cur", "queued", 64);
    test::seedChunk(*db_, "cur", "queued", 96);
    test::seedChunk(*db_, "cur", "downloading", 150);
    // 100 verified bytes plus 96, the largest count among the queued chunks. The counts are not
    // added up, which would give 64 + 96 = 160, and the 150 of the chunk still downloading do not
    // count as durable.
    EXPECT_EQ(snapshot("job:d").durableBytesCompleted, 196);
    // With the telemetry row gone, the retry time falls back to the job's own retry_after.
    EXPECT_EQ(snapshot("job:d").retryAt, parseSqliteDateTime("2026-01-01 00:00:00"));
    // The change mark is needed because the sums over a job's files are kept between polls and
    // taken again for marked jobs. Without it the store could go on showing the file as
    // unverified.
    db_->exec("UPDATE files SET verification_state='verified' WHERE id='cur';" + markJobsOfFile("cur"));
    // Both finished files in full, 100 + 200. The 96 chunk bytes of "cur" must drop out now, or
    // they would be counted twice.
    EXPECT_EQ(snapshot("job:d").durableBytesCompleted, 300);
}

TEST_F(SnapshotsTest, PendingVerificationStandsInForTheCurrentFile) {
    job("job:v", "verifying", {{.id = "a"}, {.id = "b"}, {.id = "c"}});
    // File "c" was staged one second later than the other two, and "a" and "b" share a time. The
    // earliest staging wins and the tie goes to "a", although its row is inserted last, so the
    // insertion order cannot decide.
    for (const auto& [file, stagedAt] : std::vector<std::pair<std::string, std::string>>{
             {"c", "2026-01-01 00:00:02"}, {"b", "2026-01-01 00:00:01"}, {"a", "2026-01-01 00:00:01"}}) {
        db_->exec("INSERT INTO pending_verifications(file_id,job_id,media_track,volume_uuid,partial_path,final_path,"
                  "state,staged_at,updated_at) VALUES('" + file + "','job:v','video','VOL','/p','/f','pending','" +
                  stagedAt + "','" + stagedAt + "');");
    }
    // The job has no current_file_id set here. The phase and the 30 durable bytes therefore have
    // to come from the telemetry of the file that was picked from the pending verifications.
    db_->exec("INSERT INTO transfer_telemetry(file_id,durable_bytes,pipeline_phase,updated_at) "
              "VALUES('a',30,'hash_verification',datetime('now'));");
    const QueueSnapshot s = snapshot("job:v");
    EXPECT_EQ(s.currentFile, "/P-job:v/a");
    EXPECT_EQ(s.pipelinePhase, "hash_verification");
    EXPECT_EQ(s.durableBytesCompleted, 30);
    EXPECT_EQ(s.pendingVerifications, 3);
}

TEST_F(SnapshotsTest, ListsJobsInQueueOrderAndLeavesOutJobsWithNothingToShow) {
    job("job:second", "queued", {{.id = "s1"}}, "video", 2);
    // Has the last position but a higher priority, and must still come first: priority is compared
    // before the queue position.
    job("job:first", "queued", {{.id = "f1"}}, "video", 9, 5);
    job("job:photo", "queued", {{.id = "p1"}}, "photo", 1);
    job("job:empty", "queued", {}, "video", 3);
    // Left out of the list because each of its files is excluded. "job:empty", which has no files
    // at all, stays listed, so the rule is not simply that no file is selected.
    job("job:all-excluded", "queued", {{.id = "x1", .included = 0}, {.id = "x2", .included = 0}}, "video", 4);
    job("job:odd-state", "some_new_state", {{.id = "o1"}}, "video", 5);
    EXPECT_EQ(ids(snapshots()), (std::vector<std::string>{"job:first", "job:photo", "job:second", "job:empty",
                                                          "job:odd-state"}));
    EXPECT_EQ(ids(snapshots(MediaTrack::photo)), (std::vector<std::string>{"job:photo"}));
    // A state text the program does not know must not hide the job or break the poll; it is shown
    // as one that needs attention.
    EXPECT_EQ(snapshot("job:odd-state").state, TransferState::failed_needs_attention);
    EXPECT_EQ(snapshot("job:photo").mediaTrack, MediaTrack::photo);

    // A file awaiting a person's decision brings the job back; nothing is changed.
    db_->exec("UPDATE files SET local_status='conflict_review' WHERE id='x2';");
    EXPECT_EQ(snapshots().size(), 6u);
    // Both files lose the status that brought the job back and receive a duplicate path instead,
    // which is enough to keep an otherwise excluded job listed. Neither update marks the job as
    // changed.
    db_->exec("UPDATE files SET local_status='needs_download',duplicate_of_path='/d/x1' WHERE id IN('x1','x2');");
    EXPECT_EQ(snapshots().size(), 6u);
    // All six seeded jobs are still stored, so leaving a job out of the list does not delete it.
    EXPECT_EQ(value("SELECT count(*) FROM jobs;"), "6");
}

// The per-job sums come from one merge of two scans in file id order; they must equal the
// plain grouped join over each job's files, with the index and without it.
TEST_F(SnapshotsTest, JobSumsEqualTheGroupedJoinWithAndWithoutTheIndex) {
    for (int j = 0; j < 12; ++j) {
        std::vector<SeedFile> files;
        for (int f = 0; f < 9; ++f) {
            // Different for each of the 108 pairs of job and file. The remainder at the front of
            // the id scatters a job's files over the id order, so the merge has to jump between
            // jobs. For j=3 and f=2, n is 93 + 34 = 127: the id is "id:1-127", the size 1127, the
            // file is unverified and included.
            const int n = j * 31 + f * 17;
            files.push_back({.id = "id:" + std::to_string(n % 7) + "-" + std::to_string(n),
                             .size = 1000 + n,
                             .verificationState = n % 3 == 0 ? "verified" : "discovered",
                             .included = n % 5 == 0 ? 0 : 1});
        }
        job("job:" + std::to_string(j), "queued", files, j % 2 ? "photo" : "video", j);
    }
    // A file shared by two jobs, and a job file whose file row is gone.
    test::seedJobFile(*db_, "job:3", "id:0-0", 1, 99);
    // Foreign keys are switched off for this one insert, as it names a file without a row. Such a
    // file still counts as selected but adds no bytes and is not verified, since its size and
    // state are NULL in the join.
    db_->exec("PRAGMA foreign_keys=OFF; INSERT INTO job_files(job_id,file_id,included,queue_order,created_at) "
              "VALUES('job:4','id:missing',1,100,datetime('now')); PRAGMA foreign_keys=ON;");

    // The reference for the store's own figures. The LEFT JOINs keep jobs without files and files
    // without a row, COALESCE turns empty sums into 0, and the ORDER BY repeats the queue order so
    // that the lists can be compared row by row.
    const Rows expected = rows(
        "SELECT j.id,COALESCE(sum(CASE WHEN jf.included=1 THEN f.size END),0),"
        "COALESCE(sum(CASE WHEN jf.included=1 AND f.verification_state='verified' THEN f.size END),0),"
        "COALESCE(sum(jf.included=1),0),COALESCE(sum(jf.included=1 AND f.verification_state='verified'),0) "
        "FROM jobs j LEFT JOIN job_files jf ON jf.job_id=j.id LEFT JOIN files f ON f.id=jf.file_id "
        "GROUP BY j.id ORDER BY j.priority DESC,j.queue_position,j.id;");
    // No chunk or telemetry rows exist in this test, so durableBytesCompleted equals the verified
    // bytes and can stand beside the second sum of the query.
    auto actual = [&] {
        Rows result;
        for (const QueueSnapshot& s : snapshots()) {
            result.push_back(row({s.id.c_str(), std::to_string(s.bytesTotal).c_str(),
                                  std::to_string(s.durableBytesCompleted).c_str(),
                                  std::to_string(s.selectedFiles).c_str(), std::to_string(s.verifiedFiles).c_str()}));
        }
        return result;
    };
    EXPECT_EQ(actual(), expected);
    store_->ensureQueueReadIndexes();
    // The last column of the plan's last row is its description. A covering index holds the
    // columns the query needs, so SQLite scans the index in id order without reading the table.
    EXPECT_EQ(rows("EXPLAIN QUERY PLAN SELECT id,size,verification_state='verified' FROM files ORDER BY id;").back().back(),
              "SCAN files USING COVERING INDEX files_queue_snapshot");
    EXPECT_EQ(actual(), expected);
    // The six jobs with odd numbers were seeded as photo jobs.
    EXPECT_EQ(snapshots(MediaTrack::photo).size(), 6u);
}

// A poll of a database at rest reads neither the job files nor the history again; a commit
// through the reading store, another connection or another process is in the next poll, on
// the read-write store and on a read-only one (the display's), as a fresh store reads it.
TEST_F(SnapshotsTest, JobFiguresAndReasonsAreReadAgainOnlyAfterACommit) {
    // job:2 is the one in a failed state, so its last error comes from the history, and it is last
    // in queue order. Job:1 is the only photo job, which the poll of a single track relies on.
    for (int j = 0; j < 3; ++j) {
        std::vector<SeedFile> files;
        for (int f = 0; f < 4; ++f) files.push_back({.id = "f" + std::to_string(j) + std::to_string(f), .size = 10 + f});
        job("job:" + std::to_string(j), j == 2 ? "failed_needs_attention" : "queued", files, j == 1 ? "photo" : "video", j);
    }
    auto reasonSQL = [](int n) {
        return "INSERT INTO job_history(job_id,event,timestamp,bytes,retries,reason) VALUES('job:2','failed',"
               "datetime('now'),0,0,'reason " + std::to_string(n) + "');";
    };
    db_->exec(reasonSQL(0));
    // Reduces a poll to the figures that depend on job files and history. Estimates and speeds are
    // left out, since they follow other tables.
    auto figures = [](SQLiteStore& store, std::optional<MediaTrack> track = std::nullopt) {
        Rows result;
        for (const QueueSnapshot& s : store.loadQueueSnapshots(track, fromSecondsSince1970(kNow))) {
            result.push_back(row({s.id.c_str(), std::to_string(s.bytesTotal).c_str(),
                                  std::to_string(s.durableBytesCompleted).c_str(),
                                  std::to_string(s.selectedFiles).c_str(), std::to_string(s.verifiedFiles).c_str(),
                                  s.lastError ? s.lastError->c_str() : "NULL"}));
        }
        return result;
    };
    // A store opened for a single read has nothing kept from earlier polls, so its answer is the
    // reference for the long-lived readers.
    auto fresh = [&] {
        SQLiteStore store(databaseFile(), /*readOnly=*/true);
        return figures(store);
    };
    auto inOtherProcess = [&](const std::string& sql) { commitInOtherProcess(sql); };
    // Turns the counters into a list, so three equalities become one: whole merges over the job
    // files, jobs summed alone, and reads of the history.
    auto reads = [](SQLiteStore& store) {
        const auto counts = store.snapshotReadsForTesting();
        return std::vector<std::int64_t>{counts.jobFiles, counts.jobsSummedAlone, counts.history};
    };

    SQLiteStore readOnly(databaseFile(), /*readOnly=*/true);
    // Not reset between the two readers, so the second one continues with files that the first has
    // not used.
    int change = 0;
    for (SQLiteStore* reader : {store_.get(), &readOnly}) {
        SCOPED_TRACE(reader->isReadOnly() ? "read-only store" : "read-write store");
        struct Writer {
            const char* name;
            std::function<void(const std::string&)> commit;
        };
        std::vector<Writer> writers = {
            {"another connection", [&](const std::string& sql) { db_->exec(sql); }},
            {"another process", inOtherProcess},
        };
        // A read-only store cannot commit, so it is tested with the two outside writers alone.
        if (!reader->isReadOnly()) writers.push_back({"the reading store", [&](const std::string& sql) { reader->execute(sql); }});

        // The first poll fills what the reader keeps; the counters are taken after it, so they
        // measure later polls only.
        EXPECT_EQ(figures(*reader), fresh());
        std::vector<std::int64_t> before = reads(*reader);
        EXPECT_EQ(figures(*reader), fresh());
        EXPECT_EQ(reads(*reader), before) << "a poll at rest";
        // Asking for one track must neither read again nor throw away what is kept for the other;
        // the poll of both tracks that follows checks the second half.
        EXPECT_EQ(figures(*reader, MediaTrack::photo).size(), 1u);
        EXPECT_EQ(reads(*reader), before) << "one track's jobs, kept from the poll of all";
        EXPECT_EQ(figures(*reader), fresh());
        EXPECT_EQ(reads(*reader), before) << "and all jobs again";

        for (const Writer& writer : writers) {
            SCOPED_TRACE(writer.name);
            const Rows shown = figures(*reader);
            before = reads(*reader);
            ++change;
            // Picks a file not yet verified for each commit: changes 1 to 5 give f10, f01, f11,
            // f02 and f12. Verifying one file twice would leave the figures as they were.
            const std::string file = "f" + std::to_string(change % 2) + std::to_string(change / 2);
            writer.commit("UPDATE files SET verification_state='verified' WHERE id='" + file + "';" +
                          markJobsOfFile(file) + reasonSQL(change));
            const Rows after = figures(*reader);
            // Guards the test itself: without a visible change, a reader that kept its old answer
            // would also pass the comparison with the fresh store, were the commit to have had no
            // effect.
            EXPECT_NE(after, shown);
            EXPECT_EQ(after, fresh());
            // The last row is job:2 and its last cell is the error text, so this is the reason
            // written by the commit just made.
            EXPECT_EQ(after.back().back(), "reason " + std::to_string(change));
            // No whole merge, one job summed alone and one read of the history, because the commit
            // marked a single job and added one history row.
            const std::vector<std::int64_t> expected{before[0], before[1] + 1, before[2] + 1};
            EXPECT_EQ(reads(*reader), expected) << "after the commit: the file's job alone";
            EXPECT_EQ(figures(*reader), after);
            EXPECT_EQ(reads(*reader), expected) << "and at rest again";
        }
    }
}

// After a commit only the jobs whose change mark moved are summed again: a download's
// progress (telemetry, speed samples, the job's row) sums nothing, a file's change its job
// alone, a write over every job the whole merge. Each poll equals a fresh store's read.
TEST_F(SnapshotsTest, OnlyTheJobsWhoseFilesChangedAreSummedAgain) {
    // Three queued jobs with three files each, named "g", job number, file number. The changes
    // below draw on these names so that each round touches files of its own.
    for (int j = 0; j < 3; ++j) {
        std::vector<SeedFile> files;
        for (int f = 0; f < 3; ++f) files.push_back({.id = "g" + std::to_string(j) + std::to_string(f), .size = 100 + f});
        job("job:" + std::to_string(j), "queued", files, "video", j);
    }
    auto figures = [](SQLiteStore& store) {
        Rows result;
        for (const QueueSnapshot& s : store.loadQueueSnapshots(std::nullopt, fromSecondsSince1970(kNow))) {
            result.push_back(row({s.id.c_str(), std::to_string(s.bytesTotal).c_str(),
                                  std::to_string(s.durableBytesCompleted).c_str(),
                                  std::to_string(s.selectedFiles).c_str(), std::to_string(s.verifiedFiles).c_str()}));
        }
        return result;
    };
    auto fresh = [&] {
        SQLiteStore store(databaseFile(), /*readOnly=*/true);
        return figures(store);
    };
    auto inOtherProcess = [&](const std::string& sql) { commitInOtherProcess(sql); };

    SQLiteStore readOnly(databaseFile(), /*readOnly=*/true);
    // Becomes part of the file and job ids: round 1 uses g01, g11 and g21, round 2 uses g02, g12
    // and g22. The second reader thus sees real changes too, not repeats of the first round.
    int round = 0;
    for (SQLiteStore* reader : {store_.get(), &readOnly}) {
        SCOPED_TRACE(reader->isReadOnly() ? "read-only store" : "read-write store");
        ++round;
        const std::string n = std::to_string(round);
        struct Change {
            const char* name;
            std::function<void()> commit;
            // How often the whole merge may run because of this change, and below it how many jobs
            // may be summed singly. Both are differences, not running totals.
            std::int64_t merges;
            std::int64_t jobsAlone;
        };
        const std::vector<Change> changes = {
            {"a download's progress in another process",
             [&] {
                 // Writes no change mark, so nothing may be summed again, yet the new durable
                 // bytes must appear in the poll. The value is the round number and the insert
                 // becomes an update in round 2, where the telemetry row already exists.
                 inOtherProcess(
                     "UPDATE jobs SET state='downloading',current_file_id='g00',updated_at=datetime('now') "
                     "WHERE id='job:0';"
                     "INSERT INTO transfer_telemetry(file_id,durable_bytes,last_byte_at,updated_at) "
                     "VALUES('g00'," + n + ",datetime('now'),datetime('now')) ON CONFLICT(file_id) DO UPDATE SET "
                     "durable_bytes=excluded.durable_bytes,last_byte_at=excluded.last_byte_at;"
                     "INSERT INTO speed_samples(job_id,bucket_start,average_bps,sample_count) "
                     "VALUES('job:0',datetime('now'),100,1);");
             },
             0, 0},
            {"a file left out through the store",
             [&] { store_->setFileQueueInclusion("g1" + n, std::nullopt, false); }, 0, 1},
            {"a file verified in another process",
             [&] {
                 // Sets the mark in the same script as the file's new state. A writer that changes
                 // a file without marking its job leaves the readers with the old sums.
                 const std::string file = "g2" + n;
                 inOtherProcess("UPDATE files SET verification_state='verified' WHERE id='" + file + "';" +
                                markJobsOfFile(file));
             },
             0, 1},
            {"a file verified through another connection",
             [&] {
                 db_->exec("UPDATE files SET verification_state='verified' WHERE id='g0" + n + "';" +
                           markJobsOfFile("g0" + n));
             },
             0, 1},
            {"a new job", [&] { job("job:new" + n, "queued", {{.id = "h" + n, .size = 7}}, "video", 9); }, 0, 1},
            {"every job's files through another connection",
             [&] {
                 // Changes each file's size and marks every job, so the whole merge runs once in
                 // place of one sum per job. The changes build on one another, which is why this
                 // one comes last in the round.
                 db_->exec(std::string("UPDATE files SET size=size+1;") + store_detail::kMarkEveryJobSql);
             },
             1, 0},
        };
        // Fills the reader's kept figures before the first change, so the first difference does
        // not include the opening read.
        EXPECT_EQ(figures(*reader), fresh());
        for (const Change& change : changes) {
            SCOPED_TRACE(change.name);
            // Taken right before the commit; the fresh store below has counters of its own and
            // does not disturb the difference.
            const auto before = reader->snapshotReadsForTesting();
            change.commit();
            EXPECT_EQ(figures(*reader), fresh());
            const auto after = reader->snapshotReadsForTesting();
            EXPECT_EQ(after.jobFiles - before.jobFiles, change.merges);
            EXPECT_EQ(after.jobsSummedAlone - before.jobsSummedAlone, change.jobsAlone);
        }
    }
}

TEST_F(SnapshotsTest, SpeedComesFromFreshTelemetryElseARecentSpeedSample) {
    job("job:s", "downloading", {{.id = "a"}});
    // Each rate appears once, so the result names its source: 500 from telemetry, 100, 200 and 300
    // from this job's samples, and 400 from another job, which must never be shown here.
    db_->exec("UPDATE jobs SET current_file_id='a' WHERE id='job:s';"
              "INSERT INTO transfer_telemetry(file_id,last_byte_at,rolling_bps,updated_at) "
              "VALUES('a',datetime('now'),500,datetime('now'));"
              "INSERT INTO speed_samples(job_id,bucket_start,average_bps,sample_count) "
              "VALUES('job:s',datetime('now','-20 seconds'),100,1),('job:s',datetime('now','-5 seconds'),200,1),"
              "('job:s',datetime('now','-40 seconds'),300,1),('job:other',datetime('now'),400,1);");
    EXPECT_EQ(snapshot("job:s").speedBytesPerSecond, 500.0);
    // Ten seconds without a byte make the telemetry stale. The speed then comes from this job's
    // samples, of which the one 5 seconds old qualifies, while those 20 and 40 seconds old do not
    // decide it.
    db_->exec("UPDATE transfer_telemetry SET last_byte_at=datetime('now','-10 seconds');");
    EXPECT_EQ(snapshot("job:s").speedBytesPerSecond, 200.0);
    // Of the recent samples, the one written last counts, whatever its bucket.
    db_->exec("INSERT INTO speed_samples(job_id,bucket_start,average_bps,sample_count) "
              "VALUES('job:s',datetime('now','-10 seconds'),250,1);");
    EXPECT_EQ(snapshot("job:s").speedBytesPerSecond, 250.0);
    db_->exec("DELETE FROM speed_samples WHERE average_bps=250;");
    // A sample 16 seconds old no longer counts, whereas the one 10 seconds old did above. Nothing
    // recent is left and the speed is empty rather than zero.
    db_->exec("UPDATE speed_samples SET bucket_start=datetime('now','-16 seconds') WHERE average_bps=200;");
    EXPECT_EQ(snapshot("job:s").speedBytesPerSecond, std::nullopt);
    // Fresh telemetry without a rate shows no speed at all.
    db_->exec("UPDATE transfer_telemetry SET last_byte_at=datetime('now'),rolling_bps=NULL;"
              "UPDATE speed_samples SET bucket_start=datetime('now');");
    EXPECT_EQ(snapshot("job:s").speedBytesPerSecond, std::nullopt);
}

// A staged batch puts its job back to "queued" between two files while others still flow.
TEST_F(SnapshotsTest, BatchBetweenTwoFilesShowsTheFreshestByteOfAnyFile) {
    // The times below differ for each file, so the second shown identifies the file it came from:
    // 01 for "cur", 05 for "other", 09 for "out".
    job("job:b", "queued", {{.id = "cur"}, {.id = "other"}, {.id = "out", .included = 0}});
    db_->exec("UPDATE jobs SET current_file_id='cur',started_at='2026-01-01 00:00:00',updated_at=datetime('now') "
              "WHERE id='job:b';"
              "INSERT INTO transfer_telemetry(file_id,last_byte_at,updated_at) VALUES"
              "('cur','2026-01-01 00:00:01',datetime('now')),('other','2026-01-01 00:00:05',datetime('now')),"
              "('out','2026-01-01 00:00:09',datetime('now'));");
    // The latest byte comes from "out", which is excluded from the job. While the job was updated
    // recently, a byte of any of its files counts.
    EXPECT_EQ(snapshot("job:b").lastByteAt, parseSqliteDateTime("2026-01-01 00:00:09"));
    // More than 60 s after the job's last update only its own current file counts.
    db_->exec("UPDATE jobs SET updated_at=datetime('now','-61 seconds') WHERE id='job:b';");
    EXPECT_EQ(snapshot("job:b").lastByteAt, parseSqliteDateTime("2026-01-01 00:00:01"));
    // Without telemetry of the current file: its newest durable chunk.
    db_->exec("DELETE FROM transfer_telemetry WHERE file_id='cur';");
    test::seedChunk(*db_, "cur", "queued", 10);
    // Sets the time of the single chunk just seeded to a value that no telemetry row carries, so
    // the next check can only be met from the chunk.
    db_->exec("UPDATE chunks SET updated_at='2026-01-01 00:00:03';");
    EXPECT_EQ(snapshot("job:b").lastByteAt, parseSqliteDateTime("2026-01-01 00:00:03"));
}

TEST_F(SnapshotsTest, LastErrorComesFromTelemetryThenFailedVerificationThenHistory) {
    // The jobs get the same three history rows and differ in state alone. A 'started' row is not
    // an error and the 'retry_backoff' row has no reason, so neither may cover up "disk gone",
    // though both were written later.
    for (const char* state : {"failed_needs_attention", "waiting_for_disk", "queued"}) {
        job(std::string("job:") + state, state, {{.id = std::string("f-") + state}});
        db_->exec("INSERT INTO job_history(job_id,event,timestamp,reason) VALUES"
                  "('job:" + std::string(state) + "','waiting_for_disk',datetime('now'),'disk gone'),"
                  "('job:" + std::string(state) + "','started',datetime('now'),'not an error'),"
                  "('job:" + std::string(state) + "','retry_backoff',datetime('now'),NULL);");
    }
    db_->exec("INSERT INTO pending_verifications(file_id,job_id,media_track,volume_uuid,partial_path,final_path,state,"
              "last_error,staged_at,updated_at) VALUES('f-failed_needs_attention','job:failed_needs_attention',"
              "'video','VOL','/p','/f','failed','hash mismatch','2026-01-01','2026-01-02');");
    // The failed verification of one of the job's files takes precedence over the history, which
    // still offers "disk gone".
    EXPECT_EQ(snapshot("job:failed_needs_attention").lastError, "hash mismatch");
    EXPECT_EQ(snapshot("job:waiting_for_disk").lastError, "disk gone");
    // A queued job shows no error although its history holds the same reason: past trouble is not
    // reported once the job is waiting normally.
    EXPECT_EQ(snapshot("job:queued").lastError, std::nullopt);

    // Sets the current file as well, since the telemetry error belongs to a file and reaches the
    // job through current_file_id. It then replaces the reason from the history.
    db_->exec("UPDATE jobs SET current_file_id='f-waiting_for_disk' WHERE id='job:waiting_for_disk';"
              "INSERT INTO transfer_telemetry(file_id,last_error,updated_at) "
              "VALUES('f-waiting_for_disk','write failed',datetime('now'));");
    EXPECT_EQ(snapshot("job:waiting_for_disk").lastError, "write failed");
}

TEST_F(SnapshotsTest, ReadyEstimatesPersistOnTheReadWriteStoreOnlyWhenTheyChange) {
    job("job:e", "queued", {{.id = "a", .size = 1'000'000'000}});
    // Without throughput data the estimate exists but is still warming up, and such an estimate is
    // not stored.
    EXPECT_EQ(snapshot("job:e").etaEstimate->status, StableETAEstimate::Status::warmingUp);
    EXPECT_EQ(value("SELECT count(*) FROM eta_cache;"), "0");

    // At the seeded 100,000 bytes per second, the job's 1,000,000,000 bytes take roughly 10,000
    // seconds.
    seedThroughput();
    const QueueSnapshot s = snapshot("job:e");
    ASSERT_EQ(s.etaEstimate->status, StableETAEstimate::Status::ready);
    EXPECT_EQ(s.etaSeconds, s.etaEstimate->seconds);
    // The scope is "project:" followed by the job id, which itself begins with "job:".
    EXPECT_EQ(rows("SELECT scope,eta_seconds FROM eta_cache;"),
              (Rows{row({"project:job:e", std::to_string(*s.etaSeconds).c_str()})}));
    // The same estimate is not written again.
    db_->exec("CREATE TRIGGER refuse_eta BEFORE UPDATE ON eta_cache BEGIN SELECT RAISE(ABORT,'rewritten'); END;");
    EXPECT_NO_THROW(snapshots());
}

TEST_F(SnapshotsTest, ReadOnlyStoreKeepsEstimatesInMemoryUntilTheyAreTaken) {
    job("job:photo", "queued", {{.id = "p", .size = 1'000'000'000}}, "photo");
    job("job:video", "queued", {{.id = "v", .size = 1'000'000'000}}, "video", 2);
    seedThroughput();                                    // overall: used by the photo job
    seedThroughput("track_throughput_buckets", "video");  // the video track's own
    // Doubles the video track's own rate to 6,000,000 / 30 = 200,000 bytes per second, so it can
    // be told from the overall 100,000 that the photo job uses for want of buckets of its own.
    db_->exec("UPDATE track_throughput_buckets SET durable_bytes=6000000;");
    SQLiteStore reader(databaseFile(), /*readOnly=*/true);
    const std::vector<QueueSnapshot> list = reader.loadQueueSnapshots(std::nullopt, fromSecondsSince1970(kNow));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].etaEstimate->rateBytesPerSecond, 100000.0);
    EXPECT_EQ(list[1].etaEstimate->rateBytesPerSecond, 200000.0);
    // The poll has produced two ready estimates, but a read-only store cannot write them; they
    // wait in memory until someone takes them.
    EXPECT_EQ(value("SELECT count(*) FROM eta_cache;"), "0");

    // Taking hands the estimates over and empties the waiting set. A second take returns something
    // only if an estimate has changed in between.
    const SQLiteStore::ETAEstimates pending = reader.takePendingETAs();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending.at("project:job:photo"), *list[0].etaEstimate);
    // Unchanged estimates are remembered, not queued again.
    (void)reader.loadQueueSnapshots(std::nullopt, fromSecondsSince1970(kNow));
    EXPECT_TRUE(reader.takePendingETAs().empty());
    // The engine drains them through the read-write store.
    store_->saveETAEstimates(pending);
    EXPECT_EQ(value("SELECT count(*) FROM eta_cache;"), "2");
}

TEST_F(SnapshotsTest, FilePagesHoldAtMost250RowsWithLocalPaths) {
    std::vector<SeedFile> files;
    // Starting at 1000 gives each id four digits, f1000 to f1259, so sorting by text and by number
    // agree.
    for (int i = 0; i < 260; ++i) files.push_back({.id = "f" + std::to_string(1000 + i)});
    job("job:many", "queued", files);
    db_->exec("UPDATE jobs SET destination_root_snapshot='" + root_ + "' WHERE id='job:many';");

    struct Case {
        std::int64_t offset, limit;
        std::size_t rows;
        std::optional<std::int64_t> next;
    };
    // The limit is held between 1 and 250 and a negative offset becomes 0. So 0/0 returns one row,
    // 0/1000 returns 250, and -5/10 returns rows 0 to 9 with 10 as the next offset. From 250 on 10
    // rows are left, which ends the list, and an offset past the end gives an empty page, not an
    // error.
    for (const Case& c : {Case{0, 0, 1, 1}, Case{0, 1000, 250, 250}, Case{-5, 10, 10, 10}, Case{250, 250, 10, std::nullopt},
                          Case{300, 10, 0, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.limit));
        const QueueFilePage page = store_->loadQueueFiles("job:many", c.offset, c.limit);
        EXPECT_EQ(page.files.size(), c.rows);
        EXPECT_EQ(page.nextOffset, c.next);
        EXPECT_EQ(page.totalFiles, 260);
    }
    // Offsets count from 0, so offset 250 is the 251st file, f1250.
    EXPECT_EQ(store_->loadQueueFiles("job:many", 250, 1).files.front().id, "f1250");
}

TEST_F(SnapshotsTest, FileRowsCarryReasonsDurableBytesAndWhereTheFileIs) {
    job("job:f", "queued",
        {{.id = "plain"},
         {.id = "excluded", .included = 0},
         {.id = "elsewhere", .duplicateOfPath = std::string("/media/u/Other/x.mov")},
         {.id = "elsewhere-no-path"}});
    // The LIKE pattern gives both "elsewhere" files the same status, but only the first has a
    // duplicate path. The pair shows what happens when the status promises another place and the
    // path is not known.
    db_->exec("UPDATE files SET exclusion_reason='Служебный файл' WHERE id='excluded';"
              "UPDATE job_files SET snapshot_reason='Пропущено менеджером' WHERE file_id='excluded';"
              "UPDATE files SET local_status='already_present_elsewhere_verified' WHERE id LIKE 'elsewhere%';"
              "UPDATE jobs SET current_file_id='plain',destination_root_snapshot='" + root_ + "' WHERE id='job:f';");
    // "plain" has its durable bytes in telemetry, the other file in a chunk row, so both sources
    // of the count are covered.
    test::seedTelemetry(*db_, "plain", 33);
    test::seedChunk(*db_, "elsewhere-no-path", "queued", 12);
    // The file "plain" is on the disk already, at its expected place.
    const fs::path plainPath = expectedArchiveFileURL(root_, "P-job:f", "shared", "/P-job:f/plain");
    test::writeFile(plainPath, "x");

    const QueueFilePage page = store_->loadQueueFiles("job:f", 0, 250);
    ASSERT_EQ(page.files.size(), 4u);
    const QueueFileSnapshot& plain = page.files[0];
    EXPECT_EQ(plain.durableBytes, 33);
    EXPECT_TRUE(plain.isCurrent);
    EXPECT_EQ(plain.localPath, plainPath.string());
    EXPECT_TRUE(plain.localFileExists);
    // The reason recorded with the job's file list is shown before the one on the file itself.
    EXPECT_EQ(page.files[1].exclusionReason, "Пропущено менеджером");
    EXPECT_FALSE(page.files[1].included);
    // The known path is reported even though nothing exists there; whether the file is present is
    // a separate flag.
    EXPECT_EQ(page.files[2].localPath, "/media/u/Other/x.mov");
    EXPECT_FALSE(page.files[2].localFileExists);
    // With no duplicate path to show, the path falls back to the place where the archive expects
    // the file.
    EXPECT_EQ(page.files[3].localPath,
              expectedArchiveFileURL(root_, "P-job:f", "shared", "/P-job:f/elsewhere-no-path").string());
    EXPECT_EQ(page.files[3].durableBytes, 12);

    const std::optional<QueueFileSnapshot> current = store_->loadCurrentQueueFile("job:f");
    ASSERT_TRUE(current);
    // The single lookup and the page must agree in each field, or the current file would look
    // different in two places of the same screen.
    EXPECT_EQ(*current, plain);
    db_->exec("UPDATE jobs SET current_file_id=NULL;");
    EXPECT_EQ(store_->loadCurrentQueueFile("job:f"), std::nullopt);
}

TEST_F(SnapshotsTest, ExclusionReasonOfTheJobFileFallsBackToTheFiles) {
    job("job:r", "queued",
        {{.id = "a-excluded-reason", .included = 0},
         {.id = "b-excluded-noreason", .included = 0},
         {.id = "c-included-reason"},
         {.id = "d-excluded-nothing", .included = 0}});
    // The pattern '%-reason' matches "a-excluded-reason" and "c-included-reason" but not
    // "-noreason", where the hyphen does not stand right before "reason". So "a" and "c" have a
    // snapshot reason, and "b" and "d" have none.
    db_->exec("UPDATE files SET exclusion_reason='Правило: '||id WHERE id<>'d-excluded-nothing';"
              "UPDATE job_files SET snapshot_reason='Снимок: '||file_id WHERE file_id LIKE '%-reason';"
              "UPDATE job_files SET snapshot_reason=NULL WHERE file_id NOT LIKE '%-reason';");
    std::vector<std::pair<std::string, std::optional<std::string>>> reasons;
    for (const auto& file : store_->loadQueueFiles("job:r", 0, 250).files) reasons.emplace_back(file.id, file.exclusionReason);
    // "a" shows its snapshot reason and "b" falls back to the file's. "c" is included, so its
    // snapshot reason is passed over in favour of the file's, and "d" has neither.
    EXPECT_EQ(reasons, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                           {"a-excluded-reason", "Снимок: a-excluded-reason"},
                           {"b-excluded-noreason", "Правило: b-excluded-noreason"},
                           {"c-included-reason", "Правило: c-included-reason"},
                           {"d-excluded-nothing", std::nullopt},
                       }));
}

TEST_F(SnapshotsTest, LatestPartialPathIsTheOneWithMostBytes) {
    job("job:p", "downloading", {{.id = "a"}});
    db_->exec("INSERT INTO chunks(file_id,chunk_index,offset,length,state,bytes_written,retries,partial_path,updated_at) "
              "VALUES('a',0,0,10,'queued',10,0,'/old.partial','2026-01-01 00:00:00'),"
              "('a',1,0,10,'queued',50,0,'/new.partial','2026-01-01 00:00:00'),"
              "('a',2,0,10,'queued',50,0,'/newer.partial','2026-01-01 00:00:01'),"
              "('a',3,0,10,'queued',0,0,'/empty.partial','2026-01-02 00:00:00');");
    // Two chunks have 50 bytes and the later update decides between them. The chunk with 0 bytes
    // is the newest of all and still loses, because the byte count is compared first.
    EXPECT_EQ(store_->loadLatestPartialPath("a"), "/newer.partial");
    EXPECT_EQ(store_->loadLatestPartialPath("b"), std::nullopt);
}

// Projects are filed under a year folder and the archive folder name; "open project folder"
// must find them there.
TEST_F(SnapshotsTest, ProjectFolderIsFoundWhereTheArchiveFilesIt) {
    job("job:y", "queued", {{.id = "a"}});
    // The folder name differs from the title, so the two cannot be confused, and the stored root
    // ends in a slash, which must not show up doubled in the returned path.
    db_->exec("UPDATE projects SET title='2024-05-01 Wedding',archive_folder_name='2024-05-01 Wedding Smith' "
              "WHERE id='P-job:y';"
              "UPDATE jobs SET destination_root_snapshot='" + root_ + "/' WHERE id='job:y';");
    // The job and its names are known, but no folder is on the disk yet, so there is no path to
    // open.
    EXPECT_EQ(store_->loadProjectFolderPath("job:y"), std::nullopt);
    fs::create_directories(fs::path(root_) / "2024-05-01 Wedding");  // the title alone is not the folder
    EXPECT_EQ(store_->loadProjectFolderPath("job:y"), std::nullopt);
    // The year level comes from the date at the start of the folder name, 2024.
    const fs::path folder = fs::path(root_) / "2024" / "2024-05-01 Wedding Smith";
    fs::create_directories(folder);
    EXPECT_EQ(store_->loadProjectFolderPath("job:y"), folder.string());

    // A file already on the disk shows the folder, also below a year folder.
    const fs::path elsewhere = fs::path(root_) / "2023" / "Earlier shoot";
    fs::create_directories(elsewhere / "Src");
    // The recorded path decides over the archive folder created above, which still exists. From
    // ".../2023/Earlier shoot/Src/a.mov" the result is "Earlier shoot", the level below the year
    // and not the subfolder that holds the file. The file a.mov itself is never created; its
    // folders are enough.
    db_->exec("UPDATE files SET duplicate_of_path='" + (elsewhere / "Src" / "a.mov").string() + "';");
    EXPECT_EQ(store_->loadProjectFolderPath("job:y"), elsewhere.string());
    EXPECT_EQ(store_->loadProjectFolderPath("job:missing"), std::nullopt);
}

// The three arguments are the local status, the duplicate path and the expected place. The
// duplicate path is used when the status says the file is already present and the path is known.
// Any other case here, including an empty status, gives the expected place.
TEST(QueueFileLocalPath, DuplicatePathOnlyForFilesAlreadyPresent) {
    const std::optional<std::string> dup = "/dup";
    EXPECT_EQ(queueFileLocalPath(std::string("already_present_verified"), dup, "/c"), "/dup");
    EXPECT_EQ(queueFileLocalPath(std::string("already_present_elsewhere_verified"), dup, "/c"), "/dup");
    EXPECT_EQ(queueFileLocalPath(std::string("already_present_elsewhere_verified"), std::nullopt, "/c"), "/c");
    EXPECT_EQ(queueFileLocalPath(std::string("duplicate_review"), dup, "/c"), "/c");
    EXPECT_EQ(queueFileLocalPath(std::nullopt, dup, "/c"), "/c");
}

}  // namespace
}  // namespace vandrel
