// The queue runner against the fake cloud server on a simulated solid-state volume: a job
// of small files ends verified in one step, leftover staged files are verified one at a
// time, admission (one run per track, an authorised queue), cancellation and a pause at the
// loop head, a missing disk, a run ended by a pause while its verification runs followed
// at once by the next run (each file verified exactly once), the window's limit of
// downloads at once per medium as the server saw it, the large-file threshold, two tracks
// on one volume taking turns, what a small file costs in commits, a deferral applied after
// either kind of step, and a preflight of several pages.
#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "QueueRunnerTestSupport.h"
#include "model/ArchivePaths.h"
#include "platform/FileAttributes.h"
#include "support/SqliteCommitCounter.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a small file may cost in write transactions: its download's start, its staging (with
// its checkpoint) and at most its own verified commit (files verified together share one);
// and what a run costs besides. About 2.3 per file now, so a step that begins to commit per
// chunk or per progress report, or a checkpoint no longer carried to the staging, shows.
constexpr std::int64_t kCommitsPerSmallFile = 3;
constexpr std::int64_t kCommitsPerRun = 5;


TEST_F(QueueRunnerTest, AJobOfSmallFilesEndsVerifiedInOneStep) {
    smallFileJob("job:a", 7);
    authorise();
    startCore();
    core_->runQueue(/*continuous=*/false, MediaTrack::video);
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE verification_state='verified';"), 7);
    EXPECT_EQ(verifiedRows(), 7);  // one verified row per file
    EXPECT_EQ(count("SELECT count(*) FROM pending_verifications WHERE state='pending';"), 0);
    EXPECT_EQ(server_.requestCount("files/download"), 7u);
    EXPECT_TRUE(core_->isLocallyPreflighted("job:a"));
    EXPECT_TRUE(core_->transferInProgress().empty());
    EXPECT_EQ(core_->projectPreflight(), std::nullopt);
    for (const auto& r : rows("SELECT display_path,local_relative_path FROM files;")) {
        const fs::path final = expectedArchiveFileURL(identity_.destinationPath, "job:a", "shared", *r[1]);
        EXPECT_EQ(readFile(final), server_.fileContent(*r[0])) << *r[0];
    }
}

TEST_F(QueueRunnerTest, LeftoverStagedFilesAreVerifiedOneAtATime) {
    smallFileJob("job:s", 3);
    authorise();
    startCore();
    // Three files staged by an earlier run, never verified.
    TransferControl& control = core_->transferControl(MediaTrack::video);
    for (int i = 0; i < 3; ++i) {
        const auto next = store_->nextPendingTransfer(MediaTrack::video);
        ASSERT_TRUE(next);
        ASSERT_TRUE(core_->transferWithCheckpoints(*next, control, 1));
    }
    ASSERT_EQ(count("SELECT count(*) FROM pending_verifications WHERE state='pending';"), 3);
    const auto staged = rows("SELECT file_id FROM pending_verifications ORDER BY staged_at,file_id;");
    server_.clearLog();

    core_->runQueue(/*continuous=*/false, MediaTrack::video);
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
    EXPECT_EQ(rows("SELECT file_id FROM job_history WHERE event='verified' ORDER BY id;"), staged);
    EXPECT_EQ(count("SELECT count(*) FROM pending_verifications WHERE state='pending';"), 0);
}

TEST_F(QueueRunnerTest, ASecondRunOfATrackIsRefusedAndAnUnauthorisedQueueIsLocked) {
    smallFileJob("job:r", 1);
    startCore();
    try {
        core_->runQueue(false, MediaTrack::video);
        ADD_FAILURE() << "the queue was not authorised";
    } catch (const SafetyGateError& error) {
        EXPECT_EQ(error.kind(), SafetyGateError::Kind::massQueueLocked);
    }
    EXPECT_FALSE(core_->managerQueueAuthorized());
    EXPECT_TRUE(core_->transferInProgress().empty());

    authorise();
    ASSERT_TRUE(core_->claimTransfer(MediaTrack::video));  // a run of the track is active
    try {
        core_->runQueue(false, MediaTrack::video);
        ADD_FAILURE() << "the track already runs";
    } catch (const SafetyGateError& error) {
        EXPECT_EQ(error.kind(), SafetyGateError::Kind::transferAlreadyRunning);
    }
    EXPECT_EQ(core_->transferInProgress(), std::set<MediaTrack>{MediaTrack::video});
    core_->runQueue(false, MediaTrack::photo);  // the other track: nothing queued, ends
    EXPECT_EQ(core_->transferInProgress(), std::set<MediaTrack>{MediaTrack::video});
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
}

