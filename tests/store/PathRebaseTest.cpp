// Volume path rebasing (the prefix rule, every table that stores disk paths, a scan at the
// new path that came first) and the all-or-nothing promise of the archive index's own
// transactions.
#include <functional>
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

// Checks how the store rewrites a volume's stored paths when its mount point changes, and that a
// failed operation leaves no trace. Each test seeds rows through scans, helpers and raw SQL, calls
// the store, then reads the tables back as text rows and compares whole results, so a row that
// moved by mistake shows up as well as one that was left behind. The last test goes beyond
// rebasing: it breaks one write of each listed operation with a trigger and compares a snapshot of
// the tables from before and after the failure.
class PathRebaseTest : public test::ArchiveIndexTest {
protected:
    // An unhashed row shows '-', so a hash lost or taken from the wrong row in a merge is seen in
    // the same comparison as the paths.
    Rows indexedPaths() {
        return rows("SELECT absolute_path,root_path,COALESCE(content_hash,'-') FROM local_archive_files "
                    "ORDER BY absolute_path;");
    }
    // count(*) gives a row even when nothing matches, so the result can be dereferenced without a
    // check.
    std::int64_t rebaseAudits() {
        return std::stoll(*value("SELECT count(*) FROM audit_log WHERE event_type='archive_volume_path_rebased';"));
    }
};

