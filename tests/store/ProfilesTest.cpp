// Destination profiles and the legacy destinations they mirror, before and after schema
// version 10.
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

// Saves destination profiles through a store and checks both what lands in the tables and what the
// store reads back. SetUp opens store_ at the current schema version and db_, a second connection
// to the same database file, which tests use to seed or alter rows by raw SQL. A profile save with
// a volume touches several tables: the profile, its mirror in destinations, the archive volume and
// the audit log. Older entry points, which deal in a single destination, are checked against the
// same rows, and one test reopens the database at version 9, where no separate profiles are kept.
class ProfilesTest : public test::StoreTest {
protected:
    // The new store is built before the assignment releases the old one, so a test that reopens
    // must reset both members first.
    void open(int version = SQLiteStore::kSchemaVersion) {
        store_ = openStore(version);
        db_ = std::make_unique<RawConnection>(databaseFile());
    }
    void SetUp() override { open(); }

    // Members are destroyed in reverse order, so db_ closes before store_.
    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<RawConnection> db_;
};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST_F(ProfilesTest, SavingAVideoProfileWritesMirrorVolumeStickerAndAudit) {
    const DestinationProfile profile = test::testProfile(MediaTrack::video, "VOL-1", "/media/u/VOL-1/RAW VIDEO");
    store_->saveDestinationProfile(profile);

    EXPECT_EQ(store_->loadDestinationProfile(MediaTrack::video), profile);
    // The bookmark is cast to text so that the blob can be compared as a readable string.
    // Expecting exactly one row also shows that the save adds no second row under the volume's
    // UUID.
    EXPECT_EQ(rows("SELECT id,volume_uuid,expected_mount_point,destination_path,filesystem,safety_reserve_bytes,"
                   "CAST(security_bookmark AS TEXT) FROM destinations;"),
              (Rows{row({"destination:video", "VOL-1", "/media/u/VOL-1", "/media/u/VOL-1/RAW VIDEO", "ext4", "1000",
                         R"({"volumeUUID":"VOL-1","path":"/media/u/VOL-1/RAW VIDEO"})"})}));
    // No catalogue row was seeded for this disk, so its display name falls back to the volume UUID
    // and its sticker starts at 01.
    EXPECT_EQ(rows("SELECT volume_uuid,display_name,sticker_number,mount_path FROM archive_volumes;"),
              (Rows{row({"VOL-1", "VOL-1", "01 video", "/media/u/VOL-1"})}));
    EXPECT_EQ(rows("SELECT actor,entity_type,entity_id,details_json FROM audit_log "
                   "WHERE event_type='destination_profile_saved';"),
              (Rows{row({"manager", "destination_profile", "destination:video",
                         R"({"mediaTrack":"video","enabled":1,"volumeConfigured":1,"cloudMutation":0})"})}));
}

TEST_F(ProfilesTest, SavingAProfileAdoptsTheCatalogsDisk) {
    // The seeded row has the same volume UUID as the profile saved next. The save must reuse it,
    // keeping "Archive 12" and sticker 12, instead of adding a second row numbered 01.
    test::seedCatalogVolume(*db_, "CAT-VOL", "12 video", false, "Archive 12");
    store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "CAT-VOL", "/media/u/CAT-VOL/v"));
    EXPECT_EQ(rows("SELECT display_name,sticker_number FROM archive_volumes;"),
              (Rows{row({"Archive 12", "12 video"})}));
    EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE event_type LIKE 'archive_volume_sticker%';"), "0")
        << "the adopted row already carries its sticker";
}

