// The engine's work lists: next transfer, batches, pages, counts, failed-job candidates,
// the acceptance lookup and staged verifications.
#include <string>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"

namespace vandrel::test {
namespace {

// Seeds a database with projects, jobs, files and scans, then checks which transfers the store
// hands out and in what order. Each test writes rows through a raw SQL connection and reads them
// back through the store, so both handles must point at the same database file. The seeds run
// first and the store is queried after them; several tests then change rows between two queries to
// show that the next answer follows the stored state. Expected ids are compared in order, since
// the order is part of what is checked.
constexpr std::int64_t kMiB = 1024 * 1024;
// Passed as the per-file size bound of a batch. A file of exactly this size still fits, one byte
// more does not.
constexpr std::int64_t kBatchFileLimit = 256 * kMiB;

// The seeded files carry the cloud id "id:" + their row id.
std::string rowID(const PendingTransfer& transfer) { return transfer.file.id.substr(3); }

// Gives each test an open store plus a raw connection to the same file, with one destination per
// media track already seeded. Tests on other volumes add their own rows.
class WorkListsTest : public StoreTest {
protected:
    void SetUp() override {
        // The store is opened before the raw connection seeds anything. SetUp creates no tables
        // itself, so they have to exist by the time the two destination rows are written.
        store = openStore();
        db = std::make_unique<RawConnection>(databaseFile());
        seedDestinationRow(*db, "destination:video", "VOL-V", "/media/u/VOL-V/v");
        seedDestinationRow(*db, "destination:photo", "VOL-P", "/media/u/VOL-P/p");
    }

    // Seeds a queue job with its files. The id and project arguments overwrite whatever the seed
    // holds, so callers set just the remaining fields there. The order of the files is their queue
    // order, counted from 1.
    void job(const std::string& id, const std::string& project, std::vector<SeedFile> files, JobSeed seed = {}) {
        seed.id = id;
        seed.projectID = project;
        // A photo job must point at the photo destination, so this replaces any destination the
        // caller put in the seed. For other tracks the seed's own destination stays.
        if (seed.mediaTrack == "photo") seed.destinationID = "destination:photo";
        seedQueueJob(*db, seed, files);
    }

    // Turns the next transfer into one comparable string, for example "job:a/a1" for cloud id
    // "id:a1" in job:a, or "none" when nothing is eligible. Without a track the store may answer
    // from either one.
    std::string nextFile(std::optional<MediaTrack> track = std::nullopt) {
        const auto next = store->nextPendingTransfer(track);
        return next ? next->jobID + "/" + rowID(*next) : "none";
    }

