// Archive volumes: sticker numbers (next free, ensure, set, catalog adoption), registration
// and the read models of the disk screens.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::RawConnection;
using test::row;
using test::Rows;

// Works on one database through two connections: the store under test, and a raw one that seeds
// rows and reads results without going through the store's own code.
class VolumesTest : public test::StoreTest {
protected:
    void SetUp() override {
        // The store is opened first, because the raw connection uses tables that the tests never
        // create themselves.
        store_ = openStore();
        db_ = std::make_unique<RawConnection>(databaseFile());
    }

    // Returns nullopt when the disk's sticker is NULL, which lets a test tell no sticker from an
    // empty text.
    std::optional<std::string> sticker(const std::string& volume) {
        return value("SELECT sticker_number FROM archive_volumes WHERE volume_uuid='" + volume + "';");
    }

    // Members are destroyed in reverse order, so the raw connection closes before the store.
    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<RawConnection> db_;
};

// ---- Next free number --------------------------------------------------------------------

struct StickerCase {
    // Used as the trace text, so a failure inside the loop names its case.
    const char* name;
    std::vector<std::optional<std::string>> local;                // archive_volumes stickers
    std::vector<std::pair<std::optional<std::string>, bool>> catalog;  // catalog sticker, retired
    std::vector<int> retiredLocal;                                // local indexes the catalog retired
    std::string expected;
};

TEST_F(VolumesTest, NextFreeStickerNumberFollowsLocalAndCatalogNumbers) {
    std::vector<std::optional<std::string>> oneToNinetyNine;
    // The numbers are written without a leading zero, "1 video" and not "01 video", and must count
    // as taken all the same.
    for (int i = 1; i <= 99; ++i) oneToNinetyNine.push_back(std::to_string(i) + " video");
    // The result is the lowest number not taken, padded to two digits: with 01 and 03 in use it is
    // "02". In the last case "2photo" counts as 2 although no space follows the digit, so the
    // result is "03". "A7" takes no number, because the digit does not come first.
    const std::vector<StickerCase> cases = {
        {"gap between local stickers", {"01 video", "03 photo"}, {}, {}, "02"},
        {"nothing stickered", {}, {}, {}, "01"},
        {"1 to 99 taken", oneToNinetyNine, {}, {}, "100"},
        {"retired local disk frees its number", {"01 video", "02 video"}, {}, {1}, "02"},
        {"active catalog disk never seen here blocks", {"01 video"}, {{"02", false}}, {}, "03"},
        {"retired catalog disk does not block", {"01 video"}, {{"02 photo", true}}, {}, "02"},
        {"texts without a leading number", {"A7", "", "video", std::nullopt}, {}, {}, "01"},
        {"leading spaces and tabs are skipped", {" \t01 photo", "2photo"}, {}, {}, "03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties both tables, since a number left by one case would change the result of the
        // next.
        db_->exec("DELETE FROM archive_volumes; DELETE FROM catalog_known_volumes;");
        for (std::size_t i = 0; i < c.local.size(); ++i) {
            const std::string uuid = "LOCAL-" + std::to_string(i);
            test::seedVolume(*db_, uuid, c.local[i]);
            // A retired local disk is in both tables under the same id, and the catalog's flag is
            // what frees its number. With "02 video" at index 1 retired, "02" is free again.
            if (std::find(c.retiredLocal.begin(), c.retiredLocal.end(), static_cast<int>(i)) != c.retiredLocal.end()) {
                test::seedCatalogVolume(*db_, uuid, c.local[i], /*retired=*/true);
            }
        }
        for (std::size_t i = 0; i < c.catalog.size(); ++i) {
            // These ids never occur in archive_volumes, so they stand for disks that only the
            // catalog knows.
            test::seedCatalogVolume(*db_, "CATALOG-" + std::to_string(i), c.catalog[i].first, c.catalog[i].second);
        }
        EXPECT_EQ(store_->nextFreeStickerNumber(), c.expected);
    }
}

// ---- Ensure -------------------------------------------------------------------------------

TEST_F(VolumesTest, EnsureAssignsNumberWithTrackWordOnce) {
    // One disk serving both enabled tracks.
    store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "DISK-A", "/media/u/DISK-A/RAW VIDEO"));
    // Saving an enabled profile is enough: it registers the disk and gives it the lowest free
    // number with the track's word.
    EXPECT_EQ(sticker("DISK-A"), "01 video");
    store_->saveDestinationProfile(test::testProfile(MediaTrack::photo, "DISK-A", "/media/u/DISK-A/RAW PHOTOS"));
    EXPECT_EQ(sticker("DISK-A"), "01 video") << "an existing sticker is never replaced";

    // Blanks the sticker directly in the table, so the store sees spaces where a number should be.
    db_->exec("UPDATE archive_volumes SET sticker_number='   ' WHERE volume_uuid='DISK-A';");
    store_->ensureVolumeStickerNumber("DISK-A");
    // A blank sticker takes no number, so 01 is free again. Both tracks now use the disk, so the
    // word joins them as "photo+video".
    EXPECT_EQ(sticker("DISK-A"), "01 photo+video") << "a blank sticker counts as none";

    // Two entries, one for each number assigned. The save for the photo track in between changed
    // no sticker and left no entry.
    EXPECT_EQ(rows("SELECT entity_id,json_extract(details_json,'$.stickerNumber'),"
                   "json_extract(details_json,'$.cloudMutation') FROM audit_log "
                   "WHERE event_type='archive_volume_sticker_assigned' ORDER BY id;"),
              (Rows{row({"DISK-A", "01 video", "0"}), row({"DISK-A", "01 photo+video", "0"})}));
}

