// Following an archive volume that came back at another mount point, and the destination
// operations the engine offers the window.
#include <gtest/gtest.h>

#include "ArchiveIndexFixture.h"
#include "EngineTestSupport.h"
#include "destinations/DestinationBookmark.h"
#include "destinations/DestinationCoordinator.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

class VandrelCoreVolumesTest : public test::VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        volumes_.add({"UUID-A", media_ / "Disk A", "", "ext4", false, std::nullopt, {}});
        // Creates the folder RAW VIDEO on the simulated disk and returns its identity, which the
        // video profile then stores. Both tests start from this saved profile.
        identity_ = DestinationCoordinator(volumes_).createTrackFolder(media_ / "Disk A", MediaTrack::video, 0);
        store_->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity_));
    }
    // The video profile's destination path and where its bookmark says the folder is.
    std::pair<std::string, std::string> profilePlace() const {
        // Relies on the profile saved in SetUp. The path and the bookmark are returned separately
        // because they can disagree: one is stored text, the other is renewed from the folder
        // itself.
        const auto identity = store_->loadDestinationProfile(MediaTrack::video)->identity.value();
        const auto bookmark = DestinationBookmark::decode(identity.bookmarkData);
        return {identity.destinationPath, bookmark ? bookmark->recordedPath() : "no bookmark"};
    }

    DestinationIdentity identity_;
};

TEST_F(VandrelCoreVolumesTest, AMovedVolumeIsRebasedAndItsRootsBookmarkedAgain) {
    auto core = makeCore();
    const std::string a = (media_ / "Disk A").string();
    const std::string b = (media_ / "Disk B").string();
    // Where it is known to be, or unknown: nothing to do.
    EXPECT_FALSE(core->followArchiveVolumePath("UUID-A", a));
    EXPECT_FALSE(core->followArchiveVolumePath("UUID-UNKNOWN", b));
    EXPECT_EQ(profilePlace(), std::make_pair(a + "/RAW VIDEO", a + "/RAW VIDEO"));

    volumes_.unplug("UUID-A");
    // The disk is back at its new place before the engine is told, so the folder can be found
    // there and bookmarked again.
    volumes_.replug("UUID-A", media_ / "Disk B");
    EXPECT_TRUE(core->followArchiveVolumePath("UUID-A", b));
    EXPECT_EQ(profilePlace(), std::make_pair(b + "/RAW VIDEO", b + "/RAW VIDEO"));
    EXPECT_EQ(store_->knownMountPath("UUID-A"), b);
    // One entry, so the two calls above that had nothing to do left no trace in the audit log.
    EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE event_type='archive_volume_path_rebased'"), "1");
    // Repeating the call with the path already recorded changes nothing and returns false.
    EXPECT_FALSE(core->followArchiveVolumePath("UUID-A", b));

    // Moved again while the disk is not there: paths follow, the old bookmark stays.
    volumes_.unplug("UUID-A");
    const std::string c = (media_ / "Disk C").string();
    // Nothing is mounted at Disk C, so the stored path moves on to it while the bookmark still
    // names Disk B, the last place where the folder could be reached.
    EXPECT_TRUE(core->followArchiveVolumePath("UUID-A", c));
    EXPECT_EQ(profilePlace(), std::make_pair(c + "/RAW VIDEO", b + "/RAW VIDEO"));
}

TEST_F(VandrelCoreVolumesTest, TheEngineListsTheDisksAndAdoptsFilesProvenOnThem) {
    auto core = makeCore();
    const ArchiveVolumeListing listing = core->loadArchiveVolumes();
    ASSERT_EQ(listing.volumes.size(), 1u);
    EXPECT_EQ(listing.volumes[0].volumeUUID, "UUID-A");

    const std::string root = identity_.destinationPath;
    test::RawConnection db(databaseFile());
    test::seedQueueJob(db, {.id = "job", .projectID = "proj-job", .volumeSnapshot = "UUID-A", .rootSnapshot = root},
                       {{.id = "f1"}});
    // The scan runs through its stages in order: begun, files recorded, reconciling, completed.
    // The steps share the id local-scan:1, and those that take a Tx run inside a transaction.
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_->beginArchiveScan(tx, "UUID-A", "Disk A", (media_ / "Disk A").string(), "ext4", "local-scan:1", root);
    });
    store_->recordDiscoveredArchiveFiles("local-scan:1", {test::scannedFile(root, "d1.mov")});
    store_->markArchiveScanReconciling("local-scan:1", 1, 100);
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) { store_->completeArchiveScan(tx, "local-scan:1", 0, 0); });
    // The match ties cloud file f1 to the scanned d1.mov by volume and full path, so the path here
    // has to be the scan root followed by the name recorded above.
    db.exec("INSERT INTO local_cloud_matches(cloud_file_id,volume_uuid,local_path,content_hash,size,match_kind,"
            "verified_at) VALUES('f1','UUID-A','" + root + "/d1.mov','" + test::kHashA +
            "',100,'expected_path','2026-01-01 00:00:00');");
    // The return value counts the files adopted. With a single match it is 1, and f1 becomes
    // verified without a download in this test.
    EXPECT_EQ(core->verifyFilesAlreadyOnDestination(MediaTrack::video), 1);
    EXPECT_EQ(value("SELECT verification_state FROM files WHERE id='f1';"), "verified");
}

}  // namespace
}  // namespace vandrel
