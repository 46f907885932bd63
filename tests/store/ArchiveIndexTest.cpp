// The archive index: scans from begin to completion, hashes kept or cleared on rescan,
// presence per root (mark and sweep, failed and interrupted scans), unhashed pages,
// verified downloads, duplicate copies moved to the Trash, and the query plans.

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ArchiveIndexFixture.h"
#include "platform/FileAttributes.h"

namespace vandrel {
namespace {

using test::ArchiveIndexTest;
using test::kHashA;
using test::row;
using test::Rows;
using test::scannedFile;

constexpr const char* kVolume = "VOL-1";
constexpr const char* kRoot = "/media/u/VOL-1/Video";

TEST_F(ArchiveIndexTest, RescanKeepsTheHashOnlyForUnchangedSizeAndTime) {
    struct Case {
        const char* name;
        std::int64_t size;
        double modificationTime;
        bool hashKept;
    };
    const std::vector<Case> cases = {
        {"unchanged", 100, 1000.5, true},
        {"size changed", 101, 1000.5, false},
        {"time changed by a microsecond", 100, 1000.500001, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string relative = "P/file" + std::to_string(n++) + ".mov";
        const std::string path = std::string(kRoot) + "/" + relative;
        fullScan(kVolume, "local-scan:a" + relative, kRoot, {scannedFile(kRoot, relative)});
        hashFile(kVolume, path, kHashA);
        db_->exec("UPDATE local_archive_files SET first_seen_at='2020-01-01 00:00:00';");
        fullScan(kVolume, "local-scan:b" + relative, kRoot, {scannedFile(kRoot, relative, c.size, c.modificationTime)});
        const Rows expected = c.hashKept ? Rows{row({kHashA.c_str(), "100", "1000.5", "1", "2020-01-01 00:00:00"})}
                                         : Rows{row({"NULL", "NULL", "NULL", "1", "2020-01-01 00:00:00"})};
        EXPECT_EQ(rows("SELECT content_hash,hash_size,hash_modification_time,present,first_seen_at "
                       "FROM local_archive_files WHERE absolute_path='" + path + "';"),
                  expected);
    }
}

TEST_F(ArchiveIndexTest, ScanSweepsOnlyItsRootAndKeepsADownloadIndexedMeanwhile) {
    const std::string other = "/media/u/VOL-1/Photo";
    fullScan(kVolume, "local-scan:1", kRoot, {scannedFile(kRoot, "A/kept.mov"), scannedFile(kRoot, "A/gone.mov")});
    fullScan(kVolume, "local-scan:2", other, {scannedFile(other, "B/photo.cr3")});
    db_->exec("UPDATE local_archive_files SET last_seen_at='2020-01-01 00:00:00';");

    beginScan(kVolume, "local-scan:3", kRoot);
    db_->exec("UPDATE local_archive_scans SET started_at='2025-01-01 00:00:00' WHERE id='local-scan:3';");
    store_->recordDiscoveredArchiveFiles("local-scan:3", {scannedFile(kRoot, "A/kept.mov")});
    // Verified by a download while the scan runs, after the enumeration passed its folder.
    store_->indexVerifiedArchiveFile(kVolume, kRoot, std::string(kRoot) + "/A/downloaded.mov", 5.0, 7, kHashA);
    store_->markArchiveScanReconciling("local-scan:3", 1, 100);
    completeScan("local-scan:3");

    EXPECT_EQ(presence(kVolume), (Rows{row({"/media/u/VOL-1/Photo/B/photo.cr3", "1"}),
                                       row({"/media/u/VOL-1/Video/A/downloaded.mov", "1"}),
                                       row({"/media/u/VOL-1/Video/A/gone.mov", "0"}),
                                       row({"/media/u/VOL-1/Video/A/kept.mov", "1"})}));
    EXPECT_EQ(rows("SELECT state,discovered_files,discovered_bytes,completed_at IS NOT NULL,error_message "
                   "FROM local_archive_scans WHERE id='local-scan:3';"),
              (Rows{row({"completed", "1", "100", "1", "NULL"})}));
    EXPECT_EQ(rows("SELECT last_scan_id,last_scan_completed_at IS NOT NULL FROM archive_volumes;"),
              (Rows{row({"local-scan:3", "1"})}));
    EXPECT_EQ(rows("SELECT actor,entity_id,json_extract(details_json,'$.rootPath'),"
                   "json_extract(details_json,'$.discoveredFiles') FROM audit_log "
                   "WHERE event_type='local_archive_reconciled' ORDER BY id DESC LIMIT 1;"),
              (Rows{row({"system", kVolume, kRoot, "1"})}));
}

// A scan of the volume folder sweeps every row below it, also rows first indexed under a
// track folder by a verified download; what was written after it began is spared, even in
// the very second it began. A scan of the track folder leaves a sibling whose name only
// begins like it.
TEST_F(ArchiveIndexTest, ScanSweepsRowsOfOtherRootsBelowItButNothingWrittenAfterItBegan) {
    const std::string volumeRoot = "/media/u/VOL-1";
    const std::string track = volumeRoot + "/Video";
    fullScan(kVolume, "local-scan:1", volumeRoot,
             {scannedFile(volumeRoot, "Video/A/kept.mov"), scannedFile(volumeRoot, "Videos/sibling.mov")});
    store_->indexVerifiedArchiveFile(kVolume, track, track + "/A/deleted.mov", 5.0, 7, kHashA);
    store_->indexVerifiedArchiveFile(kVolume, track, track + "/A/reverified.mov", 5.0, 7, kHashA);

    beginScan(kVolume, "local-scan:2", volumeRoot);
    // Everything happens in one second: only the order of the writes tells them apart.
    db_->exec("UPDATE local_archive_files SET last_seen_at=(SELECT started_at FROM local_archive_scans "
              "WHERE id='local-scan:2');");
    store_->recordDiscoveredArchiveFiles(
        "local-scan:2", {scannedFile(volumeRoot, "Video/A/kept.mov"), scannedFile(volumeRoot, "Videos/sibling.mov")});
    store_->indexVerifiedArchiveFile(kVolume, track, track + "/A/reverified.mov", 5.0, 7, kHashA);
    store_->indexVerifiedArchiveFile(kVolume, track, track + "/A/new.mov", 5.0, 7, kHashA);
    store_->markArchiveScanReconciling("local-scan:2", 2, 200);
    completeScan("local-scan:2");
    const Rows expected{row({"/media/u/VOL-1/Video/A/deleted.mov", "0"}), row({"/media/u/VOL-1/Video/A/kept.mov", "1"}),
                        row({"/media/u/VOL-1/Video/A/new.mov", "1"}), row({"/media/u/VOL-1/Video/A/reverified.mov", "1"}),
                        row({"/media/u/VOL-1/Videos/sibling.mov", "1"})};
    EXPECT_EQ(presence(kVolume), expected);

    fullScan(kVolume, "local-scan:3", track,
             {scannedFile(track, "A/kept.mov"), scannedFile(track, "A/reverified.mov"), scannedFile(track, "A/new.mov")});
    EXPECT_EQ(presence(kVolume), expected);
}

// The walk never visits hidden names or names that are not UTF-8, so their rows are not
// swept by a walk that did not find them (a downloaded "._A001.MOV" stays present).
TEST_F(ArchiveIndexTest, RowsTheWalkNeverVisitsAreNotSwept) {
    const std::vector<std::string> names = {"A/._A001.MOV", ".cache/A/x.mov", "A/.B/y.mov", "A/bad\xfe.mov",
                                            "A/gone.mov", "A/.../z.mov"};
    fullScan(kVolume, "local-scan:1", kRoot, {scannedFile(kRoot, "A/kept.mov")});
    for (const std::string& name : names)
        store_->indexVerifiedArchiveFile(kVolume, kRoot, std::string(kRoot) + "/" + name, 5.0, 7, kHashA);
    fullScan(kVolume, "local-scan:2", kRoot, {scannedFile(kRoot, "A/kept.mov")});
    EXPECT_EQ(rows("SELECT relative_path,present FROM local_archive_files ORDER BY relative_path;"),
              (Rows{row({".cache/A/x.mov", "1"}), row({"A/.../z.mov", "1"}), row({"A/.B/y.mov", "1"}),
                    row({"A/._A001.MOV", "1"}), row({"A/bad\xfe.mov", "1"}), row({"A/gone.mov", "0"}),
                    row({"A/kept.mov", "1"})}));
}

// Two scans of nested roots at once: a file the other scan recorded while this one walked
// is not swept by this one, whichever began first.
TEST_F(ArchiveIndexTest, ARowRecordedByAScanWalkingMeanwhileIsSpared) {
    const std::string volumeRoot = "/media/u/VOL-1";
    const std::string track = volumeRoot + "/Video";
    fullScan(kVolume, "local-scan:1", volumeRoot,
             {scannedFile(volumeRoot, "Video/A/a.mov"), scannedFile(volumeRoot, "Video/A/b.mov")});
    beginScan(kVolume, "local-scan:outer", volumeRoot);
    beginScan(kVolume, "local-scan:inner", track);
    store_->recordDiscoveredArchiveFiles("local-scan:outer", {scannedFile(volumeRoot, "Video/A/a.mov")});
    store_->recordDiscoveredArchiveFiles("local-scan:inner", {scannedFile(track, "A/a.mov")});
    store_->recordDiscoveredArchiveFiles("local-scan:inner", {scannedFile(track, "A/b.mov")});
    store_->markArchiveScanReconciling("local-scan:inner", 2, 200);
    store_->markArchiveScanReconciling("local-scan:outer", 1, 100);
    EXPECT_EQ(presence(kVolume), (Rows{row({"/media/u/VOL-1/Video/A/a.mov", "1"}),
                                       row({"/media/u/VOL-1/Video/A/b.mov", "1"})}));
}

// A scan that fails before its enumeration is complete changes no presence: the files it
// had not reached yet are still on the disk.
TEST_F(ArchiveIndexTest, FailedScanLeavesPresenceAsTheLastCompletedEnumeration) {
    fullScan(kVolume, "local-scan:1", kRoot, {scannedFile(kRoot, "A/first.mov"), scannedFile(kRoot, "B/later.mov")});
    beginScan(kVolume, "local-scan:2", kRoot);
    store_->recordDiscoveredArchiveFiles("local-scan:2", {scannedFile(kRoot, "A/first.mov")});
    store_->markArchiveScanFailed("local-scan:2", "Диск отключён");

    EXPECT_EQ(presence(kVolume), (Rows{row({"/media/u/VOL-1/Video/A/first.mov", "1"}),
                                       row({"/media/u/VOL-1/Video/B/later.mov", "1"})}));
    EXPECT_EQ(rows("SELECT state,error_message FROM local_archive_scans WHERE id='local-scan:2';"),
              (Rows{row({"failed", "Диск отключён"})}));
}

// A volume's last scan names its newest completed scan once a later scan failed, at once
// and also when a failed scan was left named by an earlier version.
TEST_F(ArchiveIndexTest, AFailedScanIsNeverTheVolumesLastScan) {
    fullScan(kVolume, "local-scan:1", kRoot, {scannedFile(kRoot, "A/a.mov")});
    // The pseudo-scan of verified downloads, completed later, is no scan of the disk.
    store_->indexVerifiedArchiveFile(kVolume, kRoot, std::string(kRoot) + "/A/d.mov", 5.0, 7, kHashA);
    beginScan(kVolume, "local-scan:2", kRoot);
    store_->markArchiveScanFailed("local-scan:2", "Сверка отменена");
    EXPECT_EQ(rows("SELECT last_scan_id FROM archive_volumes;"), (Rows{row({"local-scan:1"})}));

    beginScan("VOL-NEW", "local-scan:3", "/media/u/VOL-NEW");
    store_->markArchiveScanFailed("local-scan:3", "Сверка отменена");
    EXPECT_EQ(rows("SELECT last_scan_id FROM archive_volumes WHERE volume_uuid='VOL-NEW';"), (Rows{row({"NULL"})}));

    db_->exec("UPDATE archive_volumes SET last_scan_id='local-scan:2' WHERE volume_uuid='VOL-1';");
    store_->recoverInterruptedArchiveScans();
    EXPECT_EQ(rows("SELECT volume_uuid,last_scan_id FROM archive_volumes ORDER BY volume_uuid;"),
              (Rows{row({kVolume, "local-scan:1"}), row({"VOL-NEW", "NULL"})}));
}

// Restart in the middle of a scan: a file the last completed scan found gone stays gone,
// so it can never prove a match again.
TEST_F(ArchiveIndexTest, InterruptedScanRecoversToTheLastCompletedEnumeration) {
    fullScan(kVolume, "local-scan:0", kRoot, {scannedFile(kRoot, "A/stays.mov"), scannedFile(kRoot, "A/gone.mov")});
    fullScan(kVolume, "local-scan:1", kRoot, {scannedFile(kRoot, "A/stays.mov")});
    db_->exec("UPDATE local_archive_scans SET completed_at='2026-01-01 00:00:00' WHERE id='local-scan:0';");
    beginScan(kVolume, "local-scan:2", kRoot);
    store_->recordDiscoveredArchiveFiles("local-scan:2", {scannedFile(kRoot, "A/new.mov")});
    beginScan("VOL-NEVER", "local-scan:9", "/media/u/VOL-NEVER");

    store_.reset();
    store_ = openStore();
    store_->recoverInterruptedArchiveScans();

    EXPECT_EQ(presence(kVolume), (Rows{row({"/media/u/VOL-1/Video/A/gone.mov", "0"}),
                                       row({"/media/u/VOL-1/Video/A/new.mov", "1"}),
                                       row({"/media/u/VOL-1/Video/A/stays.mov", "1"})}));
    EXPECT_EQ(rows("SELECT id,state,error_message FROM local_archive_scans WHERE id IN('local-scan:2','local-scan:9') "
                   "ORDER BY id;"),
              (Rows{row({"local-scan:2", "interrupted", std::string(SQLiteStore::kInterruptedArchiveScanMessage).c_str()}),
                    row({"local-scan:9", "interrupted",
                         std::string(SQLiteStore::kInterruptedArchiveScanMessage).c_str()})}));
    EXPECT_EQ(rows("SELECT volume_uuid,last_scan_id FROM archive_volumes ORDER BY volume_uuid;"),
              (Rows{row({kVolume, "local-scan:1"}), row({"VOL-NEVER", "NULL"})}));
    EXPECT_EQ(rows("PRAGMA integrity_check;"), (Rows{row({"ok"})}));
    EXPECT_EQ(rows("PRAGMA foreign_key_check;"), Rows{});
}

TEST_F(ArchiveIndexTest, UnknownScanFailsBeforeWritingAndAnEmptyBatchTouchesNothing) {
    store_->recordDiscoveredArchiveFiles("local-scan:unknown", {});
    try {
        store_->recordDiscoveredArchiveFiles("local-scan:unknown", {scannedFile(kRoot, "A/x.mov")});
        FAIL() << "an unknown scan was accepted";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), "Local archive scan не найден: local-scan:unknown");
    }
    EXPECT_THROW(store_->archiveScanVolumeUUID("local-scan:unknown"), StoreError);
    EXPECT_EQ(value("SELECT count(*) FROM local_archive_files;"), "0");
    // The follow-up steps on an unknown scan change nothing and do not fail.
    store_->markArchiveScanReconciling("local-scan:unknown", 1, 1);
    store_->markArchiveScanFailed("local-scan:unknown", "x");
    completeScan("local-scan:unknown");
    EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE event_type='local_archive_reconciled';"), "0");
}

// Stored, "A/b\0c.mov" listed as "b" (SQLite's text functions stop at the NUL). No disk
// path holds one: such a path is refused where it enters, and nothing of the call is written.
TEST_F(ArchiveIndexTest, PathWithANulByteIsRefusedBeforeAnythingIsWritten) {
    using namespace std::string_literals;
    beginScan(kVolume, "local-scan:1", kRoot);
    const LocalArchiveFileRecord fine = scannedFile(kRoot, "A/a.mov");
    LocalArchiveFileRecord inRoot = fine;
    inRoot.rootPath += "\0x"s;
    for (const LocalArchiveFileRecord& bad : {scannedFile(kRoot, "A/b\0c.mov"s), scannedFile(kRoot, "A\0B/c.mov"s), inRoot}) {
        EXPECT_THROW(store_->recordDiscoveredArchiveFiles("local-scan:1", {fine, bad}), std::invalid_argument);
    }
    EXPECT_THROW(store_->indexVerifiedArchiveFile(kVolume, kRoot, std::string(kRoot) + "/A/b\0c.mov"s, 1, 1, kHashA),
                 std::invalid_argument);
    EXPECT_THROW(store_->indexVerifiedArchiveFile(kVolume, std::string(kRoot) + "\0"s, std::string(kRoot) + "/A/b.mov",
                                                  1, -1, kHashA),
                 std::invalid_argument);
    EXPECT_EQ(value("SELECT count(*) FROM local_archive_files;"), "0");
    EXPECT_EQ(value("SELECT discovered_files FROM local_archive_scans WHERE id='local-scan:1';"), "0");
    EXPECT_TRUE(store_->loadArchiveFolderListing(kVolume, kRoot, "A").empty());
}

TEST_F(ArchiveIndexTest, UnhashedPagesAreBytewiseOrderedClampedAndSkipHashedAndAbsentRows) {
    std::vector<LocalArchiveFileRecord> files;
    for (int i = 0; i < 1002; ++i) files.push_back(scannedFile(kRoot, "P/f" + std::to_string(1000 + i) + ".mov"));
    files.push_back(scannedFile(kRoot, "P/B.mov"));
    files.push_back(scannedFile(kRoot, "P/a.mov"));
    fullScan(kVolume, "local-scan:1", kRoot, files);
    hashFile(kVolume, std::string(kRoot) + "/P/f1000.mov", kHashA);
    db_->exec("UPDATE local_archive_files SET present=0 WHERE absolute_path LIKE '%/f1001.mov';");

    const auto one = store_->loadUnhashedArchiveFiles(kVolume, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (UnhashedLocalFile{std::string(kRoot) + "/P/B.mov", 100, 1000.5}));
    const auto page = store_->loadUnhashedArchiveFiles(kVolume, 5000);
    ASSERT_EQ(page.size(), 1000u);
    EXPECT_EQ(page[1].absolutePath, std::string(kRoot) + "/P/a.mov");  // "B" < "a" in byte order
    EXPECT_EQ(page[2].absolutePath, std::string(kRoot) + "/P/f1002.mov");
    EXPECT_TRUE(store_->loadUnhashedArchiveFiles("VOL-OTHER", 10).empty());
}

TEST_F(ArchiveIndexTest, VerifiedDownloadIsIndexedUnderThePseudoScan) {
    db_->exec("INSERT INTO archive_volumes(volume_uuid,display_name,mount_path,filesystem,first_seen_at,last_seen_at) "
              "VALUES('VOL-1','Disk','/media/u/VOL-1','exfat',datetime('now'),datetime('now'));");
    const std::string path = std::string(kRoot) + "/2024/Shoot/A001.mov";
    store_->indexVerifiedArchiveFile(kVolume, std::string(kRoot) + "/", path, 12.25, 500, kHashA);
    store_->indexVerifiedArchiveFile("VOL-UNKNOWN", kRoot, path, 1, 1, kHashA);
    store_->indexVerifiedArchiveFile(kVolume, kRoot, "/media/u/VOL-1/Other/x.mov", 1, 1, kHashA);
    store_->indexVerifiedArchiveFile(kVolume, kRoot, "/media/u/VOL-1/VideoX/x.mov", 1, 1, kHashA);
    const std::string columns =
        "SELECT volume_uuid,absolute_path,root_path,relative_path,top_level_folder,file_name,size,modification_time,"
        "content_hash,hash_size,hash_modification_time,present,last_scan_id FROM local_archive_files;";
    EXPECT_EQ(rows(columns), (Rows{row({kVolume, path.c_str(), kRoot, "2024/Shoot/A001.mov", "2024", "A001.mov", "500",
                                        "12.25", kHashA.c_str(), "500", "12.25", "1", "app-verified:VOL-1"})}));
    EXPECT_EQ(rows("SELECT id,state,root_path FROM local_archive_scans;"),
              (Rows{row({"app-verified:VOL-1", "completed", kRoot})}));

    // Later: only size, time, hash, presence and last seen change.
    db_->exec("UPDATE local_archive_files SET present=0,first_seen_at='2020-01-01 00:00:00',"
              "last_seen_at='2020-01-01 00:00:00';");
    store_->indexVerifiedArchiveFile(kVolume, "/media/u/VOL-1", path, 13.5, 600, test::kHashB);
    EXPECT_EQ(rows("SELECT root_path,relative_path,size,modification_time,content_hash,hash_size,present,"
                   "first_seen_at,last_seen_at>'2020-01-01 00:00:00' FROM local_archive_files;"),
              (Rows{row({kRoot, "2024/Shoot/A001.mov", "600", "13.5", test::kHashB.c_str(), "600", "1",
                         "2020-01-01 00:00:00", "1"})}));
}

// The engine passes -1 when it does not know the size. An unknown size is never indexed as
// a size: size and time come from the file itself, and what is not a regular file is not
// indexed at all.
TEST_F(ArchiveIndexTest, UnknownSizeIsReadFromTheFileOrNotIndexed) {
    const std::filesystem::path root = dir_.path() / "disk";
    std::filesystem::create_directories(root / "P");
    std::ofstream(root / "P/real.mov") << "0123456789";
    std::filesystem::create_symlink(root / "P/real.mov", root / "P/link.mov");
    std::filesystem::create_directories(root / "P/folder.mov");
    const double mtime = platform::FileAttributeReader::system().attributesOfItem(root / "P/real.mov").modificationTime;
    db_->exec("INSERT INTO archive_volumes(volume_uuid,display_name,mount_path,filesystem,first_seen_at,last_seen_at) "
              "VALUES('VOL-1','Disk','/','exfat',datetime('now'),datetime('now'));");

    for (const char* name : {"real.mov", "link.mov", "folder.mov", "missing.mov"}) {
        store_->indexVerifiedArchiveFile(kVolume, root.string(), (root / "P" / name).string(), 99.0, -1, kHashA);
    }
    const Rows indexed = rows("SELECT file_name,size,hash_size,modification_time=hash_modification_time,"
                              "modification_time FROM local_archive_files;");
    ASSERT_EQ(indexed.size(), 1u);
    EXPECT_EQ(indexed[0][0], "real.mov");
    EXPECT_EQ(indexed[0][1], "10");
    EXPECT_EQ(indexed[0][2], "10");
    EXPECT_EQ(indexed[0][3], "1");
    Statement stored(db_->handle(), "SELECT modification_time FROM local_archive_files;");
    ASSERT_TRUE(stored.step());
    EXPECT_EQ(stored.real(0), mtime);  // the very double, not a rounding of it
}

// The trashed path matches itself and what lies below it, compared as the volume's file
// system compares names: ASCII case ignored where it folds case (exFAT here, or as learned
// on the mounted volume), exactly where it tells case apart (ext4, or as learned).
TEST_F(ArchiveIndexTest, TrashedCopyPathMatchesOnlyItselfAsTheDiskComparesNames) {
    const std::string nfc = "\xD0\x99";        // Й
    const std::string nfd = "\xD0\x98\xCC\x86";  // И + combining breve
    const std::vector<std::string> relatives = {
        "Shoot's/a.mov", "Shoot_s/a.mov", "Shoot%s/a.mov", "SHOOT'S/b.mov", "Shoot's 2/a.mov", "Съёмка " + nfc + "/a.mov",
        "Съёмка " + nfd + "/a.mov", "Shoot's", "shoot's/c.mov"};
    const Rows foldedAway{row({"SHOOT'S/b.mov"}), row({"Shoot's"}), row({"Shoot's/a.mov"}), row({"shoot's/c.mov"}),
                          row({("Съёмка " + nfc + "/a.mov").c_str()})};
    const Rows exactlyAway{row({"shoot's/c.mov"}), row({("Съёмка " + nfc + "/a.mov").c_str()})};
    struct Case {
        const char* name;
        const char* filesystem;
        std::optional<bool> learned;
        Rows absent;
    };
    const std::vector<Case> cases = {
        {"exFAT folds case", "exfat", std::nullopt, foldedAway},
        {"ext4 tells case apart", "ext4", std::nullopt, exactlyAway},
        {"learned to fold case", "ext4", true, foldedAway},
        {"learned to tell case apart", "exfat", false, exactlyAway},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string volume = "VOL-T" + std::to_string(++n);
        const std::string root = "/media/u/" + volume;
        std::vector<LocalArchiveFileRecord> files;
        for (const auto& relative : relatives) files.push_back(scannedFile(root, relative));
        fullScan(volume, "local-scan:" + volume, root, files);
        db_->exec("UPDATE archive_volumes SET filesystem='" + std::string(c.filesystem) + "' WHERE volume_uuid='" +
                  volume + "';");
        if (c.learned) store_->recordVolumeFoldsCase(volume, *c.learned);
        EXPECT_EQ(store_->volumeFoldsCase(volume), c.learned);
        store_->recordDuplicateCopyTrashed(volume, root + "/shoot's");
        store_->recordDuplicateCopyTrashed(volume, root + "/Съёмка " + nfc);
        EXPECT_EQ(rows("SELECT relative_path FROM local_archive_files WHERE present=0 AND volume_uuid='" + volume +
                       "' ORDER BY relative_path;"),
                  c.absent);
    }
    EXPECT_EQ(rows("SELECT actor,entity_type,entity_id,json_extract(details_json,'$.path') FROM audit_log "
                   "WHERE event_type='duplicate_copy_trashed' ORDER BY id LIMIT 1;"),
              (Rows{row({"manager", "local_folder", "NULL", "/media/u/VOL-T1/shoot's"})}));
}

// Two disks of the same name mounted at one folder at different times hold files under the
// same paths: a copy trashed on one marks only that disk's files absent, and the present
// files read back name their disk.
TEST_F(ArchiveIndexTest, TrashedCopyMarksOnlyItsOwnVolumesFilesAbsent) {
    const std::string root = "/media/u/Archive/RAW PHOTOS";
    fullScan("VOL-A", "local-scan:A", root,
             {scannedFile(root, "2023/Shoot/a.jpg"), scannedFile(root, "2024/Shoot/a.jpg")});
    fullScan("VOL-B", "local-scan:B", root,
             {scannedFile(root, "2024/Shoot/a.jpg"), scannedFile(root, "2024/Shoot/b.jpg")});
    store_->recordDuplicateCopyTrashed("VOL-A", root + "/2024/Shoot");
    EXPECT_EQ(rows("SELECT volume_uuid,relative_path,present FROM local_archive_files "
                   "ORDER BY volume_uuid,relative_path;"),
              (Rows{row({"VOL-A", "2023/Shoot/a.jpg", "1"}), row({"VOL-A", "2024/Shoot/a.jpg", "0"}),
                    row({"VOL-B", "2024/Shoot/a.jpg", "1"}), row({"VOL-B", "2024/Shoot/b.jpg", "1"})}));
    std::vector<std::string> present;
    for (const LocalArchiveFileRow& file : store_->loadPresentArchiveFiles())
        present.push_back(file.volumeUUID + " " + file.relativePath);
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, (std::vector<std::string>{"VOL-A 2023/Shoot/a.jpg", "VOL-B 2024/Shoot/a.jpg",
                                                 "VOL-B 2024/Shoot/b.jpg"}));
}

