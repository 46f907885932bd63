// The revalidation feed (where each verified file is looked for), reconnect requeue,
// forgetting a volume, archived locations and the catalog's list of present files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveIndexFixture.h"

namespace vandrel {
namespace {

using test::kHashA;
using test::kHashB;
using test::row;
using test::Rows;
using test::scannedFile;

class RevalidationTest : public test::ArchiveIndexTest {};

// The job's disk and planned path are the starting point. A duplicate path replaces the path, and
// a newest match on another disk replaces both disk and path unless the duplicate path points
// elsewhere. A match on the job's own disk changes nothing, so "moved.mov" is not used.
TEST_F(RevalidationTest, EachVerifiedFileIsLookedForWhereItWasLastProven) {
    struct Case {
        const char* name;
        std::optional<std::string> jobVolume;      // absent: the file is in no job
        std::optional<std::string> duplicatePath;  // files.duplicate_of_path
        std::optional<std::pair<std::string, std::string>> match;  // newest proving match (volume, path)
        // Empty when the file is in no job and has no match, since nothing then names a disk.
        std::string expectedVolume;
        // Begins with the job's root when there is a job; without one only the relative path is
        // left.
        std::string expectedPath;
    };
    const std::vector<Case> cases = {
        {"proven on disk 01 while the job targets disk 02", "VOL-02", std::nullopt,
         std::pair<std::string, std::string>{"VOL-01", "/media/u/VOL-01/V/x.mov"}, "VOL-01", "/media/u/VOL-01/V/x.mov"},
        {"duplicate path equal to the match's", "VOL-02", "/media/u/VOL-01/V/x.mov",
         std::pair<std::string, std::string>{"VOL-01", "/media/u/VOL-01/V/x.mov"}, "VOL-01", "/media/u/VOL-01/V/x.mov"},
        {"duplicate path elsewhere", "VOL-02", "/media/u/VOL-02/V/y.mov",
         std::pair<std::string, std::string>{"VOL-01", "/media/u/VOL-01/V/x.mov"}, "VOL-02", "/media/u/VOL-02/V/y.mov"},
        {"proven on the job's own disk", "VOL-02", std::nullopt,
         std::pair<std::string, std::string>{"VOL-02", "/media/u/VOL-02/V/moved.mov"}, "VOL-02",
         "/media/u/VOL-02/V/P/shared/clip.mov"},
        {"in no job and never proven", std::nullopt, std::nullopt, std::nullopt, "", "P/shared/clip.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty project. Rows that refer to others go first: matches and
        // job files before jobs and files, and projects last. Volumes, scans and scanned files
        // stay from case to case.
        db_->exec("DELETE FROM local_cloud_matches; DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files;"
                  "DELETE FROM sources; DELETE FROM projects;");
        test::seedProject(*db_, {.id = "P", .title = "P"});
        test::seedFile(*db_, {.id = "f", .projectID = "P", .displayPath = "P/clip.mov", .verificationState = "verified",
                              .duplicateOfPath = c.duplicatePath});
        // The job is what links the file to a disk and a root, so the last case, which seeds none,
        // leaves both unknown.
        if (c.jobVolume) {
            test::seedJob(*db_, {.id = "j", .projectID = "P", .volumeSnapshot = c.jobVolume,
                                 .rootSnapshot = "/media/u/" + *c.jobVolume + "/V"});
            test::seedJobFile(*db_, "j", "f", 1, 1);
        }
        if (c.match) {
            // Both the newest match's file and the older one on VOL-03 need index rows before
            // their matches can be seeded.
            for (const auto& [volume, path] : {*c.match, std::pair<std::string, std::string>{
                                                             "VOL-03", "/media/u/VOL-03/old.mov"}}) {
                // Volume, scan and file are inserted in that order because each names the one
                // before. OR IGNORE is needed because these rows outlive the case: VOL-03 is
                // already there from the second case on.
                db_->exec("INSERT OR IGNORE INTO archive_volumes(volume_uuid,display_name,mount_path,filesystem,"
                          "first_seen_at,last_seen_at) VALUES('" + volume + "','d','/m','exfat','x','x');"
                          "INSERT OR IGNORE INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) "
                          "VALUES('s" + volume + "','" + volume + "','/','completed','x');"
                          "INSERT OR IGNORE INTO local_archive_files(volume_uuid,absolute_path,root_path,relative_path,"
                          "top_level_folder,file_name,size,modification_time,last_scan_id,first_seen_at,last_seen_at)"
                          " VALUES('" + volume + "','" + path + "','/','r','t','n',100,1,'s" + volume + "','x','x');");
            }
            // Dated 2026-05-01 against 2025-01-01 for VOL-03, so the disk expected by the case
            // wins on date alone.
            seedMatch("f", c.match->first, c.match->second, kHashA, 100, "expected_path", "2026-05-01 00:00:00");
            // An older match and one for another revision never decide the place.
            seedMatch("f", "VOL-03", "/media/u/VOL-03/old.mov", kHashA, 100, "expected_path", "2025-01-01 00:00:00");
        }
        // No cursor means the feed starts at its beginning.
        const auto page = store_->loadVerifiedFilesForRevalidation(MediaTrack::video, std::nullopt, 500);
        ASSERT_EQ(page.size(), 1u);
        EXPECT_EQ(page[0].volumeUUID, c.expectedVolume);
        EXPECT_EQ(page[0].absolutePath, c.expectedPath);
        // Also checked for the case without a match, so the expected hash must be available
        // without one.
        EXPECT_EQ(page[0].expectedHash, kHashA);
    }
}

// Of the four files, "d" is not verified and "b" is being worked on by a downloading job, which
// leaves "a" and "c".
TEST_F(RevalidationTest, FeedLeavesOutActiveCurrentFilesAndPagesById) {
    test::seedQueueJob(*db_, {.id = "j", .projectID = "P", .state = "downloading", .volumeSnapshot = "V"},
                       {{.id = "a", .verificationState = "verified"},
                        {.id = "b", .verificationState = "verified"},
                        {.id = "c", .verificationState = "verified"},
                        {.id = "d"}});
    // Only the job's current file is held back; the other verified files of the same active job
    // stay in the feed.
    db_->exec("UPDATE jobs SET current_file_id='b';");
    std::vector<std::string> ids;
    std::optional<std::string> after;
    for (;;) {
        // A limit of 0 still has to return a file, or the loop would stop at once with nothing
        // collected.
        const auto page = store_->loadVerifiedFilesForRevalidation(MediaTrack::video, after, 0);
        if (page.empty()) break;
        ids.push_back(page[0].fileID);
        // The next page begins strictly after this id. A cursor that included it would return the
        // same file again and the loop would not end.
        after = page[0].fileID;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
}

// Requeueing one disk's jobs names exactly those jobs in the history, even right after
// another disk's jobs came back.
TEST_F(RevalidationTest, ReconnectRequeueWritesHistoryOnlyForItsOwnJobs) {
    // V1 has one waiting job; V2 has one waiting and one paused, so the requeue has to select by
    // both disk and state.
    test::seedQueueJob(*db_, {.id = "j1", .projectID = "P1", .state = "waiting_for_new_disk", .volumeSnapshot = "V1"}, {});
    test::seedQueueJob(*db_, {.id = "j2", .projectID = "P2", .state = "waiting_for_new_disk", .volumeSnapshot = "V2"}, {});
    test::seedQueueJob(*db_, {.id = "j3", .projectID = "P3", .state = "paused", .volumeSnapshot = "V2"}, {});
    // A disk that no job waits for gives 0 and leaves no trace in either the job history or the
    // audit log.
    EXPECT_EQ(store_->requeueJobsForReconnectedVolume("V9"), 0);
    EXPECT_EQ(value("SELECT count(*) FROM job_history;"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE event_type='volume_reconnected_requeue';"), "0");

    EXPECT_EQ(store_->requeueJobsForReconnectedVolume("V1"), 1);
    // Returns 1, not 2: j1 was requeued by the call before and belongs to V1, and j3 is paused.
    EXPECT_EQ(store_->requeueJobsForReconnectedVolume("V2"), 1);
    // One history row for each requeued job, carrying its own disk. A second row for j1 here would
    // mean that the V2 call picked jobs by their new state and not by what it had changed itself.
    EXPECT_EQ(rows("SELECT job_id,event,bytes,retries,reason,json_extract(details_json,'$.volumeUUID') "
                   "FROM job_history ORDER BY id;"),
              (Rows{row({"j1", "queued", "0", "0", std::string(SQLiteStore::kVolumeReconnectedReason).c_str(), "V1"}),
                    row({"j2", "queued", "0", "0", std::string(SQLiteStore::kVolumeReconnectedReason).c_str(), "V2"})}));
    // The paused job keeps its state and gets no recovery decision; plugging the disk in does not
    // undo a pause.
    EXPECT_EQ(rows("SELECT id,state,recovery_decision FROM jobs ORDER BY id;"),
              (Rows{row({"j1", "queued", "volume_reconnected"}), row({"j2", "queued", "volume_reconnected"}),
                    row({"j3", "paused", "NULL"})}));
    // One audit row for each call that requeued something, with that call's own count.
    EXPECT_EQ(rows("SELECT entity_id,json_extract(details_json,'$.requeuedJobs') FROM audit_log "
                   "WHERE event_type='volume_reconnected_requeue' ORDER BY id;"),
              (Rows{row({"V1", "1"}), row({"V2", "1"})}));
}

TEST_F(RevalidationTest, ForgettingAVolumeKeepsOnlyTheScanAReplacementNames) {
    const std::string root = "/media/u/OLD/Video";
    // Two scans of the same root: the replacement seeded below names the first, and the second
    // becomes the disk's latest. Just the first has a reason to outlive the forgetting.
    fullScan("OLD", "local-scan:proof", root, {scannedFile(root, "a.mov")});
    fullScan("OLD", "local-scan:later", root, {scannedFile(root, "a.mov"), scannedFile(root, "b.mov")});
    fullScan("NEW", "local-scan:new", "/media/u/NEW/Video", {scannedFile("/media/u/NEW/Video", "a.mov")});
    // Puts c.mov in the index without a scan listing it, so the forgetting has to clear files by
    // disk and not by scan.
    store_->indexVerifiedArchiveFile("OLD", root, root + "/c.mov", 1, 5, kHashA);
    test::seedQueueJob(*db_, {.id = "j", .projectID = "P"}, {{.id = "f"}});
    // The same file is matched on both disks; the removal must follow the disk and leave the proof
    // on NEW alone.
    seedMatch("f", "OLD", root + "/a.mov", kHashA, 100);
    seedMatch("f", "NEW", "/media/u/NEW/Video/a.mov", kHashA, 100);
    // The replacement's verified_scan_id points at "local-scan:proof", which is why that scan
    // cannot be deleted with the rest. The archived locations are paired like the matches, one for
    // each disk.
    db_->exec("INSERT INTO archived_project_locations(job_id,project_id,media_track,destination_profile_id,volume_uuid,"
              "destination_root,selected_files,verified_files,verified_bytes,verified_at) VALUES"
              "('j','P','video','p','OLD','r',1,1,1,'x'),('j','P','video','p','NEW','r',1,1,1,'x');"
              "INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,new_root,"
              "verified_scan_id,migrated_jobs,blocked_jobs,created_at) VALUES('r','video','OLD','NEW','/o','/n',"
              "'local-scan:proof',0,0,'x');");
    // The test passes the file count and byte total in, and the audit row below must show the same
    // 3 and 205.
    store_->inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { store_->forgetArchiveVolumeContents(tx, "OLD", 3, 205); });

    // "local-scan:later" goes although it is the newer scan; being named by a replacement is what
    // counts, not age.
    EXPECT_EQ(rows("SELECT id FROM local_archive_scans WHERE volume_uuid='OLD';"), (Rows{row({"local-scan:proof"})}));
    EXPECT_EQ(rows("SELECT volume_uuid,count(*) FROM local_archive_files GROUP BY volume_uuid;"),
              (Rows{row({"NEW", "1"})}));
    EXPECT_EQ(rows("SELECT volume_uuid FROM local_cloud_matches;"), (Rows{row({"NEW"})}));
    EXPECT_EQ(rows("SELECT volume_uuid FROM archived_project_locations;"), (Rows{row({"NEW"})}));
    // The OLD disk stays registered, but its last scan is cleared, since last_scan_id would
    // otherwise name the deleted "local-scan:later". NEW keeps its own.
    EXPECT_EQ(rows("SELECT volume_uuid,last_scan_id,last_scan_completed_at IS NULL FROM archive_volumes "
                   "ORDER BY volume_uuid;"),
              (Rows{row({"NEW", "local-scan:new", "0"}), row({"OLD", "NULL", "1"})}));
    EXPECT_EQ(rows("SELECT actor,entity_id,json_extract(details_json,'$.files'),json_extract(details_json,'$.bytes') "
                   "FROM audit_log WHERE event_type='archive_volume_contents_forgotten';"),
              (Rows{row({"manager", "OLD", "3", "205"})}));
    // SQLite returns one row for each broken reference, so an empty result shows that nothing left
    // behind points at a deleted row.
    EXPECT_EQ(rows("PRAGMA foreign_key_check;"), Rows{});
}

TEST_F(RevalidationTest, LocationsAndCatalogRowsAreReadBack) {
    fullScan("V1", "local-scan:1", "/m/V1/Video", {scannedFile("/m/V1/Video", "P/a.mov", 7)});
    // A full scan of the same root that finds nothing takes P/a.mov off the list of present files.
    fullScan("V1", "local-scan:2", "/m/V1/Video", {});
    // Uses another root on the same disk, so it says nothing about the files under Video and
    // cannot bring a.mov back.
    fullScan("V1", "local-scan:3", "/m/V1/Photo", {scannedFile("/m/V1/Photo", "Q/b.cr3", 9)});
    // One row is left, with the root and the relative path kept apart and the size from the scan
    // that found it.
    EXPECT_EQ(store_->loadPresentArchiveFileLocations(),
              (std::vector<ArchiveCatalogIndexRow>{{"V1", "/m/V1/Photo", "Q/b.cr3", 9}}));
    db_->exec("INSERT INTO archived_project_locations(job_id,project_id,media_track,destination_profile_id,volume_uuid,"
              "destination_root,selected_files,verified_files,verified_bytes,verified_at) VALUES"
              "('j1','P','video','p','V1','r1',1,2,20,'2026-05-01 10:00:00'),"
              "('j2','P','video','p','V1','r2',1,3,30,'2026-05-02 10:00:00'),"
              "('j3','P','photo','p','V9','r',1,1,1,'not a time');");
    // The jobs j1 and j2 share project, track and disk and merge into one location even though
    // their roots differ; j3 differs in track and disk and stays on its own.
    const auto locations = store_->loadProjectArchiveLocations();
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[0].mediaTrack, MediaTrack::photo);
    // V9 was never scanned here, so no volume supplies a name; the location is still listed and
    // its name stays blank.
    EXPECT_EQ(locations[0].volumeDisplayName, "");
    // A time that cannot be read gives no value and does not make the whole listing fail.
    EXPECT_FALSE(locations[0].verifiedAt.has_value());
    EXPECT_EQ(locations[1].volumeDisplayName, "Disk V1");
    // The sums over both jobs: 2 + 3 files here and 20 + 30 bytes below.
    EXPECT_EQ(locations[1].verifiedFiles, 5);
    EXPECT_EQ(locations[1].verifiedBytes, 50);
    // The later of the two jobs' times stands for the merged location.
    EXPECT_EQ(locations[1].verifiedAt, SQLiteStore::parseTimestamp("2026-05-02 10:00:00"));
}

// The details are compared as text, so the order of the keys matters as well as the numbers. Both
// events concern the catalog as a whole and carry no entity id.
TEST_F(RevalidationTest, RevalidationAuditRows) {
    store_->recordRevalidationChanges(10, 2, 1);
    // The disks are written as one comma-separated string, not as a JSON array; whoever reads the
    // entry has to split it.
    store_->recordRevalidationWithheld(300, {"V1", "V2"});
    EXPECT_EQ(rows("SELECT event_type,entity_type,entity_id,details_json FROM audit_log ORDER BY id;"),
              (Rows{row({"local_archive_revalidation_changed", "archive_catalog", "NULL",
                         R"({"checkedFiles":10,"missingFiles":2,"changedFiles":1,"cloudMutation":0,"localMutation":0})"}),
                    row({"local_archive_revalidation_withheld", "archive_catalog", "NULL",
                         R"({"withheldFiles":300,"volumes":"V1,V2","cloudMutation":0,"localMutation":0})"})}));
}

}  // namespace
}  // namespace vandrel
