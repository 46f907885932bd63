// Replacing a track's archive disk: the refusals (in their order, writing nothing), the
// whole outcome of a replacement, the restart of unfinished work, the sticker rules, the
// all-or-nothing transaction, and the readers of past replacements.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveIndexFixture.h"
#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::kHashA;
using test::row;
using test::Rows;
using test::scannedFile;

// Both roots end in the same folder, so after a replacement the paths differ only in the volume
// part, and a snapshot shows at once which disk it belongs to.
const std::string kOldRoot = "/media/u/VOL-OLD/RAW VIDEO";
const std::string kNewRoot = "/media/u/VOL-NEW/RAW VIDEO";

// Starts every test with the video track on VOL-OLD. A test then adds jobs with job(), indexes
// files on the new disk with scanNewDisk(), links cloud files to them with prove(), and calls
// replaceArchiveVolume(). The helpers share one path scheme, so they must be changed together.
class VolumeReplacementFixture : public test::ArchiveIndexTest {
public:
    void SetUp() override {
        ArchiveIndexTest::SetUp();
        // Saving an enabled profile registers its disk and numbers it, which on a fresh store
        // gives "01 video". The sticker is therefore set afterwards, and to another number, so a
        // sticker that moved to the new disk cannot be mistaken for one that was assigned there.
        store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "VOL-OLD", kOldRoot));
        store_->setVolumeStickerNumber("VOL-OLD", std::string("03 video"));
    }

    // Static, because the lambdas in the refusal table build their profile without a fixture
    // object.
    static DestinationProfile newProfile() { return test::testProfile(MediaTrack::video, "VOL-NEW", kNewRoot); }

    // A job of the old disk; its project's title is `title`.
    void job(const std::string& id, const std::string& title, const std::string& state, long long position,
             const std::vector<test::SeedFile>& files) {
        // The project id is derived from the job id, so "job:a" belongs to project "p-job:a". The
        // title matters too: the refusals that name a job are expected to carry it, as in
        // "Second".
        test::seedProject(*db_, {.id = "p-" + id, .title = title});
        // The volume and root snapshots tie the job to the old disk. No mount snapshot is given,
        // so a job that a replacement leaves alone still reads NULL there.
        test::seedQueueJob(*db_,
                           {.id = id,
                            .projectID = "p-" + id,
                            .state = state,
                            .queuePosition = position,
                            .volumeSnapshot = "VOL-OLD",
                            .rootSnapshot = kOldRoot,
                            .profileID = "destination:video"},
                           files);
    }
    // A completed full scan of the new disk that finds these files (each hashed).
    void scanNewDisk(const std::vector<std::string>& fileIDs, const std::string& scanID = "local-scan:new-1",
                     const std::string& root = kNewRoot) {
        // File id "f1" becomes the relative path "p/f1.mov". The hashing loop below and prove()
        // build the same path under the root, and a change in one place only would leave a match
        // pointing at nothing.
        std::vector<LocalArchiveFileRecord> files;
        for (const auto& id : fileIDs) files.push_back(scannedFile(root, "p/" + id + ".mov"));
        fullScan("VOL-NEW", scanID, root, files);
        // Each file gets the same hash, so in these tests files are told apart by path and not by
        // content.
        for (const auto& id : fileIDs) hashFile("VOL-NEW", root + "/p/" + id + ".mov", kHashA);
    }
    // The new disk proves the cloud file (its hash and size match a present indexed file).
    void prove(const std::string& fileID) { seedMatch(fileID, "VOL-NEW", kNewRoot + "/p/" + fileID + ".mov", kHashA, 100); }

    // The two accessors let provenCopy() and the lambdas of the refusal table, which are not
    // members, reach the store and the raw connection.
    SQLiteStore& store() { return *store_; }
    test::RawConnection& db() { return *db_; }

    // Everything a replacement may change.
    Rows state() {
        // Rows of all the queries are appended in a fixed order, so two snapshots can be compared
        // with a single ==. For archive_volumes only the sticker is read and for audit_log only
        // the row count, so a changed last_seen_at does not show up as a difference.
        Rows all;
        for (const char* sql :
             {"SELECT * FROM destination_profiles ORDER BY id;", "SELECT * FROM destinations ORDER BY id;",
              "SELECT volume_uuid,sticker_number FROM archive_volumes ORDER BY volume_uuid;",
              "SELECT * FROM files ORDER BY id;", "SELECT * FROM jobs ORDER BY id;",
              "SELECT * FROM chunks ORDER BY file_id;", "SELECT * FROM transfer_telemetry ORDER BY file_id;",
              "SELECT * FROM archived_project_locations ORDER BY id;",
              "SELECT * FROM archive_volume_replacements;", "SELECT count(*) FROM audit_log;"}) {
            for (auto& r : rows(sql)) all.push_back(std::move(r));
        }
        return all;
    }
};