    // Members are destroyed in reverse order, so the raw connection closes before the store does.
    std::unique_ptr<SQLiteStore> store;
    std::unique_ptr<RawConnection> db;
};

// Keeps the order of the transfers, so comparing the result checks the sequence as well as the
// membership.
std::vector<std::string> fileIDs(const std::vector<PendingTransfer>& transfers) {
    std::vector<std::string> ids;
    for (const auto& t : transfers) ids.push_back(rowID(t));
    return ids;
}

// The first half gives the job snapshots that differ from its destinations row, so each expected
// value shows which source answered. The second half clears them and asks again for the same file,
// which is still pending because a query alone does not use it up.
TEST_F(WorkListsTest, PendingTransferCarriesTheJobsDestinationSnapshotAndTheFilesIdentity) {
    seedProject(*db, {.id = "p1", .title = "Wedding", .archiveFolderName = "2026-05-01 Wedding"});
    job("job:p1", "p1", {{.id = "f1", .size = 4096}},
        {.volumeSnapshot = "SNAP-VOL", .rootSnapshot = "/media/u/SNAP-VOL/root", .profileID = "destination:video"});
    // The blob X'0102' comes back as Bytes{1, 2}, and the reserve of 77 as the last field of the
    // destination.
    db->exec("UPDATE jobs SET destination_mount_snapshot='/media/u/SNAP-VOL',"
             "destination_security_bookmark_snapshot=X'0102',destination_filesystem_snapshot='exfat',"
             "destination_safety_reserve_snapshot=77;");
    // The source's root kind is expected as the source label, its namespace as part of the file's
    // identity.
    db->exec("UPDATE sources SET namespace_id='ns-9',root_kind='team' WHERE project_id='p1';");
    // The override's relative path replaces the file's own one. Once the row is deleted below, the
    // same file reports "/p1/f1" again.
    db->exec("INSERT INTO local_path_overrides(file_id,relative_path,expected_path,actual_path,reason,created_at,"
             "updated_at) VALUES('f1','Fixed/f1.mov','/e','/a','r',datetime('now'),datetime('now'));");

    const auto next = store->nextPendingTransfer(MediaTrack::video);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->jobID, "job:p1");
    EXPECT_EQ(next->projectID, "p1");
    // A non-empty archive folder name wins over the project title "Wedding".
    EXPECT_EQ(next->projectName, "2026-05-01 Wedding");
    EXPECT_EQ(next->sourceLabel, "team");
    EXPECT_EQ(next->file, (RemoteFileIdentity{"id:f1", "rev1", 4096, std::string(64, 'a'), "/p1/f1", "ns-9"}));
    EXPECT_EQ(next->relativePath, "Fixed/f1.mov");
    EXPECT_EQ(next->destination, (DestinationIdentity{"SNAP-VOL", "/media/u/SNAP-VOL", "/media/u/SNAP-VOL/root",
                                                      Bytes{1, 2}, "exfat", 77}));
    EXPECT_EQ(next->mediaTrack, MediaTrack::video);
    EXPECT_EQ(next->destinationProfileID, "destination:video");

