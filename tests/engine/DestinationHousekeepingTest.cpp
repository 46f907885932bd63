/*
 * Runs the housekeeping jobs against a database and a simulated disk "UUID-A" whose folder lies in
 * the test's media directory. The fixture registers the disk and creates its video folder, but no
 * profile: each test saves one when it needs it, because the jobs find their destination through
 * the profile in the store. Results are checked in three places: the folders on disk, the rows in
 * the database and the event log. A job that changes something writes one event for the whole run,
 * and a run without changes writes none.
 */
#include "engine/DestinationHousekeeping.h"

#include <gtest/gtest.h>

#include "ArchiveIndexFixture.h"
#include "EngineTestSupport.h"
#include "platform/CocoaFileError.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

class DestinationHousekeepingTest : public test::EngineTest {
protected:
    void SetUp() override {
        // Has to come first: the store, the media folder and the volumes used below belong to the
        // base fixture.
        EngineTest::SetUp();
        // The coordinator looks the disk up in volumes_, so it must be added before the track
        // folder is created.
        volumes_.add({"UUID-A", media_ / "Disk A", "", "ext4", false, 10'000'000, {}});
        DestinationCoordinator coordinator(volumes_);
        identity_ = coordinator.createTrackFolder(media_ / "Disk A", MediaTrack::video, 0);
    }
    fs::path destination() const { return media_ / "Disk A" / "RAW VIDEO"; }
    // Saving again for the same track changes what the next run sees, so a test can switch from
    // disabled to enabled.
    void saveProfile(bool enabled) {
        auto profile = DestinationProfile::makeDefault(MediaTrack::video, identity_);
        profile.enabled = enabled;
        store_->saveDestinationProfile(profile);
    }

    DestinationIdentity identity_;
};

TEST_F(DestinationHousekeepingTest, RemovesEmptyProjectFoldersAndReportsOnce) {
    saveProfile(true);
    // Two folders go: the empty Photos, and then "2024-05-01 Empty", which holds nothing but a
    // .DS_Store after that. "2024" stays because of clip.mov in its other project. Children go
    // first, which is why the event names Photos as the first.
    fs::create_directories(destination() / "2024" / "2024-05-01 Empty" / "Photos");
    test::writeFile(destination() / "2024" / "2024-05-01 Empty" / ".DS_Store", "");
    test::writeFile(destination() / "2024" / "2024-06-01 Kept" / "clip.mov", "x");
    fs::create_directories(destination() / "2023" / "a" / "b" / "c");  // depth 4: not examined

    DestinationHousekeeping housekeeping(store_, nullptr, volumes_);
    EXPECT_EQ(housekeeping.removeEmptyProjectFolders(MediaTrack::video), 2);
    EXPECT_TRUE(fs::exists(destination() / "2024" / "2024-06-01 Kept" / "clip.mov"));
    EXPECT_TRUE(fs::exists(destination() / "2023" / "a" / "b" / "c"));
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"empty_project_folders_removed",
                             "track=video count=2 first=" + (destination() / "2024" / "2024-05-01 Empty" / "Photos").string()}}));
    EXPECT_EQ(DestinationAccess::liveCount(), 0);

    // Nothing left to remove: no event; the destination itself always stays.
    EXPECT_EQ(housekeeping.removeEmptyProjectFolders(MediaTrack::video), 0);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_TRUE(fs::is_directory(destination()));
}

TEST_F(DestinationHousekeepingTest, NoUsableProfileTouchesNoDisk) {
    fs::create_directories(destination() / "Empty");
    DestinationHousekeeping housekeeping(store_, nullptr, volumes_);
    EXPECT_EQ(housekeeping.removeEmptyProjectFolders(MediaTrack::video), 0);  // no profile
    saveProfile(false);
    EXPECT_EQ(housekeeping.removeEmptyProjectFolders(MediaTrack::video), 0);  // disabled
    EXPECT_TRUE(fs::exists(destination() / "Empty"));
    EXPECT_TRUE(events().empty());

    // An unplugged disk: the resolution's error, and the access ended.
    saveProfile(true);
    volumes_.unplug("UUID-A");
    // Unlike a missing or disabled profile, which gives 0, an absent disk is an error that reaches
    // the caller.
    EXPECT_THROW(housekeeping.removeEmptyProjectFolders(MediaTrack::video), CocoaFileError);
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
}