// ---- Refusals ---------------------------------------------------------------------------------

struct Refusal {
    // Becomes the last part of the test's name, so it must be unique and may hold only characters
    // that GoogleTest accepts in names.
    const char* name;
    // Runs inside the test body, after SetUp() has already put the track on VOL-OLD.
    std::function<void(VolumeReplacementFixture&)> arrange;
    // A function and not a value, so the profile is built when the case runs and not when the
    // table is.
    std::function<DestinationProfile()> profile;
    bool confirmed;
    // Compared as a whole value, so a case for a blocked job also states which project title the
    // error carries.
    MultiDestinationError expected;
};

// GoogleTest finds this overload by argument-dependent lookup. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

// WithParamInterface is added to the fixture in place of TestWithParam, because the fixture
// already derives from testing::Test and a second copy of that base would be ambiguous.
class VolumeReplacementRefusalTest : public VolumeReplacementFixture,
                                     public ::testing::WithParamInterface<Refusal> {};

// One job whose verified file lies on the new disk, and a full scan that proves it.
void provenCopy(VolumeReplacementFixture& t) {
    // With this arrangement, a confirmed call and a valid profile the replacement goes through. A
    // case that uses it unchanged is therefore refused for its profile or its missing
    // confirmation, and for nothing else.
    t.job("job:a", "First", "queued", 1, {{.id = "f1", .verificationState = "verified"}});
    t.scanNewDisk({"f1"});
    // Comes after the scan, since the match refers to a path that the scan put in the index.
    t.prove("f1");
}

// Each case arranges its rows, takes a snapshot, makes one call that must throw, and compares the
// snapshot again.
TEST_P(VolumeReplacementRefusalTest, RefusesInOrderAndWritesNothing) {
    const Refusal& refusal = GetParam();
    refusal.arrange(*this);
    // Taken after arrange(), so the rows a case seeds do not count as changes made by the refused
    // call.
    const Rows before = state();
    try {
        // The last argument, which allows unfinished work to be restarted, is false here. With
        // true, durable bytes and missing verified files no longer refuse the replacement, as the
        // restart test further down shows.
        store_->replaceArchiveVolume(MediaTrack::video, "VOL-OLD", refusal.profile(), refusal.confirmed, false);
        // FAIL() leaves the test at once, so the state is not compared after a replacement that
        // went through.
        FAIL() << "replacement was not refused";
    } catch (const MultiDestinationError& error) {
        // The error is caught and compared by value because EXPECT_THROW checks only its type. An
        // exception of another type passes this handler and fails the test.
        EXPECT_EQ(error, refusal.expected) << error.what();
    }
    EXPECT_EQ(state(), before);
}

// The track is right, so this profile is refused for its identity alone: unlike the profiles from
// testProfile(), it is given no volume and no path.
DestinationProfile withoutIdentity() {
    DestinationProfile profile = DestinationProfile::makeDefault(MediaTrack::video);
    return profile;
}