TEST_F(VolumesTest, EnsureLeavesUnregisteredAndDisabledDisksAlone) {
    test::seedVolume(*db_, "IDLE", std::nullopt);
    store_->ensureVolumeStickerNumber("IDLE");  // no profile uses it
    store_->ensureVolumeStickerNumber("UNKNOWN");  // not registered
    // The profile names the disk but is disabled, so saving it assigns no number.
    store_->saveDestinationProfile(test::testProfile(MediaTrack::photo, "OFF", "/media/u/OFF/p", /*enabled=*/false));
    EXPECT_EQ(sticker("IDLE"), std::nullopt);
    EXPECT_EQ(sticker("OFF"), std::nullopt);
    // Asking for a sticker must not create a row for a disk that is not registered.
    EXPECT_EQ(value("SELECT count(*) FROM archive_volumes WHERE volume_uuid='UNKNOWN';"), "0");
    // The pattern covers assigned and adopted stickers alike.
    EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE event_type LIKE 'archive_volume_sticker%';"), "0");
}

TEST_F(VolumesTest, EnsureAdoptsTheCatalogsSticker) {
    test::seedVolume(*db_, "DISK-C", std::nullopt);
    // The spaces around the text are trimmed on adoption, so the disk ends with "07 video".
    test::seedCatalogVolume(*db_, "DISK-C", " 07 video ");
    // Takes number 01, so a newly assigned sticker for DISK-C would be "02 video" and could not be
    // confused with the adopted one.
    test::seedVolume(*db_, "DISK-D", "01 video");
    store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "DISK-C", "/media/u/DISK-C/v"));
    EXPECT_EQ(sticker("DISK-C"), "07 video");
    // Adoption has an event type of its own and names the catalog as its source.
    EXPECT_EQ(rows("SELECT entity_id,details_json FROM audit_log WHERE event_type='archive_volume_sticker_adopted';"),
              (Rows{row({"DISK-C", R"({"stickerNumber":"07 video","source":"catalog","cloudMutation":0})"})}));
    EXPECT_EQ(store_->catalogStickerNumber("DISK-C"), "07 video");
    // DISK-D has a sticker in archive_volumes, but the catalog does not know the disk, and only
    // the catalog is asked here.
    EXPECT_EQ(store_->catalogStickerNumber("DISK-D"), std::nullopt);
}