TEST_F(PathRebaseTest, PathsUnderTheOldMountMoveAndNothingElse) {
    const std::string mount = "/Volumes/Disk";
    // The quote would end an SQL string built by pasting the path in, % and _ are wildcards in
    // LIKE, and ё takes two bytes in UTF-8, so lengths in bytes and in characters differ.
    const std::string quoted = "/Volumes/Disk/O'Brien%_ё";
    fullScan("V", "local-scan:1", mount, {scannedFile(mount, "2024/x.mov"), scannedFile(mount, "O'Brien%_ё/y.mov")});
    // A near miss: the text starts with the old mount but goes on with a space, not a slash. A
    // plain prefix test would turn it into '/Volumes/Archive 1 2/a.mov'.
    fullScan("V", "local-scan:2", "/Volumes/Disk 2", {scannedFile("/Volumes/Disk 2", "a.mov")});
    // Differs from the old mount only in case. LIKE ignores ASCII case by default, so a LIKE match
    // would move this row too.
    fullScan("V", "local-scan:3", "/Volumes/disk", {scannedFile("/Volumes/disk", "b.mov")});
    // The same mount path on another volume must stay, because a rebase is bound to the volume and
    // not to the path alone.
    fullScan("W", "local-scan:4", mount, {scannedFile(mount, "other-volume.mov")});
    // f1 points at a file below the mount and f2 at the mount itself. In duplicate_of_path only
    // the first moves.
    test::seedQueueJob(*db_, {.id = "j", .projectID = "P", .volumeSnapshot = "V", .rootSnapshot = mount},
                       {{.id = "f1", .duplicateOfPath = quoted + "/y.mov"}, {.id = "f2", .duplicateOfPath = mount}});
    seedMatch("f1", "V", quoted + "/y.mov", kHashA, 100);
    // Each column is judged by its own value: partial_path lies under the old mount and moves,
    // while final_path in the same row lies on '/Volumes/Disk 2' and stays. actual_path equals the
    // mount exactly, so it must become the bare new mount.
    db_->exec("UPDATE jobs SET destination_mount_snapshot='/Volumes/Disk';"
              "INSERT INTO chunks(file_id,chunk_index,offset,length,state,bytes_written,retries,partial_path,updated_at)"
              " VALUES('f1',0,0,1,'queued',1,0,'/Volumes/Disk/.part/f1','x');"
              "INSERT INTO pending_verifications(file_id,job_id,media_track,volume_uuid,partial_path,final_path,"
              "staged_at,updated_at) VALUES('f1','j','video','V','/Volumes/Disk/.part/f1','/Volumes/Disk 2/f1','x','x');"
              "INSERT INTO local_path_overrides(file_id,relative_path,expected_path,actual_path,reason,created_at,"
              "updated_at) VALUES('f1','r','/Volumes/Disk/e','/Volumes/Disk','why','x','x');");
    // A profile of the volume whose mount point is elsewhere keeps its path even under old.
    db_->exec("INSERT INTO destination_profiles(id,media_track,display_name,volume_uuid,expected_mount_point,"
              "destination_path,updated_at) VALUES('destination:video','video','Video','V','/Volumes/Disk',"
              "'/Volumes/Disk/Video','x') ON CONFLICT(id) DO UPDATE SET volume_uuid='V',"
              "expected_mount_point='/Volumes/Disk',destination_path='/Volumes/Disk/Video';"
              "UPDATE destination_profiles SET volume_uuid='V',expected_mount_point='/Volumes/Other',"
              "destination_path='/Volumes/Disk/Photo' WHERE id='destination:photo';"
              "");
    test::seedDestinationRow(*db_, "legacy-V", "V", "/Volumes/Disk/Video");
    // The row needs the old mount as its expected mount point; the profiles above show that a
    // destination path under the old mount is not enough by itself.
    db_->exec("UPDATE destinations SET expected_mount_point='/Volumes/Disk' WHERE id='legacy-V';");

    // The old path is passed with a trailing slash on purpose. It has to be dropped before
    // matching, or the root paths stored without one would not be found.
    store_->rebaseVolumePaths("V", "/Volumes/Disk/", "/Volumes/Archive 1");

    // The order is by bytes, with capitals before small letters, which is why '/Volumes/disk'
    // comes after '/Volumes/Disk 2'.
    EXPECT_EQ(rows("SELECT volume_uuid,absolute_path,root_path FROM local_archive_files ORDER BY volume_uuid,absolute_path;"),
              (Rows{row({"V", "/Volumes/Archive 1/2024/x.mov", "/Volumes/Archive 1"}),
                    row({"V", "/Volumes/Archive 1/O'Brien%_ё/y.mov", "/Volumes/Archive 1"}),
                    row({"V", "/Volumes/Disk 2/a.mov", "/Volumes/Disk 2"}),
                    row({"V", "/Volumes/disk/b.mov", "/Volumes/disk"}),
                    row({"W", "/Volumes/Disk/other-volume.mov", "/Volumes/Disk"})}));
    EXPECT_EQ(rows("SELECT local_path FROM local_cloud_matches;"), (Rows{row({"/Volumes/Archive 1/O'Brien%_ё/y.mov"})}));
    EXPECT_EQ(rows("SELECT id,duplicate_of_path FROM files ORDER BY id;"),
              (Rows{row({"f1", "/Volumes/Archive 1/O'Brien%_ё/y.mov"}), row({"f2", "/Volumes/Disk"})}));
    EXPECT_EQ(rows("SELECT id,root_path FROM local_archive_scans WHERE volume_uuid='V' ORDER BY id;"),
              (Rows{row({"local-scan:1", "/Volumes/Archive 1"}), row({"local-scan:2", "/Volumes/Disk 2"}),
                    row({"local-scan:3", "/Volumes/disk"})}));
    EXPECT_EQ(rows("SELECT destination_mount_snapshot,destination_root_snapshot FROM jobs;"),
              (Rows{row({"/Volumes/Archive 1", "/Volumes/Archive 1"})}));
    EXPECT_EQ(rows("SELECT partial_path FROM chunks;"), (Rows{row({"/Volumes/Archive 1/.part/f1"})}));
    EXPECT_EQ(rows("SELECT partial_path,final_path FROM pending_verifications;"),
              (Rows{row({"/Volumes/Archive 1/.part/f1", "/Volumes/Disk 2/f1"})}));
    EXPECT_EQ(rows("SELECT expected_path,actual_path FROM local_path_overrides;"),
              (Rows{row({"/Volumes/Archive 1/e", "/Volumes/Archive 1"})}));
    // The photo profile keeps '/Volumes/Disk/Photo' because its expected mount point is
    // '/Volumes/Other'; the video profile has both of its paths moved.
    EXPECT_EQ(rows("SELECT id,expected_mount_point,destination_path FROM destination_profiles "
                   "WHERE volume_uuid='V' ORDER BY id;"),
              (Rows{row({"destination:photo", "/Volumes/Other", "/Volumes/Disk/Photo"}),
                    row({"destination:video", "/Volumes/Archive 1", "/Volumes/Archive 1/Video"})}));
    EXPECT_EQ(rows("SELECT expected_mount_point,destination_path FROM destinations WHERE id='legacy-V';"),
              (Rows{row({"/Volumes/Archive 1", "/Volumes/Archive 1/Video"})}));
    // The display name follows the mount: it is the last component of the new path.
    EXPECT_EQ(rows("SELECT mount_path,display_name FROM archive_volumes WHERE volume_uuid='V';"),
              (Rows{row({"/Volumes/Archive 1", "Archive 1"})}));
    // The audit row records the old path in its trimmed form, without the slash that was passed
    // in.
    EXPECT_EQ(rows("SELECT entity_id,json_extract(details_json,'$.from'),json_extract(details_json,'$.to') "
                   "FROM audit_log WHERE event_type='archive_volume_path_rebased';"),
              (Rows{row({"V", "/Volumes/Disk", "/Volumes/Archive 1"})}));
    EXPECT_EQ(rows("PRAGMA foreign_key_check;"), Rows{});
}