TEST_F(DestinationHousekeepingTest, ReleasingMissingFilesWithNothingToReleaseWritesNoEvent) {
    DestinationHousekeeping housekeeping(store_, nullptr, volumes_);
    EXPECT_EQ(housekeeping.releaseMissingDropboxFiles(), 0);
    EXPECT_TRUE(events().empty());
}

TEST_F(DestinationHousekeepingTest, AdoptsFilesAlreadyOnTheDestinationAndReportsOnce) {
    saveProfile(true);
    const std::string root = destination().string();
    test::RawConnection db(databaseFile());
    // Two files of one job, both bound for the destination on UUID-A. Neither has a match yet, so
    // each can be made adoptable on its own.
    test::seedQueueJob(db, {.id = "job", .projectID = "proj-job", .volumeSnapshot = "UUID-A", .rootSnapshot = root},
                       {{.id = "f1"}, {.id = "f2"}});
    // The scan goes through its stages in order: begun, files recorded, reconciling, completed.
    // This puts d1.mov into the archive index, where the match rows below refer to it.
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_->beginArchiveScan(tx, "UUID-A", "Disk A", (media_ / "Disk A").string(), "ext4", "local-scan:1", root);
    });
    store_->recordDiscoveredArchiveFiles("local-scan:1", {test::scannedFile(root, "d1.mov")});
    store_->markArchiveScanReconciling("local-scan:1", 1, 100);
    store_->inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { store_->completeArchiveScan(tx, "local-scan:1", 0, 0); });
    // Ties the cloud file f1 to d1.mov on the disk. f2 gets no match yet, so the first run adopts
    // one file and the second finds nothing new.
    db.exec("INSERT INTO local_cloud_matches(cloud_file_id,volume_uuid,local_path,content_hash,size,match_kind,"
            "verified_at) VALUES('f1','UUID-A','" + root + "/d1.mov','" + test::kHashA +
            "',100,'expected_path','2026-01-01 00:00:00');");

    DestinationHousekeeping housekeeping(store_, nullptr, volumes_);
    EXPECT_EQ(housekeeping.verifyFilesAlreadyOnDestination(MediaTrack::photo), 0);  // no photo profile
    EXPECT_EQ(housekeeping.verifyFilesAlreadyOnDestination(MediaTrack::video), 1);
    EXPECT_EQ(housekeeping.verifyFilesAlreadyOnDestination(MediaTrack::video), 0);  // nothing new
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"files_already_on_destination_verified", "track=video files=1"}}));
    EXPECT_EQ(value("SELECT verification_state FROM files WHERE id='f1';"), "verified");

    // The store refuses: 0, nothing half-done, no event.
    db.exec("INSERT INTO local_cloud_matches(cloud_file_id,volume_uuid,local_path,content_hash,size,match_kind,"
            "verified_at) VALUES('f2','UUID-A','" + root + "/d1.mov','" + test::kHashA +
            "',100,'elsewhere_on_volume','2026-01-01 00:00:00');");
    // Makes every insert into audit_log fail. The state of f2 must then stay "discovered", which
    // shows that the file and its log entry are written together or not at all.
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT,'refused'); END;");
    // The store's error is not passed on: the caller sees 0, the same as when there is nothing to
    // adopt.
    EXPECT_EQ(housekeeping.verifyFilesAlreadyOnDestination(MediaTrack::video), 0);
    EXPECT_EQ(value("SELECT verification_state FROM files WHERE id='f2';"), "discovered");
    EXPECT_EQ(events().size(), 1u);
    db.exec("DROP TRIGGER refuse;");
    // With the trigger gone the same row is adopted, so the trigger was what stopped it, and the
    // failed run left nothing in the way.
    EXPECT_EQ(housekeeping.verifyFilesAlreadyOnDestination(MediaTrack::video), 1);  // it was adoptable
}

TEST_F(DestinationHousekeepingTest, ArchiveVolumesComeFromTheReadStoreWhenThereIsOne) {
    saveProfile(true);  // registers the volume
    // A second store on the same database file, passed as the reader. It is opened after the
    // profile was saved, so the volume is already registered.
    auto reader = std::make_shared<SQLiteStore>(databaseFile(), true);
    DestinationHousekeeping housekeeping(store_, reader, volumes_);
    const auto listing = housekeeping.loadArchiveVolumes();
    ASSERT_EQ(listing.volumes.size(), 1u);
    EXPECT_EQ(listing.volumes[0].volumeUUID, "UUID-A");
    // Saving a profile registers its volume but no archive folders.
    EXPECT_TRUE(listing.folders.empty());
}

}  // namespace
}  // namespace vandrel