TEST_F(VolumesTest, SetStickerStoresTrimmedTextOrNull) {
    // The old last_seen_at makes it visible that setting a sticker also updates that time.
    test::seedVolume(*db_, "V", "01 video", "Disk", "2000-01-01 00:00:00");
    store_->setVolumeStickerNumber("V", std::string("  3 photo \n"));
    // The text is trimmed, line break included, but not rewritten: "3 photo" does not become "03
    // photo".
    EXPECT_EQ(sticker("V"), "3 photo");
    EXPECT_NE(value("SELECT last_seen_at FROM archive_volumes WHERE volume_uuid='V';"), "2000-01-01 00:00:00");
    // Text that is empty after trimming is stored as NULL, the same as clearing the sticker.
    store_->setVolumeStickerNumber("V", std::string("  "));
    EXPECT_EQ(sticker("V"), std::nullopt);
    // Puts a sticker back, so the next call has something to clear.
    store_->setVolumeStickerNumber("V", std::string("5"));
    store_->setVolumeStickerNumber("V", std::nullopt);
    EXPECT_EQ(sticker("V"), std::nullopt);
    // Unlike ensuring or adopting a sticker, setting one writes no audit entry.
    EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), "0");
}

// ---- Registration ----------------------------------------------------------------------

TEST_F(VolumesTest, AdoptionFromCatalogCreatesTheRowOnce) {
    // The entry is marked as retired, and that does not stop its adoption.
    test::seedCatalogVolume(*db_, "CAT", "05 photo", /*retired=*/true, "Catalog Five");
    EXPECT_TRUE(store_->adoptArchiveVolumeFromCatalog("CAT", "/media/u/Five"));
    // The row exists by now, so the call returns false and the mount path stays "/media/u/Five",
    // as the query below confirms.
    EXPECT_FALSE(store_->adoptArchiveVolumeFromCatalog("CAT", "/media/u/Elsewhere"));
    EXPECT_FALSE(store_->adoptArchiveVolumeFromCatalog("NOT-IN-CATALOG", "/media/u/X"));
    // Name, sticker and filesystem come from the catalog, since the call passes only the id and
    // the mount path.
    EXPECT_EQ(rows("SELECT volume_uuid,display_name,sticker_number,mount_path,filesystem FROM archive_volumes;"),
              (Rows{row({"CAT", "Catalog Five", "05 photo", "/media/u/Five", "exfat"})}));
    EXPECT_EQ(rows("SELECT actor,entity_type,entity_id,details_json FROM audit_log "
                   "WHERE event_type='archive_volume_adopted_from_catalog';"),
              (Rows{row({"system", "archive_volume", "CAT", R"({"mountPath":"/media/u/Five","cloudMutation":0})"})}));
}

TEST_F(VolumesTest, RegistrationNamesANewDiskAndNeverChangesAKnownOne) {
    DestinationIdentity fresh = test::testIdentity("NEW", "/media/u/NEW/RAW VIDEO");
    // The trailing slash must not lead to an empty name: the last folder gives "Archive 07", while
    // the mount path itself is stored with its slash.
    fresh.expectedMountPoint = "/media/u/Archive 07/";
    store_->registerArchiveVolume(fresh);
    DestinationIdentity unnamed = test::testIdentity("BARE", "/x");
    // With no mount point there is no folder to name the disk after, so its id "BARE" is used.
    unnamed.expectedMountPoint = "";
    store_->registerArchiveVolume(unnamed);
    // The catalog's name, sticker and filesystem win over the identity's, and only the mount path
    // comes from the identity.
    test::seedCatalogVolume(*db_, "KNOWN", "09 video", false, "From catalog");
    store_->registerArchiveVolume(test::testIdentity("KNOWN", "/media/u/KNOWN/v"));

    // The same id with another mount point and filesystem. Registering it again must change
    // neither.
    DestinationIdentity moved = fresh;
    moved.expectedMountPoint = "/media/u/Renamed";
    moved.filesystem = "apfs";
    store_->registerArchiveVolume(moved);

    EXPECT_EQ(rows("SELECT volume_uuid,display_name,sticker_number,mount_path,filesystem FROM archive_volumes "
                   "ORDER BY volume_uuid;"),
              (Rows{row({"BARE", "BARE", "NULL", "", "ext4"}),
                    row({"KNOWN", "From catalog", "09 video", "/media/u/KNOWN", "exfat"}),
                    row({"NEW", "Archive 07", "NULL", "/media/u/Archive 07/", "ext4"})}));
    EXPECT_EQ(store_->knownMountPath("NEW"), "/media/u/Archive 07/");
    EXPECT_EQ(store_->knownMountPath("NOBODY"), std::nullopt);
}