TEST_F(ProfilesTest, SavingWithoutIdentityClearsTheDestination) {
    store_->saveDestinationProfile(test::testProfile(MediaTrack::photo, "VOL-P", "/media/u/VOL-P/p"));
    // Without an identity argument the default profile has no volume. Saving it must overwrite the
    // volume columns of the earlier save with NULL, not leave them in place.
    DestinationProfile cleared = DestinationProfile::makeDefault(MediaTrack::photo);
    cleared.enabled = false;
    cleared.displayName = "Фото";
    store_->saveDestinationProfile(cleared);

    EXPECT_EQ(rows("SELECT display_name,volume_uuid,expected_mount_point,destination_path,security_bookmark,"
                   "filesystem,safety_reserve_bytes,enabled FROM destination_profiles WHERE media_track='photo';"),
              (Rows{row({"Фото", "NULL", "NULL", "NULL", "NULL", "NULL", "0", "0"})}));
    EXPECT_EQ(store_->loadDestinationProfile(MediaTrack::photo), cleared);
    EXPECT_EQ(value("SELECT count(*) FROM destinations;"), "1") << "the mirror of the earlier save stays";
    // The first save wrote an audit row of the same event type, so the newest id picks out the one
    // written by the clearing save.
    EXPECT_EQ(value("SELECT details_json FROM audit_log WHERE event_type='destination_profile_saved' "
                    "ORDER BY id DESC LIMIT 1;"),
              R"({"mediaTrack":"photo","enabled":0,"volumeConfigured":0,"cloudMutation":0})");
}

TEST_F(ProfilesTest, ProfileRowsDecodeWithDefaults) {
    // The row breaks several expectations at once: an unknown track, a mount point without a
    // destination path, a negative overhead, a warning time of 12 and an enabled value of 7.
    db_->exec("INSERT INTO destination_profiles(id,media_track,display_name,volume_uuid,expected_mount_point,"
              "destination_path,security_bookmark,filesystem,safety_reserve_bytes,temp_overhead_bytes,"
              "early_warning_hours,enabled,updated_at) VALUES('destination:video','cinema','Кино','V','/m/V',NULL,"
              "NULL,'apfs',5,-5,12,7,datetime('now'));");
    // An UPDATE is enough because a new database already holds a photo row. That row and the
    // inserted one make up the two profiles expected below.
    db_->exec("UPDATE destination_profiles SET volume_uuid='P',expected_mount_point='/m/P',destination_path='/m/P/x',"
              "filesystem='exfat',security_bookmark=NULL,early_warning_hours=72,temp_overhead_bytes=0 "
              "WHERE media_track='photo';");

    const auto profiles = store_->loadDestinationProfiles();
    ASSERT_EQ(profiles.size(), 2u);
    const DestinationProfile& photo = profiles[0];
    EXPECT_EQ(photo.mediaTrack, MediaTrack::photo);
    ASSERT_TRUE(photo.identity.has_value());
    EXPECT_EQ(photo.identity->bookmarkData, Bytes{}) << "a NULL bookmark reads as empty bytes";
    EXPECT_EQ(photo.identity->destinationPath, "/m/P/x");
    EXPECT_EQ(photo.earlyWarningHours, 72);
    EXPECT_EQ(photo.tempOverheadBytes, 0);
    // The UPDATE above leaves enabled alone, so this is the value the photo row had from the
    // start.
    EXPECT_FALSE(photo.enabled);

    const DestinationProfile& odd = profiles[1];
    EXPECT_EQ(odd.mediaTrack, MediaTrack::video) << "an unknown track reads as video";
    EXPECT_EQ(odd.displayName, "Кино");
    EXPECT_EQ(odd.identity, std::nullopt) << "no destination path, no identity";
    // The stored -5 is raised to 0.
    EXPECT_EQ(odd.tempOverheadBytes, 0);
    // The stored 12 is replaced by 48, whereas the photo row's 72 was kept.
    EXPECT_EQ(odd.earlyWarningHours, 48);
    EXPECT_TRUE(odd.enabled);
}

