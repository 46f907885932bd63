// The volume layer and the destination checks on real file systems: ext4 through the
// kernel driver and exFAT through FUSE, each on a loop device.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "destinations/DestinationCoordinator.h"
#include "destinations/StorageMedium.h"
#include "model/ArchivePaths.h"
#include "model/TransferContracts.h"
#include "platform/CocoaFileError.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "platform/LinuxVolumeInfo.h"
#include "platform/MountWatcher.h"
#include "support/LoopVolume.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Code = CocoaFileError::Code;

// Turns the outcome of a call into a number, with 0 for no error, so an unexpected success shows
// up as a mismatch with the expected code. Exceptions other than CocoaFileError pass through and
// fail the test.
int cocoaCode(const std::function<void()>& run) {
    try {
        run();
    } catch (const CocoaFileError& error) {
        return error.codeValue();
    }
    return 0;
}

// Bare names of the direct children, hidden ones included. Sorted because directory_iterator
// promises no order.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Mounts a fresh ext4 volume for each test, and skips with the reason when the machine does not
// allow that.
class Ext4LoopVolume : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        // The canonical path matters because the kernel lists mount points with symbolic links
        // resolved, and the tests compare these paths as strings.
        volume_ = test::LoopVolume::create(fs::canonical(dir_.path()), {}, reason);
        if (!volume_) GTEST_SKIP() << reason;
    }
    // The order of the members counts: the folder outlives the volume mounted inside it, and
    // coordinator_ is built from volumes_, which must exist first.
    test::TempDir dir_;
    std::unique_ptr<test::LoopVolume> volume_;
    platform::LinuxVolumeInfo volumes_;
    DestinationCoordinator coordinator_{volumes_};
};

TEST_F(Ext4LoopVolume, IdentityMediumAndPreflight) {
    const fs::path root = volume_->mountPoint();
    const auto values = volumes_.resourceValues(root);
    // blkid reads the UUID from the device on its own, so the comparison does not test the lookup
    // against itself.
    EXPECT_EQ(values.volumeUUID, volume_->blkidUUID());
    EXPECT_EQ(values.volumePath, root.string());
    EXPECT_EQ(values.filesystemType, "ext4");
    EXPECT_EQ(values.readOnly, false);
    EXPECT_TRUE(platform::mountedVolumeUUIDs(volumes_).contains(volume_->blkidUUID()));

    // The disk root chosen for the video track: "RAW VIDEO" is made and preflighted.
    const ChosenDestination chosen = coordinator_.makeIdentity(coordinator_.trackFolder(root, MediaTrack::video), true);
    EXPECT_EQ(chosen.folder, root / "RAW VIDEO");
    EXPECT_EQ(chosen.identity.volumeUUID, volume_->blkidUUID());
    EXPECT_EQ(chosen.identity.filesystem, "ext4");
    EXPECT_TRUE(entries(chosen.folder).empty());  // no preflight file left
    // Works on a copy of the identity with the safety reserve set to zero. The answer then depends
    // on the 1024 bytes asked for and not on a default reserve that a small test volume might not
    // have.
    coordinator_.verifyVolume(chosen.folder, [&] { auto id = chosen.identity; id.safetyReserveBytes = 0; return id; }(),
                              1024);

    // The medium is what sysfs says of the loop device.
    struct stat info {};
    // st_rdev below is the device this node stands for; st_dev would be the file system that holds
    // the node.
    ASSERT_EQ(::stat(volume_->device().c_str(), &info), 0);
    // Worked out from sysfs at run time, because what a loop device reports can differ between
    // machines.
    const auto expected =
        storageMedium(platform::blockDeviceCharacteristics("/sys", ::major(info.st_rdev), ::minor(info.st_rdev)));
    EXPECT_EQ(storageMediumOfVolume(volumes_, chosen.identity), expected);
    EXPECT_NE(expected, StorageMedium::unknown);  // loop devices report queue/rotational
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
}