TEST_F(VolumesTest, KnownMountPathFallsBackToTheProfile) {
    // Writes the profile directly, so archive_volumes has no row for P-ONLY and the path can come
    // only from the profile.
    db_->exec("UPDATE destination_profiles SET volume_uuid='P-ONLY',expected_mount_point='/media/u/P' "
              "WHERE media_track='photo';");
    EXPECT_EQ(store_->knownMountPath("P-ONLY"), "/media/u/P");
}

TEST_F(VolumesTest, ConfiguredVolumesAreRegisteredAtStartUp) {
    // Profiles written directly (as an older version left them): not registered yet.
    db_->exec("UPDATE destination_profiles SET volume_uuid='PH',expected_mount_point='/media/u/PH',"
              "destination_path='/media/u/PH/p',filesystem='exfat',enabled=1 WHERE media_track='photo';");
    // A fresh store has a photo profile to update but none for video, so this one is inserted. It
    // is disabled and must not be registered.
    db_->exec("INSERT INTO destination_profiles(id,media_track,display_name,volume_uuid,expected_mount_point,"
              "destination_path,filesystem,enabled,updated_at) VALUES('destination:video','video','Video archive',"
              "'VI','/media/u/VI','/media/u/VI/v','ext4',0,datetime('now'));");
    store_->registerConfiguredArchiveVolumes();
    // The photo disk is registered and numbered in the same call.
    EXPECT_EQ(rows("SELECT volume_uuid,display_name,sticker_number FROM archive_volumes;"),
              (Rows{row({"PH", "PH", "01 photo"})}))
        << "the disabled video profile's disk is not registered";
}

// ---- Read models -------------------------------------------------------------------------

TEST_F(VolumesTest, VolumeListAggregatesPresentFilesAndMatches) {
    test::seedVolume(*db_, "OLD", "01 video", "Old disk", "2025-01-01 00:00:00");
    test::seedVolume(*db_, "NEW", std::nullopt, "New disk", "2026-01-01 00:00:00");
    db_->exec("UPDATE archive_volumes SET last_scan_completed_at='2026-02-03 04:05:06' WHERE volume_uuid='OLD';");
    test::seedArchiveFile(*db_, "OLD", "/m/OLD/RAW VIDEO", "2024/a.mov", 100);
    test::seedArchiveFile(*db_, "OLD", "/m/OLD/RAW VIDEO", "2024/b.mov", 50);
    test::seedArchiveFile(*db_, "OLD", "/m/OLD/FINALS", "x.mov", 7);
    // Not present, and alone in its root. It must add neither to the files and bytes nor to the
    // number of roots.
    test::seedArchiveFile(*db_, "OLD", "/m/OLD/GONE", "gone.mov", 1000, 1.0, std::nullopt, /*present=*/false);
    test::seedProject(*db_, {.id = "P", .title = "P"});
    test::seedFile(*db_, {.id = "F1", .projectID = "P", .displayPath = "/P/a.mov"});
    // One cloud file with two matches, the second of them on the file that is gone.
    db_->exec("INSERT INTO local_cloud_matches(cloud_file_id,volume_uuid,local_path,content_hash,size,match_kind,"
              "verified_at) VALUES('F1','OLD','/m/OLD/RAW VIDEO/2024/a.mov','h',100,'exact',datetime('now')),"
              "('F1','OLD','/m/OLD/GONE/gone.mov','h',100,'exact',datetime('now'));");

    const auto volumes = store_->loadArchiveVolumes();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].volumeUUID, "NEW");
    EXPECT_EQ(volumes[0].presentFiles, 0);
    EXPECT_EQ(volumes[0].lastScanCompletedAt, std::nullopt);
    const ArchiveVolumeSnapshot& old = volumes[1];
    EXPECT_EQ(old.displayName, "Old disk");
    EXPECT_EQ(old.stickerNumber, "01 video");
    EXPECT_EQ(old.mountPath, "/media/u/Old disk");
    // RAW VIDEO and FINALS. The third root holds no present file and is not counted.
    EXPECT_EQ(old.roots, 2);
    EXPECT_EQ(old.presentFiles, 3);
    // 100 + 50 + 7, without the 1000 bytes of the missing file.
    EXPECT_EQ(old.presentBytes, 157);
    // Counts cloud files and not matches, so the two matches of F1 give 1.
    EXPECT_EQ(old.matchedCloudFiles, 1);
    EXPECT_EQ(old.lastScanCompletedAt, SQLiteStore::parseTimestamp("2026-02-03 04:05:06"));

    // The roots come in path order, each with its present files and bytes: 2 files and 150 bytes
    // for RAW VIDEO.
    EXPECT_EQ(store_->loadArchiveVolumeRoots("OLD"),
              (std::vector<ArchiveCatalogRoot>{{"OLD", "/m/OLD/FINALS", 1, 7}, {"OLD", "/m/OLD/RAW VIDEO", 2, 150}}));
}