// Only the first case passes confirmed=false. The four cases built on provenCopy alone meet the
// later demands on scan and files, and the cases after them use a valid profile, so each one
// reaches the check it is named for.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeReplacementRefusalTest,
    ::testing::Values(
        Refusal{"NotConfirmed", provenCopy, [] { return VolumeReplacementFixture::newProfile(); }, false,
                MultiDestinationError::retargetRequiresManagerConfirmation()},
        Refusal{"ProfileOfTheOtherTrack", provenCopy,
                [] { return test::testProfile(MediaTrack::photo, "VOL-NEW", kNewRoot); }, true,
                MultiDestinationError::destinationNotConfigured(MediaTrack::video)},
        Refusal{"ProfileWithoutIdentity", provenCopy, withoutIdentity, true,
                MultiDestinationError::destinationNotConfigured(MediaTrack::video)},
        Refusal{"SameVolume", provenCopy, [] { return test::testProfile(MediaTrack::video, "VOL-OLD", kNewRoot); },
                true, MultiDestinationError::replacementSameVolume()},
        Refusal{"NoScan",
                [](VolumeReplacementFixture& t) {
                    // The job exists, but nothing was ever scanned on VOL-NEW.
                    t.job("job:a", "First", "queued", 1, {{.id = "f1"}});
                },
                [] { return VolumeReplacementFixture::newProfile(); }, true,
                MultiDestinationError::replacementScanRequired()},
        Refusal{"ScanOfAnotherRoot",
                [](VolumeReplacementFixture& t) {
                    // The scan is complete and on the right volume, but it covered
                    // "/media/u/VOL-NEW/Other" while the profile points at "RAW VIDEO". A scan
                    // counts only for the root that will be used.
                    t.scanNewDisk({"f1"}, "local-scan:other",
                                                                              "/media/u/VOL-NEW/Other");
                },
                [] { return VolumeReplacementFixture::newProfile(); }, true,
                MultiDestinationError::replacementScanRequired()},
        Refusal{"FailedScan",
                [](VolumeReplacementFixture& t) {
                    // beginArchiveScan() takes the open transaction as an argument. The
                    // transaction ends before the next call, which marks the same scan as failed.
                    t.store().inImmediateTransaction([&](SQLiteStore::Tx& tx) {
                        t.store().beginArchiveScan(tx, "VOL-NEW", "New", "/media/u/VOL-NEW", "exfat",
                                                   "local-scan:failed", kNewRoot);
                    });
                    // Volume and root both fit the profile now, so the scan's state is the only
                    // reason left to refuse.
                    t.store().markArchiveScanFailed("local-scan:failed", "disk gone");
                },
                [] { return VolumeReplacementFixture::newProfile(); }, true,
                MultiDestinationError::replacementScanRequired()},
        Refusal{"RunningScan",
                [](VolumeReplacementFixture& t) {
                    // The scan is begun and never finished, so it has the right volume and root
                    // but is not completed.
                    t.store().inImmediateTransaction([&](SQLiteStore::Tx& tx) {
                        t.store().beginArchiveScan(tx, "VOL-NEW", "New", "/media/u/VOL-NEW", "exfat",
                                                   "local-scan:running", kNewRoot);
                    });
                },
                [] { return VolumeReplacementFixture::newProfile(); }, true,
                MultiDestinationError::replacementScanRequired()},
        // One verified download indexed at the new root completes the volume's pseudo-scan;
        // it proves that one file, not the disk's copy of the archive.
        Refusal{"OnlyTheVerifiedDownloadsPseudoScan",
                [](VolumeReplacementFixture& t) {
                    t.job("job:a", "First", "queued", 1, {{.id = "f1", .verificationState = "verified"}});
                    t.store().registerArchiveVolume(test::testIdentity("VOL-NEW", kNewRoot));
                    // Path, size 100 and hash are the ones that prove() uses, so f1 really is
                    // matched on the new disk. What remains missing is a full scan.
                    t.store().indexVerifiedArchiveFile("VOL-NEW", kNewRoot, kNewRoot + "/p/f1.mov", 1000.5, 100,
                                                       kHashA);
                    t.prove("f1");
                },
                [] { return VolumeReplacementFixture::newProfile(); }, true,
                MultiDestinationError::replacementScanRequired()},
        Refusal{"DurableBytesNameTheFirstBlockedJob",
                [](VolumeReplacementFixture& t) {
                    // Makes the scan and the first job acceptable, so the refusal can only come
                    // from the jobs added below.
                    provenCopy(t);
                    t.job("job:b", "Second", "paused", 2, {{.id = "f2"}});
                    t.job("job:c", "Third", "paused", 3, {{.id = "f3"}});
                    // Two jobs are blocked, f2 by telemetry and f3 by a chunk. The error must name
                    // "Second", at queue position 2, and not "Third" at position 3.
                    test::seedTelemetry(t.db(), "f2", 10);
                    test::seedChunk(t.db(), "f3", "queued", 10);
                },
                [] { return VolumeReplacementFixture::newProfile(); }, true,
                MultiDestinationError::replacementDurableCheckpoint("Second")},
        Refusal{"AVerifiedFileMissingOnTheNewDisk",
                [](VolumeReplacementFixture& t) {
                    provenCopy(t);
                    // f2 is verified, but the scan did not find it and no match exists for it. The
                    // first job passes because f1 is proven, so the error names the second.
                    t.job("job:b", "Second", "queued", 2, {{.id = "f2", .verificationState = "verified"}});
                },
                [] { return VolumeReplacementFixture::newProfile(); }, true,
                MultiDestinationError::replacementVerifiedFilesMissing("Second")},
        Refusal{"DurableBytesBeforeMissingFilesEvenWhenAllAreOnTheNewDisk",
                [](VolumeReplacementFixture& t) {
                    provenCopy(t);
                    // f1 is proven on the new disk, yet five durable bytes are enough to refuse,
                    // and the error is the one for durable bytes.
                    test::seedTelemetry(t.db(), "f1", 5);
                },
                [] { return VolumeReplacementFixture::newProfile(); }, true,
                MultiDestinationError::replacementDurableCheckpoint("First")}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// ---- Outcomes ---------------------------------------------------------------------------------

using VolumeReplacementTest = VolumeReplacementFixture;

// Follows one replacement through every table it touches, with a partly verified job, a finished
// job and a skipped job.
TEST_F(VolumeReplacementTest, MovesJobsVerifiedFilesLocationsAndStickerAndRecordsIt) {
    // f2 gets a size of its own, 250, so the remaining bytes checked below can only come from that
    // file.
    job("job:a", "First", "queued", 1,
        {{.id = "f1", .verificationState = "verified"}, {.id = "f2", .size = 250}});
    job("job:b", "Second", "verified", 2, {{.id = "f3", .verificationState = "verified"}});
    // f4 is verified and not on the new disk. In a job that moves this would refuse the call, but
    // a job skipped for now is neither moved nor checked.
    job("job:c", "Skipped", "skipped_for_now", 3, {{.id = "f4", .verificationState = "verified"}});
    scanNewDisk({"f1", "f3"});
    prove("f1");
    prove("f3");

    const auto result = store_->replaceArchiveVolume(MediaTrack::video, "VOL-OLD", newProfile(), true, false);

    // The 2 counts f1 and f3, proven on the new disk. The 0 means no verified file has to be
    // downloaded again; f2 was never verified, so it is not counted.
    EXPECT_EQ(result, (ArchiveVolumeReplacementResult{MediaTrack::video, "VOL-OLD", "VOL-NEW", "local-scan:new-1",
                                                      {"job:a", "job:b"}, {}, 2, 0}));
    // The sticker is moved and not copied: the old disk ends with NULL, so one number never names
    // two disks.
    EXPECT_EQ(rows("SELECT volume_uuid,sticker_number FROM archive_volumes WHERE volume_uuid IN('VOL-OLD','VOL-NEW') "
                   "ORDER BY volume_uuid;"),
              (Rows{row({"VOL-NEW", "03 video"}), row({"VOL-OLD", "NULL"})}));
    // Proven files now point at their copy on the new disk. f2 still needs its download, and f4
    // keeps its state because its job stayed behind.
    EXPECT_EQ(rows("SELECT id,verification_state,local_status,local_size,duplicate_of_path FROM files ORDER BY id;"),
              (Rows{row({"f1", "verified", "replacement_volume_content_hash_verified", "100",
                         "/media/u/VOL-NEW/RAW VIDEO/p/f1.mov"}),
                    row({"f2", "discovered", "needs_download", "NULL", "NULL"}),
                    row({"f3", "verified", "replacement_volume_content_hash_verified", "100",
                         "/media/u/VOL-NEW/RAW VIDEO/p/f3.mov"}),
                    row({"f4", "verified", "needs_download", "NULL", "NULL"})}));
    // Job a still expects 250 bytes, all of f2, since the 100 bytes of f1 are proven. Job b
    // expects 0 and has a completion time. Job c keeps the old volume and root and gets no
    // recovery decision.
    EXPECT_EQ(rows("SELECT id,state,destination_id,destination_profile_id,destination_volume_uuid_snapshot,"
                   "destination_root_snapshot,destination_mount_snapshot,expected_remaining_bytes,"
                   "completed_at IS NOT NULL,recovery_decision FROM jobs ORDER BY id;"),
              (Rows{row({"job:a", "queued", "destination:video", "destination:video", "VOL-NEW", kNewRoot.c_str(),
                         "/media/u/VOL-NEW", "250", "0", "verified_archive_volume_replacement"}),
                    row({"job:b", "verified", "destination:video", "destination:video", "VOL-NEW", kNewRoot.c_str(),
                         "/media/u/VOL-NEW", "0", "1", "verified_archive_volume_replacement"}),
                    row({"job:c", "skipped_for_now", "destination:video", "destination:video", "VOL-OLD",
                         kOldRoot.c_str(), "NULL", "NULL", "0", "NULL"})}));
    // One location is written for each moved job: job a has 2 selected files, of which 1 is
    // verified with 100 bytes. The skipped job gets none.
    EXPECT_EQ(rows("SELECT job_id,volume_uuid,destination_root,selected_files,verified_files,verified_bytes "
                   "FROM archived_project_locations ORDER BY job_id;"),
              (Rows{row({"job:a", "VOL-NEW", kNewRoot.c_str(), "2", "1", "100"}),
                    row({"job:b", "VOL-NEW", kNewRoot.c_str(), "1", "1", "100"})}));
    // Only the 19 characters of the prefix "volume-replacement:" are compared, leaving the rest of
    // the id open.
    EXPECT_EQ(rows("SELECT substr(id,1,19),media_track,old_volume_uuid,new_volume_uuid,old_root,new_root,sticker_number,"
                   "verified_scan_id,migrated_jobs,blocked_jobs,state FROM archive_volume_replacements;"),
              (Rows{row({"volume-replacement:", "video", "VOL-OLD", "VOL-NEW", kOldRoot.c_str(), kNewRoot.c_str(),
                         "03 video", "local-scan:new-1", "2", "0", "completed"})}));
    // The comparison inside the query yields 1 when the audit entry carries the id of the recorded
    // replacement, so the two can be tied together without knowing that id.
    EXPECT_EQ(rows("SELECT actor,entity_type,entity_id,json_extract(details_json,'$.migratedJobIDs'),"
                   "json_extract(details_json,'$.blockedJobIDs'),json_extract(details_json,'$.cloudMutation'),"
                   "json_extract(details_json,'$.replacementID')=(SELECT id FROM archive_volume_replacements) "
                   "FROM audit_log WHERE event_type='archive_volume_replacement_confirmed';"),
              (Rows{row({"manager", "archive_volume", "VOL-NEW", R"(["job:a","job:b"])", "[]", "0", "1"})}));
    // The test never saves the new profile itself; the replacement does it.
    EXPECT_EQ(rows("SELECT volume_uuid FROM destination_profiles "
                   "WHERE id='destination:video';"),
              (Rows{row({"VOL-NEW"})}));
    // The old disk now counts as replaced.
    EXPECT_EQ(store_->loadReplacedVolumeUUIDs(), (std::set<std::string>{"VOL-OLD"}));
}

// Each file stands for one kind of work: f1 verified but missing on the new disk, f2 in progress,
// f3 proven, and f4 started but not current.
TEST_F(VolumeReplacementTest, ARestartDownloadsAgainWhatTheNewDiskLacks) {
    job("job:a", "First", "downloading", 1,
        {{.id = "f1", .verificationState = "verified"},
         {.id = "f2"},
         {.id = "f3", .verificationState = "verified"},
         {.id = "f4"}});
    // Gives f1 stale local values and makes f2 the current file, so the test can see both being
    // cleared.
    db_->exec("UPDATE files SET local_status='already_present_verified',local_hash='x' WHERE id='f1';"
              "UPDATE jobs SET current_file_id='f2' WHERE id='job:a';");
    // These durable bytes are the kind that refuse a replacement when no restart is allowed.
    test::seedChunk(*db_, "f2", "queued", 500);
    test::seedTelemetry(*db_, "f2", 500);
    test::seedTelemetry(*db_, "f4", 300);
    scanNewDisk({"f3"});
    prove("f3");

    const auto result = store_->replaceArchiveVolume(MediaTrack::video, "VOL-OLD", newProfile(), true, true);

    EXPECT_EQ(result.migratedJobIDs, std::vector<std::string>{"job:a"});
    // Counts f1 alone, the verified file that the new disk lacks. f2 and f4 are reset as well, but
    // they were never verified and so are not downloaded a second time.
    EXPECT_EQ(result.redownloadFiles, 1);
    EXPECT_EQ(result.verifiedOnNewVolumeFiles, 1);
    // f1 loses its verified state and its old hash. f3 keeps its state and takes the hash of the
    // copy on the new disk.
    EXPECT_EQ(rows("SELECT id,verification_state,local_status,local_hash FROM files ORDER BY id;"),
              (Rows{row({"f1", "discovered", "needs_download", "NULL"}),
                    row({"f2", "discovered", "needs_download", "NULL"}),
                    row({"f3", "verified", "replacement_volume_content_hash_verified", kHashA.c_str()}),
                    row({"f4", "discovered", "needs_download", "NULL"})}));
    EXPECT_EQ(rows("SELECT count(*) FROM chunks;"), (Rows{row({"0"})}));
    // The current file's emptied telemetry goes with the job's move; the others restart.
    EXPECT_EQ(rows("SELECT file_id,durable_bytes,pipeline_phase FROM transfer_telemetry;"),
              (Rows{row({"f4", "0", "volume_replacement_restart"})}));
    // The interrupted job goes back to the queue with no current file. It expects 300 bytes: f1,
    // f2 and f4 at 100 each.
    EXPECT_EQ(rows("SELECT state,current_file_id,expected_remaining_bytes,destination_volume_uuid_snapshot FROM jobs;"),
              (Rows{row({"queued", "NULL", "300", "VOL-NEW"})}));
}

TEST_F(VolumeReplacementTest, AnOldDiskWithoutJobsIsReplacedAllTheSameAndTheLatestScanIsNamed) {
    scanNewDisk({"f1"}, "local-scan:older");
    scanNewDisk({"f1"}, "local-scan:newer");
    scanNewDisk({"f1"}, "local-scan:oldest");
    // Sets the completion times by hand, because scans run one after another could share the same
    // second. The scan inserted last gets the earliest time, so picking the last row would give
    // the wrong answer.
    db_->exec("UPDATE local_archive_scans SET completed_at='2026-03-01 10:00:00' WHERE id='local-scan:older';"
              "UPDATE local_archive_scans SET completed_at='2026-03-02 10:00:00' WHERE id='local-scan:newer';"
              "UPDATE local_archive_scans SET completed_at='2026-02-01 10:00:00' WHERE id='local-scan:oldest';");

    const auto result = store_->replaceArchiveVolume(MediaTrack::video, "VOL-OLD", newProfile(), true, false);

    EXPECT_EQ(result.verifiedScanID, "local-scan:newer");
    EXPECT_TRUE(result.migratedJobIDs.empty());
    // The old root is recorded as empty although the old profile had one: with no job on the old
    // disk there is no root snapshot to take it from.
    EXPECT_EQ(rows("SELECT old_root,migrated_jobs,sticker_number FROM archive_volume_replacements;"),
              (Rows{row({"", "0", "03 video"})}));
}

// Runs the same replacement three times on one store, so each round must first undo what the
// previous one left.
TEST_F(VolumeReplacementTest, TheStickerMovesToTheNewDiskOnlyWhenTheOldOneHasOne) {
    struct Case {
        std::optional<std::string> oldSticker;
        std::string newSticker;
        Rows expected;  // VOL-NEW, then VOL-OLD
    };
    // A sticker on the old disk wins over the new disk's own: "03 video" replaces "07 video".
    // Without one, the new disk keeps "07 video". In all three cases the old disk ends with none.
    const std::vector<Case> cases{
        {std::string("03 video"), "07 video", {row({"VOL-NEW", "03 video"}), row({"VOL-OLD", "NULL"})}},
        {std::nullopt, "07 video", {row({"VOL-NEW", "07 video"}), row({"VOL-OLD", "NULL"})}},
        {std::string("07 video"), "07 video", {row({"VOL-NEW", "07 video"}), row({"VOL-OLD", "NULL"})}},
    };
    int scan = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldSticker.value_or("(none)"));
        // Without this, the next round would repeat a recorded replacement, and the test of a
        // second identical replacement shows that this fails on a UNIQUE rule.
        db_->exec("DELETE FROM archive_volume_replacements;");
        scanNewDisk({"f1"}, "local-scan:" + std::to_string(++scan));
        // The round before left the track on VOL-NEW. Saving the profile can also number a disk
        // that has no sticker, so the stickers are set only after this line.
        store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "VOL-OLD", kOldRoot));
        store_->setVolumeStickerNumber("VOL-OLD", c.oldSticker);
        store_->setVolumeStickerNumber("VOL-NEW", c.newSticker);
        store_->replaceArchiveVolume(MediaTrack::video, "VOL-OLD", newProfile(), true, false);
        EXPECT_EQ(rows("SELECT volume_uuid,sticker_number FROM archive_volumes "
                       "WHERE volume_uuid IN('VOL-OLD','VOL-NEW') ORDER BY volume_uuid;"),
                  c.expected);
    }
}

