// Engine operations on a real file system on a loop device: a duplicate copy trashed into
// the volume's own trash, the physical acceptance across a real unmount and remount with a
// restart between the steps, and a disk followed to the place it was mounted again.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "destinations/DestinationCoordinator.h"
#include "engine/VolumeCaseFolding.h"
#include "platform/LinuxVolumeInfo.h"
#include "support/LoopVolume.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own disk image mounted on a loop device. The fixture owns that volume, a raw
// connection to the engine's database and the reader of real Linux volume data. A core made in a
// test is local to the test, so it is gone before these members are destroyed.
class EngineLoopVolumeTest : public VandrelCoreTest {
protected:
    // The base set-up runs first because the volume's folder and the database come from it. Where
    // no loop volume can be made, the skip returns here with the reason; db_ then stays null,
    // which is harmless because GoogleTest does not run the body of a skipped test.
    void SetUp() override {
        VandrelCoreTest::SetUp();
        std::string reason;
        volume_ = LoopVolume::create(fs::canonical(dir_.path()), {}, reason);
        if (!volume_) GTEST_SKIP() << reason;
        db_ = std::make_unique<RawConnection>(databaseFile());
    }
    // Swaps the parts' volumes for the real ones. The core receives a plain pointer to linux_, so
    // it must not outlive the fixture.
    std::unique_ptr<VandrelCore> makeLoopCore() {
        VandrelCoreParts p = parts();
        p.volumes = &linux_;
        return std::make_unique<VandrelCore>(std::move(p));
    }

    std::unique_ptr<LoopVolume> volume_;
    std::unique_ptr<RawConnection> db_;
    platform::LinuxVolumeInfo linux_;
};

// The two copies match by record: both rows carry size 4, the length of "same", and one made-up
// hash of 64 letters, which is not computed from the files.
TEST_F(EngineLoopVolumeTest, ATrashedCopyLandsInTheVolumesTrash) {
    const std::string uuid = volume_->blkidUUID();
    const fs::path mount = volume_->mountPoint();
    seedVolume(*db_, uuid, std::nullopt, "Loop");
    seedVolume(*db_, "OTHER", std::nullopt, "Other");
    const std::string hash(64, 'c');
    writeFile(mount / "A" / "Shoot" / "a.mov", "same");
    writeFile(mount / "B" / "Shoot" / "a.mov", "same");
    seedArchiveFile(*db_, uuid, (mount / "A").string(), "Shoot/a.mov", 4, 1.0, hash);
    seedArchiveFile(*db_, uuid, (mount / "B").string(), "Shoot/a.mov", 4, 1.0, hash);
    auto core = makeLoopCore();

    core->trashDuplicateFolder((mount / "B" / "Shoot").string(), (mount / "A" / "Shoot").string());
    EXPECT_FALSE(fs::exists(mount / "B" / "Shoot"));
    // On Linux a volume's own trash is .Trash-<uid> at its top, so the 0 means this test expects
    // to run as root. The folder is moved whole and keeps its name under "files".
    EXPECT_TRUE(fs::exists(mount / ".Trash-0" / "files" / "Shoot" / "a.mov"));
    // The trashed copy's row is kept and only marked absent, while the surviving copy stays
    // present.
    EXPECT_EQ(rows("SELECT root_path,present FROM local_archive_files ORDER BY root_path;"),
              (Rows{row({(mount / "A").c_str(), "1"}), row({(mount / "B").c_str(), "0"})}));
}

// Whether a real disk folds case is learned on it: exFAT folds case, ext4 tells it apart.
TEST_F(EngineLoopVolumeTest, CaseFoldingIsLearnedOnTheMountedVolume) {
    const std::string ext4 = volume_->blkidUUID();
    seedVolume(*db_, ext4, std::nullopt, "Loop");
    learnVolumeCaseFolding(*store_, ext4, volume_->mountPoint());
    // Comparing with an optional also catches the case where nothing was learned: an empty
    // optional differs from false.
    EXPECT_EQ(store_->volumeFoldsCase(ext4), std::optional<bool>(false));

    std::string reason;
    fs::create_directories(dir_.path() / "exfat");
    const auto exfat = LoopVolume::create(fs::canonical(dir_.path() / "exfat"),
                                          {16 * 1024 * 1024, "exfat", "mount.exfat-fuse"}, reason);
    // This skip comes after the ext4 half, so a failure found there is still reported on a machine
    // without exFAT tools.
    if (!exfat) GTEST_SKIP() << reason;
    seedVolume(*db_, exfat->blkidUUID(), std::nullopt, "Stick");
    learnVolumeCaseFolding(*store_, exfat->blkidUUID(), exfat->mountPoint());
    EXPECT_EQ(store_->volumeFoldsCase(exfat->blkidUUID()), std::optional<bool>(true));
    // Learning must leave no trace on the disk.
    EXPECT_TRUE(fs::is_empty(exfat->mountPoint()));
}