TEST_F(ArchiveIndexTest, QueryPlansUseTheNamedIndexes) {
    auto plan = [&](std::string_view sql) {
        std::string text;
        for (const auto& r : rows("EXPLAIN QUERY PLAN " + std::string(sql))) text += r.back().value_or("") + "\n";
        return text;
    };
    EXPECT_NE(plan(SQLiteStore::kLocalFilesByNameAndSizeQuery).find("USING INDEX local_archive_files_name_nocase_size"),
              std::string::npos);
    // The page reads the index alone, never the table's rows.
    EXPECT_NE(plan(SQLiteStore::kUnhashedArchiveFilesQuery).find("USING COVERING INDEX local_archive_files_unhashed"),
              std::string::npos);

    // Virtual machine steps of one page: the same with 3000 hashed rows as with none.
    auto pageSteps = [&] {
        sqlite3_stmt* statement = nullptr;
        const std::string sql(SQLiteStore::kUnhashedArchiveFilesQuery);
        EXPECT_EQ(sqlite3_prepare_v2(db_->handle(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        sqlite3_bind_text(statement, 1, kVolume, -1, SQLITE_STATIC);
        sqlite3_bind_int(statement, 2, 200);
        sqlite3_bind_text(statement, 3, "", -1, SQLITE_STATIC);
        while (sqlite3_step(statement) == SQLITE_ROW) {
        }
        const int steps = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 0);
        sqlite3_finalize(statement);
        return steps;
    };
    std::vector<LocalArchiveFileRecord> files;
    for (int i = 0; i < 3200; ++i) files.push_back(scannedFile(kRoot, "P/" + std::to_string(10000 + i) + ".mov"));
    fullScan(kVolume, "local-scan:1", kRoot, files);
    db_->exec("UPDATE local_archive_files SET content_hash='" + kHashA + "',hash_size=size,"
              "hash_modification_time=modification_time WHERE relative_path>='P/13000';");
    const int withoutHashed = pageSteps();
    db_->exec("UPDATE local_archive_files SET content_hash='" + kHashA + "',hash_size=size,"
              "hash_modification_time=modification_time WHERE relative_path<'P/13000';");
    db_->exec("UPDATE local_archive_files SET content_hash=NULL WHERE relative_path>='P/13000';");
    const int withHashed = pageSteps();
    EXPECT_EQ(withHashed, withoutHashed);
}

}  // namespace
}  // namespace vandrel