// The mount watcher sees a real disk come and go with its file system's UUID, also when it
// comes back at another place.
TEST_F(Ext4LoopVolume, MountWatcherReportsTheRealUUID) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    // The closing slash keeps out neighbours that merely share the prefix: "/tmp/a/" does not
    // match "/tmp/ab/disk".
    const std::string here = fs::canonical(dir_.path()).string() + "/";
    // Declared after mutex, changed and events, which its callbacks hold by reference. It is
    // therefore destroyed before them, and no callback can reach a dead object.
    platform::MountWatcher watcher(
        {.mounted =
             [&](const platform::MountEvent& event) {
                 if (!event.mountPoint.starts_with(here)) return;  // another test's mount
                 std::lock_guard lock(mutex);
                 events.push_back("mounted " + event.mountPoint + " " + event.volumeUUID);
                 changed.notify_all();
             },
         .unmounted =
             [&](const platform::MountEvent& event) {
                 if (!event.mountPoint.starts_with(here)) return;
                 std::lock_guard lock(mutex);
                 events.push_back("unmounted " + event.mountPoint + " " + event.volumeUUID);
                 changed.notify_all();
             }},
        volumes_);
    const auto waitFor = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        // The predicate covers an event that arrived before the wait began as well as spurious
        // wake-ups. After ten seconds without enough events the result is false.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
    };
    const std::string uuid = volume_->blkidUUID();
    const std::string first = volume_->mountPoint().string();
    const std::string elsewhere = (fs::canonical(dir_.path()) / "elsewhere").string();

    volume_->unmount();
    // Waiting here puts the unmount on record before the next mount starts, which fixes the order
    // of the two events compared below.
    ASSERT_TRUE(waitFor(1));
    volume_->mountAt(elsewhere);
    ASSERT_TRUE(waitFor(2));
    std::lock_guard lock(mutex);
    // The unmount event must carry the UUID too, although by then the file system can no longer be
    // looked up at its old mount point.
    EXPECT_EQ(events, (std::vector<std::string>{"unmounted " + first + " " + uuid, "mounted " + elsewhere + " " + uuid}));
}

// One disk goes through its states in turn, and each step starts from what the last one left, so
// the steps cannot be reordered freely.
TEST_F(Ext4LoopVolume, ReadOnlyFullGoneAndMovedDisks) {
    const fs::path root = volume_->mountPoint();
    const DestinationIdentity identity = coordinator_.createTrackFolder(root, MediaTrack::photo, 0);
    const fs::path folder = root / "RAW PHOTOS";
    EXPECT_EQ(coordinator_.resolveDestination(identity).folder(), folder);

    // Read-only remount.
    volume_->remount(true);
    try {
        // Asks for zero bytes, so that lack of space cannot be the cause of the refusal.
        coordinator_.verifyVolume(folder, identity, 0);
        ADD_FAILURE() << "verifyVolume accepted a read-only disk";
    } catch (const TransferEngineError& error) {
        EXPECT_EQ(error.kind(), TransferEngineError::Kind::diskUnavailable);
    }
    // The same state reaches callers as two exception types: TransferEngineError from verifyVolume
    // and CocoaFileError from resolveDestination.
    EXPECT_EQ(cocoaCode([&] { coordinator_.resolveDestination(identity); }), 513);
    volume_->remount(false);

    // Full: the text carries what is free and what is needed.
    {
        // The descriptor is closed at the end of this block; a file left open would make the later
        // unmount fail as busy.
        const int fd = ::open((folder / "filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // posix_fallocate takes up blocks without writing data and is told to leave 4096 bytes.
        // Its result is ignored because the free space is measured again afterwards.
        const auto free = volumes_.freeBytes(folder);
        (void)::posix_fallocate(fd, 0, free - 4096 > 0 ? free - 4096 : 1);
        ::close(fd);
    }
    const std::int64_t free = volumes_.freeBytes(folder);
    // One byte more than is really free, so the check must fail however much the filler managed to
    // take.
    const std::int64_t required = free + 1;
    try {
        coordinator_.verifyVolume(folder, identity, required);
        ADD_FAILURE() << "verifyVolume accepted a full disk";
    } catch (const TransferEngineError& error) {
        EXPECT_EQ(std::string(error.what()), TransferEngineError::insufficientSpace(free, required).what());
    }

    // Unmounted: gone, and nothing to resolve (the empty mount folder stays).
    volume_->unmount();
    EXPECT_TRUE(coordinator_.isDiskGone(identity));
    EXPECT_EQ(cocoaCode([&] { coordinator_.resolveDestination(identity); }), 4);

    // Mounted elsewhere: refused until the identity is rebuilt there.
    const fs::path elsewhere = fs::canonical(dir_.path()) / "elsewhere";
    volume_->mountAt(elsewhere);
    // The file system with the right UUID is mounted again, yet the disk counts as gone: an
    // identity is tied to its mount point as well as to the UUID.
    EXPECT_TRUE(coordinator_.isDiskGone(identity));
    EXPECT_EQ(cocoaCode([&] { coordinator_.resolveDestination(identity); }), 513);
    // RAW PHOTOS came along because it lies on the volume itself. The rebuilt identity has the
    // same UUID with the new path, and resolves again.
    const DestinationIdentity rebuilt = coordinator_.volumeBookmark(elsewhere / "RAW PHOTOS", 0);
    EXPECT_EQ(rebuilt.volumeUUID, identity.volumeUUID);
    EXPECT_EQ(coordinator_.resolveDestination(rebuilt).folder(), elsewhere / "RAW PHOTOS");
    EXPECT_FALSE(coordinator_.isDiskGone(rebuilt));
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
}

class ExfatFuseVolume : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        // A 16 MiB volume formatted as exFAT and mounted through the FUSE helper, not the kernel's
        // exfat driver. The two tests below depend on how that helper behaves.
        volume_ = test::LoopVolume::create(fs::canonical(dir_.path()), {16 * 1024 * 1024, "exfat", "mount.exfat-fuse"},
                                           reason);
        if (!volume_) GTEST_SKIP() << reason;
    }
    test::TempDir dir_;
    std::unique_ptr<test::LoopVolume> volume_;
    platform::LinuxVolumeInfo volumes_;
    DestinationCoordinator coordinator_{volumes_};
};