TEST_F(EngineLoopVolumeTest, TheAcceptanceSurvivesARealUnmountAndRemountHereOrElsewhere) {
    const fs::path home = volume_->mountPoint();
    const fs::path elsewhere = fs::canonical(dir_.path()) / "elsewhere";
    // The second round starts on the same volume with the first round's probe still on it, and the
    // listing below must again show a single file.
    for (const fs::path& remountAt : {home, elsewhere}) {
        SCOPED_TRACE(remountAt.string());
        fs::create_directories(home / "RAW VIDEO");
        DestinationIdentity identity = DestinationCoordinator(linux_).makeIdentity(home / "RAW VIDEO", false).identity;
        identity.safetyReserveBytes = 0;
        store_->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity));

        auto first = makeLoopCore();
        EXPECT_EQ(first->preparePhysicalAcceptance().phase, PhysicalAcceptancePhase::readyToDetach);
        // Asking to go on while the disk is still mounted changes nothing; the same call moves the
        // phase forward only after the unmount.
        EXPECT_EQ(first->markPhysicalAcceptanceDetached().phase, PhysicalAcceptancePhase::readyToDetach);
        volume_->unmount();
        EXPECT_EQ(first->markPhysicalAcceptanceDetached().phase, PhysicalAcceptancePhase::waitingForDisk);
        // Ending the first core before the second is made means the acceptance has to continue
        // from what was stored, not from memory.
        first.reset();

        volume_->mountAt(remountAt);
        auto second = makeLoopCore();
        // Only a changed mount point has to be followed; at home the saved path is already right.
        if (remountAt != home) EXPECT_TRUE(second->followArchiveVolumePath(identity.volumeUUID, remountAt.string()));
        const PhysicalAcceptanceStatus passed = second->completePhysicalAcceptance();
        EXPECT_EQ(passed.phase, PhysicalAcceptancePhase::passed);
        // One probe, complete, on the volume where it is now.
        const fs::path work = remountAt / "RAW VIDEO" / ".vandrel-hardware-acceptance";
        std::vector<fs::path> probes;
        for (const auto& entry : fs::directory_iterator(work)) probes.push_back(entry.path());
        EXPECT_EQ(probes, (std::vector<fs::path>{work / "disk-recovery-probe.bin.verified"}));
        EXPECT_EQ(passed.finalPath, probes.front().string());
        // The probe is 2 MiB, 2 × 1024 × 1024 bytes, so a shortened file under the final name
        // would fail here.
        EXPECT_EQ(fs::file_size(passed.finalPath), 2'097'152u);

        // Back where it began for the next case.
        volume_->unmount();
        volume_->mountAt(home);
    }
}

TEST_F(EngineLoopVolumeTest, ADiskMountedElsewhereIsFollowedAndResolvesThere) {
    fs::create_directories(volume_->mountPoint() / "RAW VIDEO");
    // The identity is read from the mounted disk, so it has to be taken before the unmount below.
    const DestinationIdentity identity =
        DestinationCoordinator(linux_).makeIdentity(volume_->mountPoint() / "RAW VIDEO", false).identity;
    store_->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity));
    // Unlike in the acceptance test, one core lives through the whole remount.
    auto core = makeLoopCore();

    volume_->unmount();
    const fs::path elsewhere = fs::canonical(dir_.path()) / "elsewhere";
    volume_->mountAt(elsewhere);
    EXPECT_TRUE(core->followArchiveVolumePath(identity.volumeUUID, elsewhere.string()));
    // Read back from the store, which shows that the new path was saved: the folder's place inside
    // the volume is kept and only the mount point in front of it changes.
    const DestinationIdentity followed = store_->loadDestinationProfile(MediaTrack::video)->identity.value();
    EXPECT_EQ(followed.destinationPath, (elsewhere / "RAW VIDEO").string());
    EXPECT_EQ(DestinationCoordinator(linux_).resolveDestination(followed).folder(), elsewhere / "RAW VIDEO");
}

}  // namespace
}  // namespace vandrel::test