TEST_F(VolumesTest, TopLevelFoldersAreGroupedAndLimited) {
    test::seedVolume(*db_, "A", "02 photo", "Alpha");
    test::seedVolume(*db_, "B", std::nullopt, "beta");
    test::seedArchiveFile(*db_, "A", "/m/A/R", "zeta/1.jpg", 10);
    test::seedArchiveFile(*db_, "A", "/m/A/R", "zeta/sub/2.jpg", 20);
    test::seedArchiveFile(*db_, "B", "/m/B/R", "Zeta/3.jpg", 5);
    test::seedArchiveFile(*db_, "A", "/m/A/R", "Mid/4.jpg", 1);
    // Lies directly in the root, so it is listed under an empty folder name.
    test::seedArchiveFile(*db_, "A", "/m/A/R", "loose.jpg", 2);

    const auto folders = store_->loadArchiveTopLevelFolders(2000);
    std::vector<std::string> seen;
    for (const auto& f : folders) seen.push_back(f.folderName + "@" + f.volumeDisplayName + ":" + std::to_string(f.fileCount));
    // Folders are grouped by disk and ordered without regard to case, then by disk name. With
    // case-sensitive order "Zeta" would come before "zeta".
    EXPECT_EQ(seen, (std::vector<std::string>{"@Alpha:1", "Mid@Alpha:1", "zeta@Alpha:2", "Zeta@beta:1"}));
    // 10 + 20: the file in the subfolder counts for its top-level folder.
    EXPECT_EQ(folders[2].totalBytes, 30);
    EXPECT_EQ(folders[2].stickerNumber, "02 photo");
    EXPECT_TRUE(folders[2].lastSeenAt.has_value());

    // A limit below 1 is raised to 1, so zero and negative values still return one folder.
    EXPECT_EQ(store_->loadArchiveTopLevelFolders(0).size(), 1u);
    EXPECT_EQ(store_->loadArchiveTopLevelFolders(-7).size(), 1u);
    EXPECT_EQ(store_->loadArchiveTopLevelFolders(50000).size(), 4u);
}

TEST_F(VolumesTest, TopLevelFolderLimitStopsAtTenThousand) {
    test::seedVolume(*db_, "A", std::nullopt, "Alpha");
    // The file rows below name this scan as their last one.
    db_->exec("INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) "
              "VALUES('s','A','/r','completed',datetime('now'));");
    // Creates 10050 files in one statement, each in a folder of its own from f1 to f10050, so
    // there are more folders than the cap allows.
    db_->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10050) "
              "INSERT INTO local_archive_files(volume_uuid,absolute_path,root_path,relative_path,top_level_folder,"
              "file_name,size,modification_time,present,last_scan_id,first_seen_at,last_seen_at) "
              "SELECT 'A','/r/f'||i||'/x','/r','f'||i||'/x','f'||i,'x',1,0,1,'s',datetime('now'),datetime('now') FROM n;");
    EXPECT_EQ(store_->loadArchiveTopLevelFolders(50000).size(), 10000u);
}