    // Without snapshots the job's destinations row answers; an empty folder name counts as none.
    db->exec("UPDATE jobs SET destination_volume_uuid_snapshot=NULL,destination_mount_snapshot=NULL,"
             "destination_root_snapshot=NULL,destination_security_bookmark_snapshot=NULL,"
             "destination_filesystem_snapshot=NULL,destination_safety_reserve_snapshot=NULL,"
             "destination_profile_id=NULL;");
    db->exec("UPDATE projects SET archive_folder_name='';");
    db->exec("UPDATE sources SET namespace_id=NULL;");
    db->exec("DELETE FROM local_path_overrides;");
    const auto plain = store->nextPendingTransfer(std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->projectName, "Wedding");
    EXPECT_EQ(plain->file.namespaceID, std::nullopt);
    EXPECT_EQ(plain->relativePath, "/p1/f1");
    // These values belong to the destination:video row from SetUp. VOL-V instead of SNAP-VOL
    // proves that the fallback was taken.
    EXPECT_EQ(plain->destination,
              (DestinationIdentity{"VOL-V", "/media/u/VOL-V", "/media/u/VOL-V/v", Bytes{}, "ext4", 0}));
    // The job's profile id is NULL by now, so the id of its destination is reported in its place.
    EXPECT_EQ(plain->destinationProfileID, "destination:video");
}

// Order is by higher priority first, then smaller queue position, then job id. A job's files run
// out before the next job starts: c1, then a1 and a2, then b1 and b2.
TEST_F(WorkListsTest, JobsAreFinishedOneAtATimeInQueueOrder) {
    // Same priority and position: the smaller job id goes first, all of its files.
    job("job:b", "b", {{.id = "b1"}, {.id = "b2"}}, {.queuePosition = 1});
    job("job:a", "a", {{.id = "a1"}, {.id = "a2"}}, {.queuePosition = 1});
    // Priority 1 puts this job first although its position 5 is the largest.
    job("job:c", "c", {{.id = "c1"}}, {.queuePosition = 5, .priority = 1});
    job("job:photo:d", "d", {{.id = "d1"}}, {.mediaTrack = "photo", .queuePosition = 0});
    std::vector<std::string> handedOut;
    // One round more than there are video files, so a sixth transfer handed out by mistake would
    // show up in the list.
    for (int i = 0; i < 6; ++i) {
        const auto next = store->nextPendingTransfer(MediaTrack::video);
        if (!next) break;
        handedOut.push_back(rowID(*next));
        // Verifying the file is what moves the queue on. Without this update the same file would
        // be handed out again in each round.
        db->exec("UPDATE files SET verification_state='verified' WHERE id='" + rowID(*next) + "';");
    }
    EXPECT_EQ(handedOut, (std::vector<std::string>{"c1", "a1", "a2", "b1", "b2"}));
    EXPECT_EQ(nextFile(MediaTrack::photo), "job:photo:d/d1");
    // The five video files are verified at this point, so the photo file is the only one left for
    // a query without a track.
    EXPECT_EQ(nextFile(), "job:photo:d/d1");
}

// Each case changes one pair of jobs and names the file expected next. A verifying job holds back
// jobs of its own track that stand strictly behind it by priority, then position. At position 1 it
// therefore blocks job:b at 2 but not job:a at 1, and with priority 1 it blocks both even from
// position 9. Scans block by the job's effective volume: a snapshot of VOL-A ties job:a to that
// scan while job:b stays on VOL-V.
TEST_F(WorkListsTest, NextTransferPassesOverJobsThatMustWait) {
    struct Case {
        const char* name;
        const char* setup;  // SQL run on a fresh pair: job:a (position 1) and job:b (position 2)
        const char* expected;
    } cases[] = {
        {"both eligible", "", "job:a/a1"},
        {"a paused", "UPDATE jobs SET state='paused' WHERE id='job:a';", "job:b/b1"},
        {"a downloading is not handed out again", "UPDATE jobs SET state='downloading' WHERE id='job:a';", "job:b/b1"},
        {"a retries later", "UPDATE jobs SET state='retry_backoff',retry_after=datetime('now','+1 hour') WHERE id='job:a';",
         "job:b/b1"},
        {"a's retry time has come",
         "UPDATE jobs SET state='retry_backoff',retry_after=datetime('now','-1 second') WHERE id='job:a';", "job:a/a1"},
        {"a waits for network", "UPDATE jobs SET state='waiting_for_network' WHERE id='job:a';", "job:a/a1"},
        {"a's volume is being indexed",
         "UPDATE jobs SET destination_volume_uuid_snapshot='VOL-A' WHERE id='job:a';"
         "INSERT INTO archive_volumes(volume_uuid,display_name,mount_path,filesystem,first_seen_at,last_seen_at) "
         "VALUES('VOL-A','A','/m','ext4','x','x');"
         "INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) "
         "VALUES('s','VOL-A','/m','indexing','x');",
         "job:b/b1"},
        {"a scan of another volume does not matter",
         "INSERT INTO archive_volumes(volume_uuid,display_name,mount_path,filesystem,first_seen_at,last_seen_at) "
         "VALUES('VOL-X','X','/m','ext4','x','x');"
         "INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) "
         "VALUES('s','VOL-X','/m','reconciling','x');",
         "job:a/a1"},
        {"the video volume of both is reconciling",
         "INSERT INTO archive_volumes(volume_uuid,display_name,mount_path,filesystem,first_seen_at,last_seen_at) "
         "VALUES('VOL-V','V','/m','ext4','x','x');"
         "INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) "
         "VALUES('s','VOL-V','/m','reconciling','x');",
         "none"},
        {"a verifying job of higher priority holds both back",
         "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,updated_at,media_track) "
         "VALUES('job:v','a','destination:video',9,1,'verifying','x','video');",
         "none"},
        {"a verifying job between a and b holds only b back",
         "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,updated_at,media_track) "
         "VALUES('job:v','a','destination:video',1,0,'verifying','x','video');"
         "UPDATE jobs SET state='paused' WHERE id='job:a';",
         "none"},
        {"a verifying job at the same position holds nothing back",
         "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,updated_at,media_track) "
         "VALUES('job:v','a','destination:video',1,0,'verifying','x','video');",
         "job:a/a1"},
        {"a verifying job of the other track holds nothing back",
         "INSERT INTO jobs(id,project_id,destination_id,queue_position,priority,state,updated_at,media_track) "
         "VALUES('job:v','a','destination:video',0,5,'verifying','x','photo');",
         "job:a/a1"},
        {"files verifying, failed or excluded are never handed out",
         "UPDATE files SET verification_state='verifying' WHERE id='a1';"
         "UPDATE files SET verification_state='failed_needs_attention' WHERE id='a2';"
         "UPDATE job_files SET included=0 WHERE file_id='a3';",
         "job:b/b1"},
        {"a file that must be downloaded again is handed out",
         "UPDATE files SET verification_state='needs_download' WHERE id='a1';", "job:a/a1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows that refer to others go first: scans before volumes, job_files before jobs and
        // files, files before sources and projects. The destinations stay, because SetUp seeds
        // them once for the whole test.
        db->exec("DELETE FROM local_archive_scans; DELETE FROM archive_volumes; DELETE FROM job_files; "
                 "DELETE FROM jobs; DELETE FROM files; DELETE FROM sources; DELETE FROM projects;");
        job("job:a", "a", {{.id = "a1"}, {.id = "a2"}, {.id = "a3"}}, {.queuePosition = 1});
        job("job:b", "b", {{.id = "b1"}}, {.queuePosition = 2});
        // Runs after both jobs are seeded, since its updates need their rows to be there.
        db->exec(c.setup);
        // A failed expectation does not end the loop, so the remaining cases still run and the
        // trace names the one that failed.
        EXPECT_EQ(nextFile(MediaTrack::video), c.expected);
    }
}

// The size limit applies to each file, not to their sum: f1, f2 and f4 together are 1 + 256 + 4 =
// 261 MiB and still share a batch. The verified f3 is skipped without ending the batch, while f5,
// one byte over, ends it before f6.
TEST_F(WorkListsTest, BatchesTakeSmallFilesInOrderUpToTheLimit) {
    job("job:a", "a",
        {{.id = "f1", .size = kMiB},
         {.id = "f2", .size = kBatchFileLimit},
         {.id = "f3", .size = 3 * kMiB, .verificationState = "verified"},
         {.id = "f4", .size = 4 * kMiB},
         {.id = "f5", .size = kBatchFileLimit + 1},
         {.id = "f6", .size = kMiB}},
        {.state = "downloading"});
    using Ids = std::vector<std::string>;
    EXPECT_TRUE(store->nextPendingTransferBatch("job:a", {}, 0, kBatchFileLimit).empty());
    EXPECT_EQ(fileIDs(store->nextPendingTransferBatch("job:a", {}, 2, kBatchFileLimit)), (Ids{"f1", "f2"}));
    // The first larger file ends the batch; nothing after it is looked at.
    EXPECT_EQ(fileIDs(store->nextPendingTransferBatch("job:a", {}, 10, kBatchFileLimit)), (Ids{"f1", "f2", "f4"}));
    // The excluded ids are row ids, without the "id:" prefix of the cloud id.
    EXPECT_EQ(fileIDs(store->nextPendingTransferBatch("job:a", {"f1", "f4"}, 10, kBatchFileLimit)), (Ids{"f2"}));
    // With the small files excluded the batch is empty: f5 is still too large, and it still keeps
    // f6 out of reach.
    EXPECT_TRUE(store->nextPendingTransferBatch("job:a", {"f1", "f2", "f4"}, 10, kBatchFileLimit).empty());
    // Excluded files do not use up the count, so a batch of one still finds f2 behind f1.
    EXPECT_EQ(fileIDs(store->nextPendingTransferBatch("job:a", {"f1"}, 1, kBatchFileLimit)), (Ids{"f2"}));
    EXPECT_TRUE(store->nextPendingTransferBatch("job:other", {}, 10, kBatchFileLimit).empty());
}

// The ids run against the queue order on purpose. Sorting by id would give a, b, c instead of e,
// d, c.
TEST_F(WorkListsTest, BatchOfThreeOverFiveSmallFilesHoldsTheFirstThree) {
    job("job:a", "a", {{.id = "e"}, {.id = "d"}, {.id = "c"}, {.id = "b"}, {.id = "a"}});
    EXPECT_EQ(fileIDs(store->nextPendingTransferBatch("job:a", {}, 3, kBatchFileLimit)),
              (std::vector<std::string>{"e", "d", "c"}));
}

TEST_F(WorkListsTest, PagesFollowTheQueueOrderAndCountsCoverRemainingFiles) {
    job("job:a", "a", {{.id = "f1", .size = 10}, {.id = "f2", .size = 20, .verificationState = "verified"}});
    // 600 more files in one statement, queue orders 3...602.
    db->exec("WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i+1 FROM n WHERE i<602) "
             "INSERT INTO files(id,project_id,source_id,dropbox_id,canonical_path,display_path,rev,content_hash,size,"
             "local_relative_path,included,verification_state) "
             "SELECT printf('g%04d',i),'a','source:a','id:'||i,'/a/'||i,'/a/'||i,'r','h',1,'x',1,'discovered' FROM n;"
             "INSERT INTO job_files(job_id,file_id,included,queue_order,created_at,media_track) "
             "SELECT 'job:a',id,1,CAST(substr(id,2) AS INTEGER),datetime('now'),'video' FROM files WHERE id LIKE 'g%';");
    // f1 with 10 bytes plus 600 files of 1 byte give 601 files and 610 bytes. The verified f2
    // counts in neither number.
    EXPECT_EQ(store->countRemainingJobFiles("job:a"), (RemainingJobFiles{601, 610}));
    EXPECT_EQ(store->countRemainingJobFiles("job:none"), (RemainingJobFiles{0, 0}));

    // No queue order means start at the beginning. A limit of 0 is raised to 1, so a page still
    // returns a file.
    const auto first = store->loadPendingTransfersAfter("job:a", std::nullopt, 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].queueOrder, 1);
    EXPECT_EQ(first[0].transfer.file.id, "id:f1");
    // The limit of 1000 is cut to 500. The page starts strictly after the given queue order, so
    // passing the last one seen repeats no file and skips none.
    const auto big = store->loadPendingTransfersAfter("job:a", first[0].queueOrder, 1000);
    ASSERT_EQ(big.size(), 500u);
    EXPECT_EQ(big.front().queueOrder, 3);  // the verified file 2 is not remaining
    EXPECT_EQ(big.back().queueOrder, 502);
    // Queue orders 503 to 602 are exactly 100 files, so the query after this one finds an empty
    // page.
    const auto rest = store->loadPendingTransfersAfter("job:a", big.back().queueOrder, 100);
    ASSERT_EQ(rest.size(), 100u);
    EXPECT_EQ(rest.back().queueOrder, 602);
    EXPECT_TRUE(store->loadPendingTransfersAfter("job:a", 602, 100).empty());
}

// A candidate needs a failed job whose current file is unverified and matches the size of a file
// present on the job's volume. The jobs that miss one of these mostly sit at position 0, so a
// wrong match would take the front place checked below.
TEST_F(WorkListsTest, FailedJobsAreCandidatesWhenAFileOfTheSizeIsIndexedOnTheirVolume) {
    seedVolume(*db, "VOL-V", std::nullopt);
    seedArchiveFile(*db, "VOL-V", "/media/u/VOL-V/v", "a/clip.mov", 700);
    // Indexed but no longer present, so job:absent with the same size of 800 must not match it.
    seedArchiveFile(*db, "VOL-V", "/media/u/VOL-V/v", "a/gone.mov", 800, 1000.0, std::nullopt, /*present=*/false);
    for (int i = 0; i < 25; ++i) {
        const std::string id = std::to_string(100 + i);
        // Positions fall as ids rise: job:100 gets position 100 and job:124 gets 76, which makes
        // the last one seeded the first candidate.
        job("job:" + id, id, {{.id = "f" + id, .size = 700}},
            {.state = "failed_needs_attention", .queuePosition = 100 - i, .currentFileID = "f" + id});
    }
    job("job:wrong-size", "ws", {{.id = "fws", .size = 701}},
        {.state = "failed_needs_attention", .queuePosition = 0, .currentFileID = "fws"});
    job("job:absent", "ab", {{.id = "fab", .size = 800}},
        {.state = "failed_needs_attention", .queuePosition = 0, .currentFileID = "fab"});
    job("job:verified-file", "vf", {{.id = "fvf", .size = 700, .verificationState = "verified"}},
        {.state = "failed_needs_attention", .queuePosition = 0, .currentFileID = "fvf"});
    job("job:not-failed", "nf", {{.id = "fnf", .size = 700}}, {.state = "paused", .currentFileID = "fnf"});

    const auto candidates = store->loadVerifiablePendingTransfers(MediaTrack::video, 50);
    // 25 jobs match and 50 are asked for, but the store caps the list at 20.
    ASSERT_EQ(candidates.size(), 20u);
    EXPECT_EQ(candidates.front().jobID, "job:124");  // smallest queue position first
    // As with pages, a limit of 0 is raised to 1.
    EXPECT_EQ(store->loadVerifiablePendingTransfers(MediaTrack::video, 0).size(), 1u);
    EXPECT_TRUE(store->loadVerifiablePendingTransfers(MediaTrack::photo, 20).empty());
}

// Five files share one path up to ASCII case, and all but one are ruled out: tiny is below the
// minimum, excluded and missing are not available, and big loses to small by size, 90 against 9
// MiB.
TEST_F(WorkListsTest, AcceptanceLookupFoldsAsciiCaseAndPrefersTheSmallestFile) {
    seedDestinationRow(*db, "destination:old", "VOL-OLD", "/media/u/VOL-OLD/x", "2020-01-01 00:00:00");
    // Moves the photo row into the past, so that the video row is left as the most recently seen
    // one.
    db->exec("UPDATE destinations SET last_seen_at='2025-01-01 00:00:00' WHERE id='destination:photo';");
    seedProject(*db, {.id = "p", .title = "P"});
    seedProject(*db, {.id = "gone", .title = "Gone"});
    db->exec("UPDATE sources SET missing=1 WHERE project_id='gone';");
    const std::int64_t min = 8 * kMiB;
    seedFile(*db, {.id = "big", .projectID = "p", .displayPath = "/Shoots/Clip.MOV", .size = 90 * kMiB});
    seedFile(*db, {.id = "small", .projectID = "p", .displayPath = "/shoots/clip.mov", .size = 9 * kMiB});
    seedFile(*db, {.id = "tiny", .projectID = "p", .displayPath = "/SHOOTS/CLIP.MOV", .size = kMiB});
    // At exactly the minimum size this file would beat the 9 MiB one if its included flag were
    // ignored. The file of the missing source below tests the same for that flag.
    seedFile(*db, {.id = "excluded", .projectID = "p", .displayPath = "/shoots/clip.mov", .size = min, .included = 0});
    seedFile(*db, {.id = "missing", .projectID = "gone", .displayPath = "/shoots/clip.mov", .size = min});

    const auto found = store->findAcceptanceTransfer("/sHoOtS/cLiP.mov", min, 100 * kMiB);
    ASSERT_TRUE(found);
    // No job is seeded here, so the transfer carries this fixed id instead of a real job's.
    EXPECT_EQ(found->jobID, "acceptance");
    EXPECT_EQ(found->file.id, "id:small");
    EXPECT_EQ(found->mediaTrack, MediaTrack::video);
    EXPECT_EQ(found->destinationProfileID, "destination:video");
    // The most recently seen destinations row.
    EXPECT_EQ(found->destination.volumeUUID, "VOL-V");
    EXPECT_EQ(found->destination.destinationPath, "/media/u/VOL-V/v");
    // Only A-Z fold: a non-ASCII letter in another case does not match.
    seedFile(*db, {.id = "cyr", .projectID = "p", .displayPath = "/Съёмка/a.mov", .size = min});
    EXPECT_FALSE(store->findAcceptanceTransfer("/съёмка/a.mov", min, 100 * kMiB));
    // The Cyrillic letters match exactly and only the ASCII part differs in case. The file's size
    // equals the minimum, which shows that the lower bound is inclusive.
    EXPECT_TRUE(store->findAcceptanceTransfer("/Съёмка/A.MOV", min, 100 * kMiB));
    // The largest file on this path has 90 MiB, so a minimum of 91 leaves nothing.
    EXPECT_FALSE(store->findAcceptanceTransfer("/shoots/clip.mov", 91 * kMiB, 100 * kMiB));
    // A quote in the typed path is only a character.
    EXPECT_FALSE(store->findAcceptanceTransfer("x' OR '1'='1", 0, 100 * kMiB));
}

// Only rows in state pending are returned, ordered by staging time rather than queue order: f2
// from 10:00 comes before f1 from 11:00.
TEST_F(WorkListsTest, StagedTransfersComeOldestFirstWithTheirPaths) {
    job("job:a", "a", {{.id = "f1"}, {.id = "f2"}, {.id = "f3"}}, {.state = "verifying"});
    job("job:photo:b", "b", {{.id = "p1"}}, {.mediaTrack = "photo"});
    // The failed f3 has the earliest time, so it would lead the list if its state were ignored.
    // The photo row holds a time that cannot be parsed.
    db->exec("INSERT INTO pending_verifications(file_id,job_id,media_track,volume_uuid,partial_path,final_path,state,"
             "attempts,staged_at,updated_at) VALUES"
             "('f2','job:a','video','VOL-V','/v/f2.partial','/v/f2',  'pending',1,'2026-05-01 10:00:00','x'),"
             "('f1','job:a','video','VOL-V','/v/f1.partial','/v/f1',  'pending',0,'2026-05-01 11:00:00','x'),"
             "('f3','job:a','video','VOL-V','/v/f3.partial','/v/f3',  'failed', 2,'2026-05-01 09:00:00','x'),"
             "('p1','job:photo:b','photo','VOL-P','/p/p1.partial','/p/p1','pending',0,'not a time','x');");
    const auto video = store->loadStagedTransfers(MediaTrack::video);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0].transfer.file.id, "id:f2");
    EXPECT_EQ(video[0].partialURL, std::filesystem::path("/v/f2.partial"));
    EXPECT_EQ(video[0].finalURL, std::filesystem::path("/v/f2"));
    EXPECT_EQ(video[0].stagedAt, *SQLiteStore::parseTimestamp("2026-05-01 10:00:00"));
    EXPECT_EQ(video[0].verificationAttempts, 1);
    EXPECT_EQ(video[1].transfer.file.id, "id:f1");

    // Taken before the query, because an unreadable staging time is replaced by a time no earlier
    // than the call. The last check compares against this value.
    const SystemTime before = toSystemTime(std::chrono::system_clock::now());
    const auto all = store->loadStagedTransfers(std::nullopt);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].transfer.mediaTrack, MediaTrack::photo);  // "not a time" sorts last
    EXPECT_GE(all[2].stagedAt, before);
}

}  // namespace
}  // namespace vandrel::test