TEST_F(PathRebaseTest, EmptyOrUnchangedPathsDoNothing) {
    fullScan("V", "local-scan:1", "/Volumes/A", {scannedFile("/Volumes/A", "x.mov")});
    // The first pair is equal once the trailing slash is gone. An old path of '/' is the risky
    // one: trimmed to nothing, it would be a prefix of every absolute path, and '/Volumes/A/x.mov'
    // would become '/Volumes/B/Volumes/A/x.mov'.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"/Volumes/A/", "/Volumes/A"}, {"/", "/Volumes/B"}, {"/Volumes/A", ""}, {"", "/Volumes/B"}}) {
        store_->rebaseVolumePaths("V", from, to);
    }
    // A call that changes nothing must not leave an audit row either.
    EXPECT_EQ(rebaseAudits(), 0);
    EXPECT_EQ(indexedPaths(), (Rows{row({"/Volumes/A/x.mov", "/Volumes/A", "-"})}));
}

// The disk was scanned at its new mount point before the follower rebased the old paths:
// both generations of rows exist. The rows at the new path are newer and stay.
TEST_F(PathRebaseTest, RebaseAfterAScanAtTheNewPathMergesTheRows) {
    const std::string oldMount = "/Volumes/Disk";
    const std::string newMount = "/Volumes/Disk 1";
    fullScan("V", "local-scan:old", oldMount,
             {scannedFile(oldMount, "a.mov"), scannedFile(oldMount, "b.mov"), scannedFile(oldMount, "only-old.mov")});
    // The two generations of a.mov get different hashes, so the result tells which row survived.
    hashFile("V", oldMount + "/a.mov", kHashB);
    fullScan("V", "local-scan:new", newMount, {scannedFile(newMount, "a.mov"), scannedFile(newMount, "b.mov")});
    hashFile("V", newMount + "/a.mov", kHashA);
    test::seedQueueJob(*db_, {.id = "j", .projectID = "P"}, {{.id = "f1"}, {.id = "f2"}});
    // f1 has a match on both generations of a.mov. After the rebase both would name the same path,
    // so only one may remain.
    seedMatch("f1", "V", oldMount + "/a.mov", kHashA, 100, "expected_path", "2026-01-01 00:00:00");
    seedMatch("f1", "V", newMount + "/a.mov", kHashA, 100, "expected_path", "2026-02-01 00:00:00");
    seedMatch("f2", "V", oldMount + "/b.mov", kHashA, 100);  // follows onto the new row

    store_->rebaseVolumePaths("V", oldMount, newMount);

    // a.mov keeps kHashA from the newer row, b.mov collapses into one row, and only-old.mov, which
    // has no counterpart at the new path, is moved there instead of being dropped.
    EXPECT_EQ(indexedPaths(), (Rows{row({"/Volumes/Disk 1/a.mov", "/Volumes/Disk 1", kHashA.c_str()}),
                                    row({"/Volumes/Disk 1/b.mov", "/Volumes/Disk 1", "-"}),
                                    row({"/Volumes/Disk 1/only-old.mov", "/Volumes/Disk 1", "-"})}));
    // For f1 the match already at the new path stays, with its February time. The match of f2 had
    // no rival and just changes its path.
    EXPECT_EQ(rows("SELECT cloud_file_id,local_path,verified_at FROM local_cloud_matches ORDER BY cloud_file_id;"),
              (Rows{row({"f1", "/Volumes/Disk 1/a.mov", "2026-02-01 00:00:00"}),
                    row({"f2", "/Volumes/Disk 1/b.mov", "2026-01-01 00:00:00"})}));
    EXPECT_EQ(rebaseAudits(), 1);
    EXPECT_EQ(rows("PRAGMA foreign_key_check;"), Rows{});
}