// The profile is saved inside the replacement's transaction: when any later step fails,
// the track's destination stays on the old disk together with its jobs.
TEST_F(VolumeReplacementTest, AFailureInsideTheTransactionLeavesEverythingAsItWas) {
    job("job:a", "First", "queued", 1, {{.id = "f1", .verificationState = "verified"}, {.id = "f2"}});
    scanNewDisk({"f1"});
    prove("f1");
    // Lets every other audit entry through and refuses just this one. In SQLite, ABORT undoes only
    // the failing statement, so the earlier writes disappear only if the whole transaction is
    // rolled back.
    db_->exec("CREATE TRIGGER refuse_replacement_audit BEFORE INSERT ON audit_log "
              "WHEN NEW.event_type='archive_volume_replacement_confirmed' "
              "BEGIN SELECT RAISE(ABORT,'audit refused'); END;");
    // Also holds the profile on the old disk, so a profile saved outside the transaction would
    // show as a difference.
    const Rows before = state();

    // Restart is allowed, so the call gets past the refusals. The error type is StoreError, a
    // database failure, and not MultiDestinationError.
    EXPECT_THROW(store_->replaceArchiveVolume(MediaTrack::video, "VOL-OLD", newProfile(), true, true), StoreError);

    EXPECT_EQ(state(), before);
}

