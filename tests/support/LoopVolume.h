#pragma once
// A real file system on a loop device for tests of the volume layer: an image file made
// with mkfs.<type>, attached with losetup and mounted (the kernel driver, or a FUSE
// driver such as mount.exfat-fuse). Unmounted and detached in the destructor.
//
// Needs root, a loop device and the tools; LoopVolume::create answers nullptr with the
// reason otherwise, which the test passes to GTEST_SKIP. Tests that use it share the
// CTest resource lock "loop_devices".
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vandrel::test {

struct ToolResult {
    int exitStatus = -1;  // -1 when the tool could not be started
    std::string output;   // standard output and standard error
};
// Runs `argv` (argv[0] looked up in the system folders, as platform::findImageTool) and
// waits for it.
ToolResult runTool(const std::vector<std::string>& argv);

// Unmounts and detaches every loop device whose image lies in the temporary folder of a test
// process that has ended (a TempDir names its process; see TempDir.h): a test killed at its
// time limit runs no destructor. Does nothing unless root. Returns the devices released.
std::vector<std::string> releaseLoopDevicesOfEndedTests();

// Unmounts every file system mounted at or below `folder` (deepest first) and detaches
// every loop device whose backing file lies below it: what a failed test may have left.
// Errors are ignored; answers how many mounts and devices it let go.
int releaseLoopMountsBelow(const std::filesystem::path& folder);

// Whether no loop device is attached to a file below `folder` (as `losetup -a` lists it),
// waiting for the kernel to let go of a device whose last user, its unmount, has just gone:
// it is freed a moment later, later still on a loaded machine. A minute at most, a bound for
// a device that never goes.
bool loopDevicesGoneBelow(const std::filesystem::path& folder);

class LoopVolume {
public:
    struct Options {
        std::int64_t sizeBytes = 32 * 1024 * 1024;
        std::string filesystem = "ext4";  // mkfs.<filesystem>
        // The mount helper, e.g. "mount.exfat-fuse"; empty: mount(8) with the kernel driver.
        std::string mountHelper;
    };

    // The volume mounted at `folder`/mnt (the image lives in `folder`); nullptr with
    // `skipReason` set when the facility is missing.
    static std::unique_ptr<LoopVolume> create(const std::filesystem::path& folder, const Options& options,
                                              std::string& skipReason);
    ~LoopVolume();
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;

    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    const std::string& device() const { return device_; }
    // blkid's UUID of the device, upper-cased.
    std::string blkidUUID() const;

    void remount(bool readOnly);
    // `lazy`: detached at once even while files on it are open (umount -l), as a disk
    // pulled out during a write; the file system goes when its last file is closed. Else a
    // disk busy for a moment is asked again (a minute at most).
    void unmount(bool lazy = false);
    // Mounts again (after unmount) at `mountPoint` (created when missing).
    void mountAt(const std::filesystem::path& mountPoint);

private:
    LoopVolume() = default;
    void mountHere();

    Options options_;
    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    std::string device_;
    bool mounted_ = false;
};

}  // namespace vandrel::test