// Operations with a transaction of their own are all or nothing: a failure of their last
// write leaves every table as it was.
TEST_F(PathRebaseTest, OwnTransactionsLeaveNothingBehindWhenTheirLastWriteFails) {
    struct Case {
        const char* name;
        // Holds the timing, event and table of a CREATE TRIGGER statement; the loop adds the name
        // in front and the failing body behind.
        const char* trigger;  // makes the operation's last write fail
        std::function<void()> operation;
    };
    const std::string root = "/Volumes/Disk";
    // The lambdas capture by reference and run inside this test, while root and the fixture are
    // still alive.
    const std::vector<Case> cases = {
        {"recording a batch", "BEFORE UPDATE OF discovered_files ON local_archive_scans",
         [&] { store_->recordDiscoveredArchiveFiles("local-scan:2", {scannedFile(root, "new.mov")}); }},
        {"the end of the enumeration", "BEFORE UPDATE OF state ON local_archive_scans",
         [&] { store_->markArchiveScanReconciling("local-scan:2", 0, 0); }},
        {"recovery", "BEFORE UPDATE OF last_scan_id ON archive_volumes",
         [&] { store_->recoverInterruptedArchiveScans(); }},
        {"rebasing", "BEFORE INSERT ON audit_log", [&] { store_->rebaseVolumePaths("V", root, "/Volumes/New"); }},
        {"a trashed copy", "BEFORE INSERT ON audit_log", [&] { store_->recordDuplicateCopyTrashed("V", root); }},
        {"reconnect requeue", "BEFORE INSERT ON audit_log", [&] { store_->requeueJobsForReconnectedVolume("V"); }},
        {"adoption", "BEFORE INSERT ON audit_log", [&] { store_->adoptFilesAlreadyOnDestination(MediaTrack::video); }},
        {"a verified download", "BEFORE INSERT ON local_archive_files",
         [&] { store_->indexVerifiedArchiveFile("V", root, root + "/fresh.mov", 1, 1, kHashA); }},
    };
    store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "V", root));
    fullScan("V", "local-scan:1", root, {scannedFile(root, "a.mov"), scannedFile(root, "b.mov")});
    // Left unfinished on purpose: recording a batch, ending the enumeration and recovery all need
    // a scan that is still open.
    beginScan("V", "local-scan:2", root);
    // The waiting state together with volume V gives the reconnect requeue a job to change before
    // its audit row fails.
    test::seedQueueJob(*db_, {.id = "j", .projectID = "P", .state = "waiting_for_new_disk", .volumeSnapshot = "V"},
                       {{.id = "f1"}});
    seedMatch("f1", "V", root + "/a.mov", kHashA, 100);
    // Folds the tables into one row of text. COALESCE is needed for last_scan_id because joining
    // text with NULL gives NULL, and group_concat would then skip that volume silently.
    const std::string snapshot =
        "SELECT (SELECT group_concat(absolute_path||present||last_scan_id,'|') FROM local_archive_files),"
        "(SELECT group_concat(id||state||discovered_files,'|') FROM local_archive_scans),"
        "(SELECT group_concat(local_path,'|') FROM local_cloud_matches),"
        "(SELECT group_concat(mount_path||COALESCE(last_scan_id,'-'),'|') FROM archive_volumes),"
        "(SELECT group_concat(state||verification_state,'|') FROM jobs JOIN files),"
        "(SELECT count(*) FROM audit_log),(SELECT count(*) FROM job_history);";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read afresh for each case, so a leftover from one operation is reported under its own
        // name and does not fail the cases after it.
        const Rows before = rows(snapshot);
        // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction
        // open. The earlier writes of the operation disappear only if the store itself rolls back,
        // and that is what is tested.
        db_->exec(std::string("CREATE TRIGGER fail_last_write ") + c.trigger +
                  " BEGIN SELECT RAISE(ABORT,'injected failure'); END;");
        // EXPECT and not ASSERT, so the trigger is dropped even when nothing was thrown; otherwise
        // the next case could not create one of the same name.
        EXPECT_THROW(c.operation(), StoreError);
        db_->exec("DROP TRIGGER fail_last_write;");
        EXPECT_EQ(rows(snapshot), before);
    }
}

}  // namespace
}  // namespace vandrel