TEST_F(VolumeReplacementTest, ASecondIdenticalReplacementFailsOnUniqueAndChangesNothing) {
    job("job:a", "First", "queued", 1, {{.id = "f1", .verificationState = "verified"}});
    scanNewDisk({"f1"});
    prove("f1");
    // Moves the job to VOL-NEW, so the second attempt finds no job on the old disk. It has to fail
    // all the same.
    store_->replaceArchiveVolume(MediaTrack::video, "VOL-OLD", newProfile(), true, false);
    // The manager points the track back at the old disk; the same replacement again.
    store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "VOL-OLD", kOldRoot));
    // Taken after the profile is pointed back, so that save is not counted as a change.
    const Rows before = state();

    try {
        store_->replaceArchiveVolume(MediaTrack::video, "VOL-OLD", newProfile(), true, false);
        FAIL() << "a second identical replacement was recorded";
    } catch (const StoreError& error) {
        // The text is checked because StoreError covers other database failures too, and only the
        // UNIQUE rule is meant here.
        EXPECT_NE(std::string(error.what()).find("UNIQUE"), std::string::npos) << error.what();
    }
    EXPECT_EQ(state(), before);
}

// ---- Readers -----------------------------------------------------------------------------------

TEST_F(VolumeReplacementTest, ReadersOfPastReplacements) {
    test::seedVolume(*db_, "VOL-A", std::nullopt);
    test::seedVolume(*db_, "VOL-B", std::nullopt);
    test::seedVolume(*db_, "VOL-C", std::nullopt);
    // The replacement rows below name this volume's seed scan as their verified scan, so the file
    // is seeded before them.
    test::seedArchiveFile(*db_, "VOL-B", "/media/u/VOL-B", "x.mov", 100);
    // VOL-A is replaced twice, first by VOL-B and a day later by VOL-C. The row for VOL-B is
    // superseded and not completed.
    db_->exec(
        "INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,new_root,"
        "verified_scan_id,migrated_jobs,blocked_jobs,state,created_at) VALUES"
        "('r1','video','VOL-A','VOL-B','','/b','local-scan:seed-VOL-B',0,0,'completed','2026-01-01 00:00:00'),"
        "('r2','video','VOL-A','VOL-C','','/c','local-scan:seed-VOL-B',0,0,'completed','2026-01-02 00:00:00'),"
        "('r3','photo','VOL-B','VOL-C','','/c','local-scan:seed-VOL-B',0,0,'superseded','2026-01-02 00:00:00');");
    // The catalog knows VOL-A and does not yet count it as retired, which makes its retirement
    // pending.
    test::seedCatalogVolume(*db_, "VOL-A", std::nullopt, false);

    // VOL-A appears once in spite of its two rows. VOL-B is absent, because its only row is
    // superseded.
    EXPECT_EQ(store_->loadReplacedVolumeUUIDs(), (std::set<std::string>{"VOL-A"}));
    // The second value is the disk of the latest replacement: VOL-C from 2 January, not VOL-B from
    // 1 January.
    EXPECT_EQ(store_->loadPendingCatalogRetirements(),
              (std::vector<std::pair<std::string, std::optional<std::string>>>{{"VOL-A", "VOL-C"}}));
    db_->exec("UPDATE catalog_known_volumes SET retired=1;");
    EXPECT_TRUE(store_->loadPendingCatalogRetirements().empty());

    // f1 only on VOL-B; f2 on VOL-B and VOL-C; f3 not verified.
    job("job:a", "First", "verified", 1,
        {{.id = "f1", .verificationState = "verified"}, {.id = "f2", .verificationState = "verified"}, {.id = "f3"}});
    // Gives the match of f2 on VOL-C a present file to point at.
    test::seedArchiveFile(*db_, "VOL-C", "/media/u/VOL-C", "x.mov", 100);
    seedMatch("f1", "VOL-B", "/media/u/VOL-B/x.mov", kHashA, 100);
    seedMatch("f2", "VOL-B", "/media/u/VOL-B/x.mov", kHashA, 100);
    seedMatch("f2", "VOL-C", "/media/u/VOL-C/x.mov", kHashA, 100);
    seedMatch("f3", "VOL-B", "/media/u/VOL-B/x.mov", kHashA, 100);
    // Only f1 counts. f2 has a second copy on VOL-C, and f3 is matched but not verified.
    EXPECT_EQ(store_->countFilesOnlyOnVolume("VOL-B"), 1);

    // 8000000000 does not fit in 32 bits, so the second value must be read as a 64-bit integer.
    EXPECT_EQ(store_->queryIntPair("SELECT 7,8000000000;"), (std::pair<std::int32_t, std::int64_t>{7, 8000000000}));
    // A query without rows gives a pair of zeros and does not throw.
    EXPECT_EQ(store_->queryIntPair("SELECT 1,2 WHERE 0;"), (std::pair<std::int32_t, std::int64_t>{0, 0}));
}

}  // namespace
}  // namespace vandrel