TEST_F(ProfilesTest, LegacySaveKeepsTheFirstPathWhileTheProfileFollows) {
    const DestinationIdentity first = test::testIdentity("VOL-L", "/media/u/VOL-L/first");
    const DestinationIdentity second = test::testIdentity("VOL-L", "/media/u/VOL-L/second");
    // Both identities name the same volume, so the second save meets the legacy row of the first,
    // whose id is the volume UUID. That row keeps "first", while the row destination:video takes
    // "second".
    store_->saveDestination(first);
    store_->saveDestination(second);

    EXPECT_EQ(rows("SELECT id,destination_path FROM destinations ORDER BY id;"),
              (Rows{row({"VOL-L", "/media/u/VOL-L/first"}), row({"destination:video", "/media/u/VOL-L/second"})}));
    const auto video = store_->loadDestinationProfile(MediaTrack::video);
    ASSERT_TRUE(video.has_value());
    // Comparing the whole profile shows that the legacy save changes the identity and leaves every
    // other compared field at its default.
    EXPECT_EQ(*video, DestinationProfile::makeDefault(MediaTrack::video, second));

    db_->exec("UPDATE destination_profiles SET enabled=0 WHERE media_track='video';");
    EXPECT_EQ(store_->loadDestination(), second) << "the video profile's identity, enabled or not";
}

TEST_F(ProfilesTest, LoadDestinationFallsBackToTheNewestLegacyRow) {
    // The photo row of a new database has no bearing here: with no video identity and no legacy
    // row there is nothing to return.
    EXPECT_EQ(store_->loadDestination(), std::nullopt);
    test::seedDestinationRow(*db_, "old", "OLD", "/m/OLD/a", "2025-01-01 00:00:00");
    // This row wins by its later last_seen_at, 2026 against 2025. Its destination path is NULL, so
    // the expected path below is the mount point, /m/NEW.
    db_->exec("INSERT INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,filesystem,"
              "safety_reserve_bytes,last_seen_at,destination_path) "
              "VALUES('newer','NEW','/m/NEW',X'0102','hfs',9,'2026-01-01 00:00:00',NULL);");
    DestinationIdentity expected;
    expected.volumeUUID = "NEW";
    expected.expectedMountPoint = "/m/NEW";
    expected.destinationPath = "/m/NEW";
    expected.bookmarkData = Bytes{1, 2};
    expected.filesystem = "hfs";
    expected.safetyReserveBytes = 9;
    EXPECT_EQ(store_->loadLatestLegacyDestination(), expected);
    EXPECT_EQ(store_->loadDestination(), expected) << "no video profile with an identity";
}

TEST_F(ProfilesTest, BeforeProfilesTheLegacyDestinationIsTheVideoProfile) {
    // Both connections must be closed before the file is removed; otherwise they would still be
    // attached to the old database while open() creates a new one at the same path.
    store_.reset();
    db_.reset();
    std::filesystem::remove(databaseFile());
    open(9);
    const DestinationIdentity identity = test::testIdentity("VOL-9", "/media/u/VOL-9/v");
    // Version 9 has nowhere to keep a photo profile. The save raises no error but leaves no
    // destination or audit row, and the photo profile loads as absent.
    store_->saveDestinationProfile(test::testProfile(MediaTrack::photo, "PH", "/m/PH"));
    store_->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity));

    // The row's id is the volume UUID, not destination:video, just as a legacy save writes it.
    EXPECT_EQ(rows("SELECT id,volume_uuid,destination_path FROM destinations;"),
              (Rows{row({"VOL-9", "VOL-9", "/media/u/VOL-9/v"})}));
    EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), "0");
    EXPECT_EQ(store_->loadDestinationProfile(MediaTrack::video), DestinationProfile::makeDefault(MediaTrack::video, identity));
    EXPECT_EQ(store_->loadDestinationProfile(MediaTrack::photo), std::nullopt);
    EXPECT_EQ(store_->loadDestinationProfiles().size(), 1u);
    EXPECT_EQ(store_->loadDestination(), identity);
}

