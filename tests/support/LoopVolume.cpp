/*
 * Builds a real file system in an image file for a test by running the system's mkfs, losetup and
 * mount tools, and takes it down again. LoopVolume::create checks what is needed, makes the image,
 * attaches it and mounts it, while device_ and mounted_ record how far it got, so the destructor
 * undoes just that. The release functions need no LoopVolume object: they read the kernel's lists
 * under /sys/block and /proc and pick out leftovers by path.
 */
#include "support/LoopVolume.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/FileSystemError.h"
#include "platform/LoopImage.h"
#include "support/TempDir.h"

namespace vandrel::test {

namespace fs = std::filesystem;

// A tool that cannot be started leaves exitStatus at -1, while one that runs and fails brings its
// own status. create uses the difference to tell a missing mkfs from one that only returns an
// error.
ToolResult runTool(const std::vector<std::string>& argv) {
    ToolResult result;
    if (argv.empty()) return result;
    try {
        const platform::ImageToolResult run =
            platform::runImageTool(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
        result.exitStatus = run.exitStatus;
        result.output = run.output;
    } catch (const FileSystemError&) {
        // Not started: exitStatus stays -1.
    }
    return result;
}

namespace {

bool isBelow(const std::string& path, const std::string& folder) {
    // The slash is added before comparing, so /tmp/a1 is not below /tmp/a; the folder itself
    // counts. The comparison is textual, so both paths must be written in the same resolved form.
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

// Mount points and loop backing files as the kernel lists them (octal escapes undone).
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The kernel writes a space as \040: the three digits are read as octal, giving 32, and
        // skipped by i += 3. A backslash with fewer than three characters after it is copied as it
        // stands.
        if (text[i] == '\\' && i + 3 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

namespace {

// Every attached loop device ("/dev/loopN") with its backing file.
std::vector<std::pair<std::string, std::string>> attachedLoopDevices() {
    std::vector<std::pair<std::string, std::string>> devices;
    std::error_code error;
    // The error_code overloads end the listing early when the folder cannot be read, instead of
    // throwing.
    for (fs::directory_iterator it("/sys/block", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename();
        if (name.rfind("loop", 0) != 0) continue;
        std::ifstream backing(it->path() / "loop" / "backing_file");
        std::string file;
        // A loop device with nothing attached has no backing_file, so the read fails and the
        // device is left out.
        if (std::getline(backing, file)) devices.emplace_back("/dev/" + name, file);
    }
    return devices;
}

}  // namespace

int releaseLoopMountsBelow(const fs::path& folder) {
    // The kernel lists resolved paths, so links in the folder's path are resolved before
    // comparing. weakly_canonical also accepts a path whose last parts no longer exist.
    const std::string root = fs::weakly_canonical(folder).string();
    int released = 0;
    std::vector<std::string> mounts;
    std::ifstream mountInfo("/proc/self/mountinfo");
    for (std::string line; std::getline(mountInfo, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, source, target;
        // The fifth field of a mountinfo line is the mount point; the four before it are read only
        // to get past them.
        fields >> id >> parent >> device >> source >> target;
        target = unescaped(target);
        if (isBelow(target, root)) mounts.push_back(target);
    }
    // Longer paths come first, so /t/mnt/sub is unmounted before /t/mnt, which stays busy while
    // something is mounted inside it.
    std::sort(mounts.begin(), mounts.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& mount : mounts)
        if (runTool({"umount", mount}).exitStatus == 0) ++released;
    // Devices come after the mounts, because a mounted file system still holds its device.
    for (const auto& [device, file] : attachedLoopDevices())
        if (isBelow(file, root) && runTool({"losetup", "-d", device}).exitStatus == 0) ++released;
    return released;
}

bool loopDevicesGoneBelow(const fs::path& folder) {
    const auto attached = [&] { return runTool({"losetup", "-a"}).output.find(folder.string()) != std::string::npos; };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (attached() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asked once more after the loop, so a device that went during the last sleep counts as gone;
    // one still listed after the minute gives false.
    return !attached();
}

namespace {

void check(const ToolResult& result, const std::string& what) {
    // A tool that was never started (-1) counts as failed too.
    if (result.exitStatus != 0) throw std::runtime_error(what + " failed: " + result.output);
}

// Tools end their answer with a newline, which would otherwise become part of the device path or
// the UUID.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The process named by the temporary folder the path lies in ("vandrel-test-<pid>-…"), if any.
std::optional<pid_t> testProcessOf(const fs::path& path) {
    for (const fs::path& part : path) {
        const std::string name = part.string();
        const std::string prefix = std::string(TempDir::kNamePrefix);
        if (name.rfind(prefix, 0) != 0) continue;
        // In "vandrel-test-4711-x" this finds the dash after 4711, and the text between is the
        // process number. Without that dash, or with nothing before it, the path has no owner. The
        // first component with the prefix decides.
        const std::size_t end = name.find('-', prefix.size());
        if (end == std::string::npos || end == prefix.size()) return std::nullopt;
        try {
            return static_cast<pid_t>(std::stol(name.substr(prefix.size(), end - prefix.size())));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH means ended:
// EPERM comes from a live process of another user. A number since taken by a new process counts as
// running, so its device is kept.
bool processEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Where `device` is mounted in this process's mount namespace.
std::vector<std::string> mountPointsOf(const std::string& device) {
    std::vector<std::string> points;
    std::ifstream mounts("/proc/self/mounts");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string source, target;
        fields >> source >> target;
        // One device can be mounted in several places, so every match is collected.
        if (source == device) points.push_back(unescaped(target));
    }
    return points;
}

}  // namespace

std::vector<std::string> releaseLoopDevicesOfEndedTests() {
    std::vector<std::string> released;
    if (::geteuid() != 0) return released;
    for (const auto& [device, image] : attachedLoopDevices()) {
        const auto owner = testProcessOf(fs::path(image));
        // An image outside a test folder, or one whose test still runs, is left alone, since other
        // tests may be using their devices at the same time.
        if (!owner || !processEnded(*owner)) continue;
        // The result is dropped because the losetup that follows decides whether the device is
        // reported as released.
        for (const std::string& point : mountPointsOf(device)) (void)runTool({"umount", "-l", point});
        if (runTool({"losetup", "-d", device}).exitStatus == 0) released.push_back(device);
    }
    return released;
}

std::unique_ptr<LoopVolume> LoopVolume::create(const fs::path& folder, const Options& options,
                                               std::string& skipReason) {
    if (::geteuid() != 0) {
        skipReason = "loop volumes need root";
        return nullptr;
    }
    if (!fs::exists("/dev/loop-control")) {
        skipReason = "no loop device (/dev/loop-control missing)";
        return nullptr;
    }
    const std::string mkfs = "mkfs." + options.filesystem;
    // Only a negative status, a tool that did not start, means mkfs is missing; what -V itself
    // returns does not matter.
    if (runTool({mkfs, "-V"}).exitStatus < 0) {
        skipReason = mkfs + " is not installed";
        return nullptr;
    }
    if (!options.mountHelper.empty()) {
        if (runTool({"which", options.mountHelper}).exitStatus != 0) {
            skipReason = options.mountHelper + " is not installed";
            return nullptr;
        }
        if (!fs::exists("/dev/fuse")) {
            skipReason = "no /dev/fuse";
            return nullptr;
        }
    }

    // From here on an early return destroys the volume, and its destructor skips the steps whose
    // state was never set.
    std::unique_ptr<LoopVolume> volume(new LoopVolume());
    volume->options_ = options;
    volume->image_ = folder / ("volume." + options.filesystem);
    volume->mountPoint_ = folder / "mnt";
    fs::create_directories(volume->mountPoint_);
    try {
        platform::createLoopImage(volume->image_, options.sizeBytes, options.filesystem, "");
    } catch (const std::exception& error) {
        skipReason = mkfs + " failed: " + error.what();
        return nullptr;
    }
    const auto attached = runTool({"losetup", "--find", "--show", volume->image_.string()});
    if (attached.exitStatus != 0) {
        skipReason = "no free loop device: " + attached.output;
        return nullptr;
    }
    // losetup picks the free device itself and prints its path. Once stored here, the destructor
    // will detach it.
    volume->device_ = trimmed(attached.output);
    try {
        volume->mountHere();
    } catch (const std::exception& error) {
        skipReason = std::string("cannot mount the loop device: ") + error.what();
        return nullptr;  // the destructor detaches the device
    }
    return volume;
}

void LoopVolume::mountHere() {
    if (options_.mountHelper.empty())
        check(runTool({"mount", device_, mountPoint_.string()}), "mount");
    else
        check(runTool({options_.mountHelper, device_, mountPoint_.string()}), options_.mountHelper);
    // Set only after check has passed: a failed mount throws and leaves just the device to detach.
    mounted_ = true;
}

// Unmounts before detaching, as the mount holds the device. Results are ignored rather than given
// to check, which throws. After a lazy unmount mounted_ is false and only the detaching remains.
LoopVolume::~LoopVolume() {
    if (mounted_) (void)runTool({"umount", mountPoint_.string()});
    if (!device_.empty()) (void)runTool({"losetup", "-d", device_});
}

std::string LoopVolume::blkidUUID() const {
    // With -p blkid probes the device itself rather than its cache, so the answer belongs to the
    // file system now on it.
    std::string uuid = trimmed(runTool({"blkid", "-p", "-o", "value", "-s", "UUID", device_}).output);
    for (char& c : uuid)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return uuid;
}

void LoopVolume::remount(bool readOnly) {
    check(runTool({"mount", "-o", readOnly ? "remount,ro" : "remount,rw", mountPoint_.string()}), "remount");
}

void LoopVolume::unmount(bool lazy) {
    if (!mounted_) return;
    if (lazy) {
        check(runTool({"umount", "-l", mountPoint_.string()}), "umount");
    } else {
        // Anything that watches the machine's mounts (the program under test in another test,
        // the desktop's device probe) may look into a disk the moment it appears and hold it
        // for a moment: a busy disk is asked again, within a minute.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        ToolResult result = runTool({"umount", mountPoint_.string()});
        // Only a failure reported as busy is tried again. Any other failure, or the end of the
        // minute, reaches check and throws with mounted_ still true, so the destructor tries once
        // more.
        while (result.exitStatus != 0 && result.output.find("busy") != std::string::npos &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            result = runTool({"umount", mountPoint_.string()});
        }
        check(result, "umount");
    }
    mounted_ = false;
}

// Call unmount first: mountPoint_ is overwritten, and a mount still in place at the old path would
// be out of reach of unmount and the destructor. The device stays attached in between, so the
// contents carry over.
void LoopVolume::mountAt(const fs::path& mountPoint) {
    fs::create_directories(mountPoint);
    mountPoint_ = mountPoint;
    mountHere();
}

}  // namespace vandrel::test