TEST_F(ExfatFuseVolume, PreflightRefusesADriverWithoutNoReplaceMoves) {
    const fs::path folder = volume_->mountPoint() / "Archive";
    fs::create_directory(folder);
    // The type is given as "exfat" although FUSE serves the mount; the error text below is built
    // from this name.
    EXPECT_EQ(volumes_.resourceValues(folder).filesystemType, "exfat");
    try {
        coordinator_.makeIdentity(folder, true);
        ADD_FAILURE() << "the preflight accepted exfat-fuse";
    } catch (const CocoaFileError& error) {
        EXPECT_EQ(error.code(), Code::featureUnsupported);
        EXPECT_EQ(std::string(error.what()), DestinationCoordinator::noReplaceUnsupportedText("exfat"));
    }
    // The refusal comes in the middle of the preflight, which must still clear away what it wrote.
    EXPECT_TRUE(entries(folder).empty());
    // Without the preflight (the acceptance check's choice) the identity is made.
    EXPECT_EQ(coordinator_.makeIdentity(folder, false).identity.filesystem, "exfat");
}

TEST_F(ExfatFuseVolume, NamesKeepOneFormAndRefusedNamesFailByName) {
    const fs::path root = volume_->mountPoint();
    // A project's folder name is sanitised the same way on every disk, so exFAT keeps it as is.
    const std::string name = sanitizeFolderName("Свадьба: Анна/Иван? \"2024\"...  ");
    platform::createDirectoriesBelow(root, root / name);
    // An exact match shows that one folder was made and that the disk gave the name back
    // unchanged.
    EXPECT_EQ(entries(root), (std::vector<std::string>{name}));
    // A name exFAT still refuses fails with an error naming it; nothing shorter is made.
    const fs::path tooLong = root / std::string(300, 'a');
    try {
        platform::createDirectoriesBelow(root, tooLong);
        ADD_FAILURE() << "a 300-character name was accepted";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code(), ENAMETOOLONG);
        EXPECT_EQ(error.path(), tooLong);
    }
    // Passed on without sanitizeFolderName, so the colon reaches the file system and is refused
    // there.
    const fs::path refused = root / "a:b";
    EXPECT_THROW(platform::createDirectoriesBelow(root, refused), FileSystemError);
    EXPECT_EQ(entries(root), (std::vector<std::string>{name}));
}

}  // namespace
}  // namespace vandrel