TEST_F(ProfilesTest, RootsAndBookmarkRefreshCoverProfilesMirrorsAndJobs) {
    store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "VOL-R", "/media/u/VOL-R/v"));
    // The profile save has already written the mirror destination:video, so this second row for
    // the volume brings the legacy roots to two.
    test::seedDestinationRow(*db_, "VOL-R", "VOL-R", "/media/u/VOL-R/legacy");
    test::seedProject(*db_, {.id = "P", .title = "P"});
    test::seedJob(*db_, {.id = "job:P", .projectID = "P", .volumeSnapshot = "VOL-R", .rootSnapshot = "/media/u/VOL-R/v"});
    // Same volume as job:P but another root, so it counts among the job roots yet must be passed
    // over by the bookmark refresh.
    test::seedJob(*db_, {.id = "job:Q", .projectID = "P", .volumeSnapshot = "VOL-R", .rootSnapshot = "/media/u/VOL-R/old"});

    const auto roots = store_->knownDestinationRoots("VOL-R");
    EXPECT_EQ(roots.profileRoots, (std::vector<std::string>{"/media/u/VOL-R/v"}));
    EXPECT_EQ(roots.legacyRoots.size(), 2u);
    EXPECT_EQ(roots.jobRoots.size(), 2u);

    // A row is refreshed only if both volume and path match. The video profile, its mirror and
    // job:P do, giving three "fresh" values; job:Q at /old keeps its NULL, which SQLite sorts
    // first.
    store_->refreshSecurityBookmark("VOL-R", "/media/u/VOL-R/v", bytesOf("fresh"));
    EXPECT_EQ(rows("SELECT CAST(security_bookmark AS TEXT) FROM destination_profiles WHERE media_track='video' "
                   "UNION ALL SELECT CAST(security_bookmark AS TEXT) FROM destinations WHERE id='destination:video' "
                   "UNION ALL SELECT CAST(destination_security_bookmark_snapshot AS TEXT) FROM jobs ORDER BY 1;"),
              (Rows{row({"NULL"}), row({"fresh"}), row({"fresh"}), row({"fresh"})}));
    store_->refreshSecurityBookmark("VOL-R", "/nowhere", bytesOf("x"));
    EXPECT_EQ(value("SELECT count(*) FROM destinations WHERE CAST(security_bookmark AS TEXT)='x';"), "0");
}

TEST_F(ProfilesTest, AFailedSaveLeavesNothingHalfWritten) {
    const DestinationProfile before = test::testProfile(MediaTrack::video, "VOL-A", "/media/u/VOL-A/v");
    store_->saveDestinationProfile(before);
    // The trigger makes the audit insert fail inside the save. It is created after the first save,
    // which needs its own audit row to go through.
    db_->exec("CREATE TRIGGER refuse_profile_audit BEFORE INSERT ON audit_log "
              "WHEN NEW.event_type='destination_profile_saved' BEGIN SELECT RAISE(ABORT,'refused'); END;");

    EXPECT_THROW(store_->saveDestinationProfile(test::testProfile(MediaTrack::video, "VOL-B", "/media/u/VOL-B/v")),
                 StoreError);
    EXPECT_EQ(store_->loadDestinationProfile(MediaTrack::video), before);
    // VOL-B must be missing from the mirror and the volumes as well as from the profile, so the
    // whole save has to roll back as one transaction.
    EXPECT_EQ(rows("SELECT volume_uuid FROM destinations;"), (Rows{row({"VOL-A"})}));
    EXPECT_EQ(rows("SELECT volume_uuid FROM archive_volumes;"), (Rows{row({"VOL-A"})}));
}

TEST_F(ProfilesTest, TextQueriesSkipOrKeepNulls) {
    EXPECT_EQ(store_->queryTextColumn("SELECT 'a' UNION ALL SELECT NULL UNION ALL SELECT 'b';"),
              (std::vector<std::string>{"a", "b"}));
    // A NULL in the first column becomes an empty string and the row is kept; a NULL in the second
    // stays distinct as nullopt. The single-column query above drops its NULL instead.
    const auto pairs = store_->queryTextPairs("SELECT NULL,'x' UNION ALL SELECT 'k',NULL;");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::optional<std::string>>{"", "x"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::optional<std::string>>{"k", std::nullopt}));
}

}  // namespace
}  // namespace vandrel