TEST_F(QueueRunnerTest, ACancelledOrPausedRunEndsAtTheLoopHead) {
    smallFileJob("job:c", 2);
    authorise();
    startCore();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(core_->runQueue(true, MediaTrack::video, CancelToken(stop.get_token())), CancelledError);
    EXPECT_TRUE(core_->transferInProgress().empty());

    core_->setTrackPaused(true, MediaTrack::video);
    core_->runQueue(true, MediaTrack::video);  // ends normally, nothing fetched
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
    EXPECT_TRUE(core_->transferInProgress().empty());
}

TEST_F(QueueRunnerTest, AMissingDiskHoldsItsJobAndTheRunGoesOn) {
    smallFileJob("job:m", 2);
    authorise();
    startCore();
    core_->markLocallyPreflighted("job:m");
    volumes_.unplug("VOL-R");
    core_->runQueue(/*continuous=*/true, MediaTrack::video);
    EXPECT_EQ(value("SELECT state FROM jobs;"), "waiting_for_new_disk");
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
    EXPECT_TRUE(core_->transferInProgress().empty());
}

// A run ended by a pause leaves its verification running; the next run of the track awaits
// it before loading the pending verifications, so no file is verified twice.
TEST_F(QueueRunnerTest, ARunAfterAPausedOneNeverVerifiesAFileTwice) {
    smallFileJob("job:d", 4);
    authorise();
    startCore();
    TransferControl& control = core_->transferControl(MediaTrack::video);
    for (int i = 0; i < 4; ++i) {
        const auto next = store_->nextPendingTransfer(MediaTrack::video);
        ASSERT_TRUE(next);
        ASSERT_TRUE(core_->transferWithCheckpoints(*next, control, 1));
    }
    for (int round = 0; round < 4; ++round) {
        // Paused at once: the run starts the first verification and ends at its loop head.
        control.requestPause();
        core_->runQueue(true, MediaTrack::video);
        control.resume();
    }
    core_->runQueue(false, MediaTrack::video);
    EXPECT_EQ(verifiedRows(), 4);
    EXPECT_EQ(count("SELECT count(DISTINCT file_id) FROM job_history WHERE event='verified';"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM pending_verifications WHERE state='pending';"), 0);
}

// The network coming back resumes an armed track through the engine's own requeue and
// queue runner, in continuous mode, until its queue is verified.
TEST_F(QueueRunnerTest, TheNetworkComingBackRunsAnArmedTrackToTheEnd) {
    smallFileJob("job:n", 5);
    authorise();
    monitor_ = std::make_shared<FakeNetworkPathMonitor>(platform::NetworkPathStatus::unsatisfied);
    startCore();
    core_->setTrackAutoResume(true, MediaTrack::video);
    core_->setContinuousQueue(true, MediaTrack::video);
    EXPECT_EQ(server_.requestCount("files/download"), 0u);

    monitor_->report(platform::NetworkPathStatus::satisfied);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (count("SELECT count(*) FROM files WHERE verification_state='verified';") < 5 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE verification_state='verified';"), 5);
    core_.reset();  // joins the engine's tasks
    EXPECT_EQ(verifiedRows(), 5);
    EXPECT_EQ(value("SELECT state FROM jobs;"), "verified");
}

// The fake server holds the downloads until the medium's limit of them has arrived, so
// the window is full before any download ends whatever the machine's speed; each then
// drips for about half a second. The server's log shows how many ran at once.
struct WindowCase {
    const char* medium;  // what the disk tells
    std::size_t limit;   // downloads at once
};
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.medium; }

class QueueRunnerWindowTest : public QueueRunnerTest, public testing::WithParamInterface<WindowCase> {
protected:
    void SetUp() override {
        medium_ = GetParam().medium;
        QueueRunnerTest::SetUp();
    }
};

TEST_P(QueueRunnerWindowTest, TheMediumsLimitOfDownloadsRunsAtOnceAndNoMore) {
    smallFileJob("job:w", 12);
    authorise();
    startCore();
    core_->markLocallyPreflighted("job:w");
    server_.injectFault("files/download", FakeCloudServer::Fault::slowDrip(6000), 12);
    server_.holdUntilConcurrent("files/download", GetParam().limit, 120s);
    core_->runQueue(/*continuous=*/false, MediaTrack::video);
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE verification_state='verified';"), 12);
    EXPECT_EQ(server_.requestCount("files/download"), 12u);
    EXPECT_EQ(server_.peakConcurrent("files/download"), GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(Media, QueueRunnerWindowTest,
                         testing::Values(WindowCase{"Solid State", 4}, WindowCase{"Rotational", 2}),
                         [](const auto& info) { return info.param.limit == 4 ? "SolidState" : "Rotational"; });

// A file of 256 MiB goes with the small files of its job in one batch; one byte more and it
// is a step of its own, after which a run that is not continuous ends.
class QueueRunnerThresholdTest : public QueueRunnerTest, public testing::WithParamInterface<std::int64_t> {};

TEST_P(QueueRunnerThresholdTest, TheLargeFileThresholdDecidesTheStep) {
    const std::int64_t size = GetParam();
    server_.addGeneratedFile("/job:t/big.mov", size, 7);
    server_.addFile("/job:t/small.mov", std::string(3000, 's'));
    queueJob("job:t", {{"/job:t/big.mov", size}, {"/job:t/small.mov", 3000}});
    authorise();
    startCore();
    core_->markLocallyPreflighted("job:t");
    core_->runQueue(/*continuous=*/false, MediaTrack::video);
    const Rows batched = {row({"/job:t/big.mov"}), row({"/job:t/small.mov"})};
    const Rows alone = {row({"/job:t/big.mov"})};
    EXPECT_EQ(rows("SELECT display_path FROM files WHERE verification_state='verified' ORDER BY display_path;"),
              size <= VandrelCore::kLargeFileThreshold ? batched : alone);
    EXPECT_EQ(fs::file_size(expectedArchiveFileURL(identity_.destinationPath, "job:t", "shared", "job:t/big.mov")),
              static_cast<std::uintmax_t>(size));
}

INSTANTIATE_TEST_SUITE_P(Sizes, QueueRunnerThresholdTest,
                         testing::Values(std::int64_t{268435456}, std::int64_t{268435457}));

// A skip the manager asked for while the job downloaded is applied after the step: the job
// is skipped with the files it still has and the run ends (it is not continuous). Once
// after a large file's step (its copy lies on the disk and the index knows its hash, so
// nothing downloads), once after a batch of small files (the large file behind them is
// never fetched).
struct DeferralCase {
    const char* name;
    bool largeFirst;
    Rows verified;
    std::size_t downloads;
};
void PrintTo(const DeferralCase& c, std::ostream* out) { *out << c.name; }

class QueueRunnerDeferralTest : public QueueRunnerTest, public testing::WithParamInterface<DeferralCase> {};

TEST_P(QueueRunnerDeferralTest, APendingDeferralIsAppliedAfterTheStep) {
    const DeferralCase& c = GetParam();
    const std::int64_t large = VandrelCore::kLargeFileThreshold + 1;
    server_.addGeneratedFile("/job:d/big.mov", large, 9);
    server_.addFile("/job:d/a.mov", std::string(3000, 'a'));
    server_.addFile("/job:d/b.mov", std::string(3100, 'b'));
    if (c.largeFirst) {
        queueJob("job:d", {{"/job:d/big.mov", large}, {"/job:d/a.mov", 3000}});
        const fs::path copy = expectedArchiveFileURL(identity_.destinationPath, "job:d", "shared", "job:d/big.mov");
        fs::create_directories(copy.parent_path());
        std::ofstream(copy, std::ios::binary).flush();
        fs::resize_file(copy, static_cast<std::uintmax_t>(large));
        seedArchiveFile(*db_, "VOL-R", (media_ / "VOL-R").string(), fs::relative(copy, media_ / "VOL-R").string(),
                        large, platform::FileAttributeReader::system().attributesOfItem(copy).modificationTime,
                        server_.fileContentHash("/job:d/big.mov"), true);
        db_->exec("UPDATE local_archive_files SET hash_size=size,hash_modification_time=modification_time;");
    } else {
        queueJob("job:d", {{"/job:d/a.mov", 3000}, {"/job:d/b.mov", 3100}, {"/job:d/big.mov", large}});
    }
    authorise();
    startCore();
    core_->markLocallyPreflighted("job:d");
    deferAtCheckpoint("job:d");
    core_->runQueue(/*continuous=*/false, MediaTrack::video);
    EXPECT_EQ(rows("SELECT display_path FROM files WHERE verification_state='verified' ORDER BY display_path;"),
              c.verified);
    EXPECT_EQ(server_.requestCount("files/download"), c.downloads);
    EXPECT_EQ(rows("SELECT state,recovery_decision FROM jobs;"),
              (Rows{row({"skipped_for_now", "project_deferred_at_durable_checkpoint"})}));
    EXPECT_EQ(count("SELECT count(*) FROM app_settings WHERE key='pending_project_deferral';"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, QueueRunnerDeferralTest,
    testing::Values(DeferralCase{"Checkpointed", true, {row({"/job:d/big.mov"})}, 0},
                    DeferralCase{"Staged", false, {row({"/job:d/a.mov"}), row({"/job:d/b.mov"})}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A job of 205 files that all lie on the disk already: the preflight reads them in pages of
// 100 (the third one short), matches every one and records the counts of all the pages.
TEST_F(QueueRunnerTest, ThePreflightReadsEveryPageOfAJobAndCountsThemAll) {
    constexpr int kFiles = 205;
    smallFileJob("job:p", kFiles);
    std::int64_t bytes = 0;
    for (const auto& r : rows("SELECT display_path,local_relative_path,size FROM files;")) {
        const fs::path copy = expectedArchiveFileURL(identity_.destinationPath, "job:p", "shared", *r[1]);
        writeFile(copy, server_.fileContent(*r[0]));
        seedArchiveFile(*db_, "VOL-R", (media_ / "VOL-R").string(), fs::relative(copy, media_ / "VOL-R").string(),
                        std::stoll(*r[2]), platform::FileAttributeReader::system().attributesOfItem(copy).modificationTime,
                        std::nullopt, true);
        bytes += std::stoll(*r[2]);
    }
    authorise();
    startCore();
    core_->runQueue(/*continuous=*/false, MediaTrack::video);
    EXPECT_EQ(rows("SELECT json_extract(details_json,'$.examinedFiles'),json_extract(details_json,'$.matchedFiles'),"
                   "json_extract(details_json,'$.matchedBytes') FROM audit_log "
                   "WHERE event_type='project_local_archive_preflight_completed';"),
              (Rows{row({"205", "205", std::to_string(bytes).c_str()})}));
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE verification_state='verified';"), kFiles);
    EXPECT_EQ(server_.requestCount("files/download"), 0u);
    EXPECT_EQ(value("SELECT state FROM jobs;"), "verified");
}

// The photo and the video folder on one volume: both tracks run at once in continuous mode
// and the worker gate lets one of them write at a time, in turns.
TEST_F(QueueRunnerTest, TwoTracksOnOneVolumeTakeTurns) {
    for (const MediaTrack track : {MediaTrack::video, MediaTrack::photo}) {
        const std::string name(rawValue(track));
        smallFileJob("job:" + name + "1", 3, track, 1);
        smallFileJob("job:" + name + "2", 3, track, 2);
    }
    authorise();
    startCore();
    for (const MediaTrack track : {MediaTrack::video, MediaTrack::photo}) core_->setContinuousQueue(true, track);
    server_.injectFault("files/download", FakeCloudServer::Fault::slowDrip(6000), 12);
    auto photo = std::async(std::launch::async, [&] { core_->runQueue(true, MediaTrack::photo); });
    core_->runQueue(true, MediaTrack::video);
    photo.get();
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE verification_state='verified';"), 12);
    EXPECT_EQ(verifiedRows(), 12);

    // Each download by its track, in the order they started.
    std::map<std::string, std::string> trackOfFile;  // "\"<file id>\"" as the request names it
    for (const auto& r : rows("SELECT id,media_track FROM files;")) trackOfFile["\"" + *r[0] + "\""] = *r[1];
    struct Download {
        std::string track;
        std::chrono::steady_clock::time_point start, end;
    };
    std::vector<Download> downloads;
    for (const auto& request : server_.requestsFor("files/download")) {
        const std::string argument = request.header("dropbox-api-arg").value_or("");
        for (const auto& [file, track] : trackOfFile) {
            if (argument.find(file) != std::string::npos)
                downloads.push_back({track, request.startedAt, request.endedAt.value_or(request.startedAt)});
        }
    }
    ASSERT_EQ(downloads.size(), 12u);
    std::sort(downloads.begin(), downloads.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    int turns = 0;
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        if (i > 0 && downloads[i].track != downloads[i - 1].track) ++turns;
        for (std::size_t j = 0; j < i; ++j) {
            if (downloads[j].track != downloads[i].track) {
                EXPECT_LE(downloads[j].end, downloads[i].start) << "the tracks wrote at once";
            }
        }
    }
    EXPECT_GE(turns, 2);  // photo, video, photo... rather than one track after the other
}

// The write transactions a small file costs in a batch, from its download to its verified
// row.
TEST_F(QueueRunnerTest, ASmallFileCostsAFewCommits) {
    SqliteCommitCounter::install();  // before the engine opens its store
    smallFileJob("job:k", 10);
    authorise();
    startCore();
    core_->markLocallyPreflighted("job:k");
    const std::int64_t before = SqliteCommitCounter::commits();
    core_->runQueue(/*continuous=*/false, MediaTrack::video);
    const std::int64_t commits = SqliteCommitCounter::commits() - before;
    ASSERT_EQ(verifiedRows(), 10);
    RecordProperty("commits", static_cast<int>(commits));
    EXPECT_LE(commits, 10 * kCommitsPerSmallFile + kCommitsPerRun) << commits << " commits for 10 files";
}

// What one small file's run leaves in the database, row for row and in the order of its
// history (timestamps aside): the rows its download, staging and verification write, however
// many transactions carry them.
TEST_F(QueueRunnerTest, ASmallFileLeavesTheSameRows) {
    smallFileJob("job:g", 1);
    authorise();
    startCore();
    core_->markLocallyPreflighted("job:g");
    const std::string file = server_.fileID("/job:g/IMG_1000.MOV");
    const std::string hash = server_.fileContentHash("/job:g/IMG_1000.MOV");
    const std::string rev = server_.fileRev("/job:g/IMG_1000.MOV");
    core_->runQueue(/*continuous=*/false, MediaTrack::video);

    const char* f = file.c_str();
    // The probe of the file's made-up bytes fails: the file is verified as unplayable.
    EXPECT_EQ(rows("SELECT job_id,file_id,event,bytes,retries,CASE WHEN event='source_unplayable' "
                   "THEN substr(reason,1,49) ELSE reason END FROM job_history WHERE file_id IS NOT NULL ORDER BY id;"),
              (Rows{row({"job:g", f, "started", "0", "0", "NULL"}),
                    row({"native-transfer", f, "chunk_completed", "2019", "NULL", "streaming_pipeline"}),
                    row({"native-transfer", f, "download_staged_for_verification", "2019", "NULL", "bounded_pipeline"}),
                    row({"job:g", f, "download_staged_for_verification", "2019", "0",
                         "size complete; Dropbox content_hash pending"}),
                    row({"native-transfer", f, "disk_hash_verified", "2019", "NULL", "post_download_disk_hash"}),
                    row({"native-transfer", f, "source_unplayable", "2019", "NULL",
                         "Dropbox content_hash совпал; видео не открывается"}),
                    row({"job:g", f, "verified", "2019", "0", "post-download Dropbox content_hash"})}));
    EXPECT_EQ(rows("SELECT file_id,chunk_index,\"offset\",length,state,bytes_written,retries,retry_after,etag,"
                   "partial_path LIKE '%/RAW VIDEO/job_g/shared/IMG_1000.MOV.partial',source_rev,source_hash,"
                   "expected_size FROM chunks ORDER BY chunk_index;"),
              (Rows{row({f, "0", "2019", "2019", "queued", "2019", "0", "NULL", "NULL", "1", rev.c_str(),
                         hash.c_str(), "2019"}),
                    row({f, "1", "2019", "0", "verifying", "2019", "0", "NULL", "NULL", "1", rev.c_str(),
                         hash.c_str(), "2019"})}));
    EXPECT_EQ(rows("SELECT verification_state,verified_rev,local_size,local_hash,local_status,duplicate_of_path,"
                   "exclusion_reason FROM files;"),
              (Rows{row({"verified", rev.c_str(), "2019", hash.c_str(), "downloaded_and_verified", "NULL", "NULL"})}));
    EXPECT_EQ(rows("SELECT state,current_file_id,current_chunk,completed_at IS NOT NULL FROM jobs;"),
              (Rows{row({"verified", "NULL", "NULL", "1"})}));
    EXPECT_EQ(count("SELECT count(*) FROM pending_verifications;"), 0);
    EXPECT_EQ(rows("SELECT event_type,entity_id,details_json FROM audit_log WHERE entity_type='file' ORDER BY id;"),
              (Rows{row({"existing_local_file_verified", f,
                         "{\"reason\":\"downloaded_and_verified_postfactum\",\"size\":2019,\"hashVerified\":1,"
                         "\"cloudMutation\":0}"})}));
    EXPECT_EQ(rows("SELECT volume_uuid,relative_path,top_level_folder,file_name,size,content_hash,hash_size,present,"
                   "last_scan_id FROM local_archive_files;"),
              (Rows{row({"VOL-R", "job_g/shared/IMG_1000.MOV", "job_g", "IMG_1000.MOV", "2019", hash.c_str(), "2019",
                         "1", "app-verified:VOL-R"})}));
    EXPECT_EQ(rows("SELECT job_id,selected_files,verified_files,verified_bytes FROM archived_project_locations;"),
              (Rows{row({"job:g", "1", "1", "2019"})}));
    EXPECT_EQ(rows("SELECT durable_bytes,inflight_bytes,pipeline_phase,last_error FROM transfer_telemetry;"),
              (Rows{row({"2019", "0", "verified", "NULL"})}));
}

// Small files verified as one group: each file leaves the rows one file verified alone
// leaves (history, chunks, file, audit, index, telemetry), the group's verified rows cost
// one commit, and a file whose bytes differ from the cloud's takes its own failure path
// (its partial emptied, downloaded again) while the others commit.
TEST_F(QueueRunnerTest, FilesVerifiedInOneGroupLeaveTheSameRows) {
    struct Case {
        const char* name;
        std::string job;                       // a job of three files, one after the other
        std::optional<std::size_t> corrupted;  // the file whose staged bytes are changed
    };
    SqliteCommitCounter::install();  // before the engine opens its store
    authorise();
    startCore();
    long long position = 0;
    for (const Case& c : {Case{"three good files", "job:g", std::nullopt},
                          Case{"the second file's bytes differ", "job:h", 1}}) {
        SCOPED_TRACE(c.name);
        smallFileJob(c.job, 3, MediaTrack::video, ++position);
        core_->markLocallyPreflighted(c.job);
        const std::string folder = c.job.substr(0, 3) + "_" + c.job.substr(4);  // as the archive names it
        const char* job = c.job.c_str();
        TransferControl& control = core_->transferControl(MediaTrack::video);
        std::vector<StagedTransfer> staged;
        for (int i = 0; i < 3; ++i) {
            const auto next = store_->nextPendingTransfer(MediaTrack::video);
            ASSERT_TRUE(next);
            const auto file = core_->transferWithCheckpoints(*next, control, 1);
            ASSERT_TRUE(file);
            staged.push_back(*file);
        }
        if (c.corrupted) {
            std::fstream partial(staged[*c.corrupted].partialURL, std::ios::in | std::ios::out | std::ios::binary);
            partial.seekp(100);
            partial.put('#');
        }

        std::size_t given = 0;
        const std::int64_t before = SqliteCommitCounter::commits();
        const std::vector<DeferredVerificationOutcome> outcomes =
            core_->verifyAndCommitStagedGroup([&]() -> std::optional<StagedTransfer> {
                if (given == staged.size()) return std::nullopt;
                return staged[given++];
            });
        ASSERT_EQ(outcomes.size(), 3u);
        // The verified rows in one commit; a failed file's rows in one of their own.
        EXPECT_EQ(SqliteCommitCounter::commits() - before, c.corrupted ? 2 : 1);

        std::int64_t verifiedBytes = 0;
        for (std::size_t i = 0; i < staged.size(); ++i) {
            const RemoteFileIdentity& remote = staged[i].transfer.file;
            const std::string size = std::to_string(remote.size);
            const char* f = remote.id.c_str();
            const char* s = size.c_str();
            const Rows staging{row({job, f, "started", "0", "0", "NULL"}),
                               row({"native-transfer", f, "chunk_completed", s, "NULL", "streaming_pipeline"}),
                               row({"native-transfer", f, "download_staged_for_verification", s, "NULL",
                                    "bounded_pipeline"}),
                               row({job, f, "download_staged_for_verification", s, "0",
                                    "size complete; Dropbox content_hash pending"})};
            const std::string history = "SELECT job_id,file_id,event,bytes,retries,CASE WHEN event='source_unplayable' "
                                        "THEN substr(reason,1,49) ELSE reason END FROM job_history WHERE file_id='" +
                                        remote.id + "' ORDER BY id;";
            if (c.corrupted == i) {
                EXPECT_EQ(outcomes[i].kind(), DeferredVerificationOutcome::Kind::retryRequired);
                EXPECT_EQ(fs::file_size(staged[i].partialURL), 0u);
                EXPECT_FALSE(fs::exists(staged[i].finalURL));
                EXPECT_EQ(value("SELECT verification_state FROM files WHERE id='" + remote.id + "';"), "needs_download");
                const Rows rowsOfFile = rows(history);
                ASSERT_EQ(rowsOfFile.size(), staging.size() + 1);
                EXPECT_EQ(Rows(rowsOfFile.begin(), rowsOfFile.begin() + 4), staging);
                EXPECT_EQ(rowsOfFile.back()[2], "post_download_verification_retry_scheduled");
                continue;
            }
            verifiedBytes += remote.size;
            EXPECT_EQ(outcomes[i], DeferredVerificationOutcome::verified(staged[i].finalURL));
            Rows expected = staging;
            expected.push_back(row({"native-transfer", f, "disk_hash_verified", s, "NULL", "post_download_disk_hash"}));
            expected.push_back(row({"native-transfer", f, "source_unplayable", s, "NULL",
                                    "Dropbox content_hash совпал; видео не открывается"}));
            expected.push_back(row({job, f, "verified", s, "0", "post-download Dropbox content_hash"}));
            EXPECT_EQ(rows(history), expected);
            EXPECT_EQ(rows("SELECT chunk_index,\"offset\",length,state,bytes_written,retries,source_rev,expected_size "
                           "FROM chunks WHERE file_id='" + remote.id + "' ORDER BY chunk_index;"),
                      (Rows{row({"0", s, s, "queued", s, "0", remote.rev.c_str(), s}),
                            row({"1", s, "0", "verifying", s, "0", remote.rev.c_str(), s})}));
            EXPECT_EQ(rows("SELECT verification_state,verified_rev,local_size,local_hash,local_status FROM files "
                           "WHERE id='" + remote.id + "';"),
                      (Rows{row({"verified", remote.rev.c_str(), s, remote.contentHash.c_str(),
                                 "downloaded_and_verified"})}));
            EXPECT_EQ(rows("SELECT event_type,details_json FROM audit_log WHERE entity_id='" + remote.id + "';"),
                      (Rows{row({"existing_local_file_verified",
                                 ("{\"reason\":\"downloaded_and_verified_postfactum\",\"size\":" + size +
                                  ",\"hashVerified\":1,\"cloudMutation\":0}")
                                     .c_str()})}));
            EXPECT_EQ(rows("SELECT size,content_hash,present FROM local_archive_files WHERE relative_path='" + folder + "/shared/" +
                           staged[i].finalURL.filename().string() + "';"),
                      (Rows{row({s, remote.contentHash.c_str(), "1"})}));
            EXPECT_EQ(rows("SELECT durable_bytes,inflight_bytes,pipeline_phase,last_error FROM transfer_telemetry "
                           "WHERE file_id='" + remote.id + "';"),
                      (Rows{row({s, "0", "verified", "NULL"})}));
        }
        if (!c.corrupted) {
            EXPECT_EQ(rows("SELECT state,current_file_id,current_chunk,completed_at IS NOT NULL FROM jobs WHERE id='" +
                           c.job + "';"),
                      (Rows{row({"verified", "NULL", "NULL", "1"})}));
            EXPECT_EQ(rows("SELECT job_id,selected_files,verified_files,verified_bytes FROM archived_project_locations;"),
                      (Rows{row({job, "3", "3", std::to_string(verifiedBytes).c_str()})}));
            EXPECT_EQ(count("SELECT count(*) FROM pending_verifications;"), 0);
        }
    }
}

}  // namespace
}  // namespace vandrel::test