TEST_F(VolumesTest, FolderListingGroupsChildrenFoldersFirst) {
    test::seedVolume(*db_, "V", std::nullopt);
    const std::string root = "/m/V/RAW";
    test::seedArchiveFile(*db_, "V", root, "2024/Wedding/a.mov", 10, 100.0);
    test::seedArchiveFile(*db_, "V", root, "2024/Wedding/deep/b.mov", 20, 300.0);
    test::seedArchiveFile(*db_, "V", root, "2024/notes.txt", 3, 50.0, std::string("abc"));
    test::seedArchiveFile(*db_, "V", root, "2024/Empty hash.txt", 4, 60.0, std::string(""));
    test::seedArchiveFile(*db_, "V", root, "2024/apple", 5, 70.0);
    // Its name begins with "2024" too. A prefix compared without the slash would wrongly pull it
    // into that folder.
    test::seedArchiveFile(*db_, "V", root, "2024-old/c.mov", 30, 10.0);
    test::seedArchiveFile(*db_, "V", root, "Свадьба/d.mov", 40, 10.0);
    test::seedArchiveFile(*db_, "V", root, "2024/gone.mov", 1, 1.0, std::nullopt, /*present=*/false);
    // The same folder name under another root of the same disk, which must stay out of the
    // listing.
    test::seedArchiveFile(*db_, "V", "/m/V/OTHER", "2024/e.mov", 1, 1.0);

    const auto top = store_->loadArchiveFolderListing("V", root, "");
    std::vector<std::string> names;
    for (const auto& e : top) names.push_back(e.relativePath + ":" + std::to_string(e.fileCount));
    // 2024 holds five files at any depth: two under Wedding, two texts and "apple". The missing
    // file and the one under the other root are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"2024:5", "2024-old:1", "Свадьба:1"}));

    const auto inside = store_->loadArchiveFolderListing("V", root, "2024");
    ASSERT_EQ(inside.size(), 4u);
    const ArchiveCatalogEntry& wedding = inside[0];
    EXPECT_EQ(wedding.kind, ArchiveCatalogEntry::Kind::folder);
    EXPECT_EQ(wedding.relativePath, "2024/Wedding");
    EXPECT_EQ(wedding.name, "Wedding");
    // A folder sums up everything below it, subfolders included: 2 files and 30 bytes, with the
    // latest modification time, 300.
    EXPECT_EQ(wedding.fileCount, 2);
    EXPECT_EQ(wedding.totalBytes, 30);
    EXPECT_EQ(wedding.modificationTime, 300.0);
    // A folder is not a file on the disk's index, so it has neither a path nor a hash.
    EXPECT_EQ(wedding.absolutePath, std::nullopt);
    EXPECT_EQ(wedding.contentHash, std::nullopt);
    // Files follow the folders and are ordered without regard to case; otherwise "Empty hash.txt"
    // would come before "apple".
    EXPECT_EQ(inside[1].name, "apple");
    EXPECT_EQ(inside[1].kind, ArchiveCatalogEntry::Kind::file);
    EXPECT_EQ(inside[1].absolutePath, root + "/2024/apple");
    EXPECT_EQ(inside[2].name, "Empty hash.txt");
    EXPECT_EQ(inside[2].contentHash, std::nullopt) << "an empty hash reads as absent";
    EXPECT_EQ(inside[3].name, "notes.txt");
    EXPECT_EQ(inside[3].contentHash, "abc");
    EXPECT_EQ(inside[3].volumeUUID, "V");
    EXPECT_EQ(inside[3].rootPath, root);

    // Prefixes count Unicode scalars, not bytes.
    const auto cyrillic = store_->loadArchiveFolderListing("V", root, "Свадьба");
    // The folder name has 7 letters but takes 14 bytes in UTF-8. The whole relative path has only
    // 13 characters, so a cut at the byte length would miss the file name.
    ASSERT_EQ(cyrillic.size(), 1u);
    EXPECT_EQ(cyrillic[0].relativePath, "Свадьба/d.mov");
}

}  // namespace
}  // namespace vandrel
