// The mount watcher against the real mount table: tmpfs mounts made by the test (root
// only), their UUIDs from a stand-in volume layer.
#include "platform/MountWatcher.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileSystemError.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

// Volumes by mount point, as the test declares them.
class DeclaredVolumes final : public platform::VolumeInfo {
public:
    // The tests rely only on the mounted volumes; the other answers are empty values that satisfy
    // the interface.
    platform::VolumeResourceValues resourceValues(const fs::path&) override { return {}; }
    bool isWritable(const fs::path&) override { return false; }
    std::int64_t freeBytes(const fs::path&) override { return 0; }
    std::optional<platform::DeviceCharacteristics> deviceCharacteristics(const std::string&,
                                                                         const std::string&) override {
        return std::nullopt;
    }
    std::vector<platform::MountedVolume> mountedVolumes() override {
        // The lock lets a test declare a volume while a running watcher asks for the list; the
        // caller gets a copy.
        std::lock_guard lock(mutex_);
        return declared_;
    }
    void declare(const std::string& mountPoint, const std::string& uuid) {
        std::lock_guard lock(mutex_);
        declared_.push_back({uuid, mountPoint, "", "tmpfs", false});
    }

private:
    std::mutex mutex_;
    std::vector<platform::MountedVolume> declared_;
};

class MountWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting tmpfs needs root";
        // The mount table holds resolved paths, so a symbolic link in the temporary folder's path
        // would keep events from matching this root.
        root_ = fs::canonical(dir_.path());
        const fs::path probe = root_ / "probe";
        fs::create_directory(probe);
        // Being root isn't enough everywhere, for example in a container, so one trial mount
        // decides whether the tests can run at all.
        if (::mount("vandrel-test", probe.c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "mount(2) of tmpfs refused here: " << std::strerror(errno);
        ::umount(probe.c_str());
    }
    void TearDown() override {
        // Detaching works even while a mount is still busy. This also runs after a skipped set-up,
        // when the list is empty, and before the temporary folder is destroyed, so no mount is
        // left inside it.
        for (const auto& point : mounted_) ::umount2(point.c_str(), MNT_DETACH);
    }

    std::string mountTmpfs(const std::string& name) {
        const fs::path point = root_ / name;
        fs::create_directories(point);
        EXPECT_EQ(::mount("vandrel-test", point.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        // Noted even if the mount failed; the clean-up ignores the error that detaching it then
        // gives.
        mounted_.push_back(point.string());
        return point.string();
    }
    void unmount(const std::string& point) {
        EXPECT_EQ(::umount(point.c_str()), 0) << std::strerror(errno);
        // Taken off the list so that the clean-up doesn't detach the same point a second time.
        std::erase(mounted_, point);
    }

    platform::MountWatcher::Callbacks recorder() {
        // The callbacks hold a pointer to the fixture, so a watcher must be gone before the
        // fixture is; each test keeps its watcher as a local for that reason.
        return {.mounted = [this](const platform::MountEvent& e) { record("mounted " + e.mountPoint + " " + e.volumeUUID); },
                .unmounted =
                    [this](const platform::MountEvent& e) { record("unmounted " + e.mountPoint + " " + e.volumeUUID); }};
    }
    // Only this test's mounts: other tests mount and unmount in the same table meanwhile.
    void record(const std::string& event) {
        // The leading space and trailing slash tie the match to the start of the mount point and
        // to a whole folder name, so a sibling folder whose name merely begins the same is left
        // out.
        if (event.find(" " + root_.string() + "/") == std::string::npos) return;
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // The count covers all events since the test began, not new ones, and the whole history is
    // returned. After 10 seconds it returns what there is, so a missing event fails the caller's
    // comparison instead of hanging the test.
    std::vector<std::string> eventsOnceThereAre(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
        return events_;
    }

    test::TempDir dir_;
    fs::path root_;
    std::vector<std::string> mounted_;
    DeclaredVolumes volumes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

TEST_F(MountWatcherTest, ReportsMountsAndUnmountsWithTheirUUIDs) {
    // Mounted before the watcher: no news, but its UUID is known at its unmount.
    const std::string before = mountTmpfs("before");
    volumes_.declare(before, "UUID-BEFORE");
    platform::MountWatcher watcher(recorder(), volumes_);

    const std::string disk = root_.string() + "/disk";
    // Declared ahead of the mount, since the watcher may look up the UUID as soon as the mount
    // appears.
    volumes_.declare(disk, "UUID-DISK");
    mountTmpfs("disk");
    // The exact comparison also shows that the mount made before the watcher was not reported.
    EXPECT_EQ(eventsOnceThereAre(1), (std::vector<std::string>{"mounted " + disk + " UUID-DISK"}));

    // One change at a time: changes seen in one look at the mount table come in the table's
    // order, not in the order they were made.
    unmount(disk);
    EXPECT_EQ(eventsOnceThereAre(2).size(), 2u);
    unmount(before);
    EXPECT_EQ(eventsOnceThereAre(3).size(), 3u);
    const std::string plain = mountTmpfs("plain");  // no UUID
    // The last event ends in a space because the undeclared volume's UUID is empty.
    EXPECT_EQ(eventsOnceThereAre(4),
              (std::vector<std::string>{"mounted " + disk + " UUID-DISK", "unmounted " + disk + " UUID-DISK",
                                        "unmounted " + before + " UUID-BEFORE", "mounted " + plain + " "}));
}

TEST_F(MountWatcherTest, StopsPromptlyAndReportsNothingAfterwards) {
    const auto started = std::chrono::steady_clock::now();
    { platform::MountWatcher watcher(recorder(), volumes_); }
    // The time covers both construction and destruction, so a destructor that waited for the next
    // mount change would go over the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    mountTmpfs("after");
    EXPECT_TRUE(eventsOnceThereAre(0).empty());

    // The third argument names the mount table to read; one that can't be opened makes the
    // constructor throw.
    EXPECT_THROW(platform::MountWatcher(recorder(), volumes_, root_ / "no-such-table"), FileSystemError);
}

}  // namespace
}  // namespace vandrel
