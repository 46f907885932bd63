/*
 * Caps the read rate of one block device by making a control group under the current process's own
 * and writing a rate rule into it. `create` checks for root and a block device, finds the
 * hierarchy, makes the group and writes the first rate; a step that fails ends in nullptr and a
 * reason. Control files are written through `writeControl`, whose refusal text becomes a skip
 * reason in `create`, an exception in `setRate` and `add`, and is ignored in the destructor.
 */
#include "support/DeviceReadLimit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vandrel::test {

namespace fs = std::filesystem;

namespace {

// Writes `text` to a control file in one write; the kernel's refusal as text, empty on success.
std::string writeControl(const fs::path& file, const std::string& text) {
    // Without O_CREAT a missing control file is reported as an error.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return file.string() + ": " + std::strerror(errno);
    const ssize_t written = ::write(fd, text.data(), text.size());
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size())) return file.string() + " refused \"" + text + "\": " + std::strerror(error);
    return {};
}

// A file that cannot be opened reads as empty text, so the callers see no controllers or no
// processes.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool hasWord(const std::string& list, const std::string& word, char separator) {
    std::stringstream in(list);
    // The last item of a kernel list carries the newline: "cpu io\n" split at spaces ends in
    // "io\n", which equals "io" only once trimmed. Whole items are compared, so "blkio" does not
    // count as "io".
    for (std::string item; std::getline(in, item, separator);) {
        while (!item.empty() && (item.back() == '\n' || item.back() == ' ')) item.pop_back();
        if (item == word) return true;
    }
    return false;
}

// This process's group in the hierarchy that has `controller` ("" for the v2 one), as
// /proc/self/cgroup lists it ("/" when not found).
std::string ownGroup(const std::string& controller) {
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);) {
        // A line is "id:controllers:path". "4:blkio:/a" has the controller list "blkio", while the
        // v2 line "0::/a" has an empty one, which is what an empty `controller` looks for.
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (controller.empty() ? controllers.empty() : hasWord(controllers, controller, ','))
            return line.substr(second + 1);
    }
    return "/";
}

struct Hierarchy {
    fs::path parent;         // the group the new one goes under
    bool unified = false;    // cgroup v2 (io.max) or v1 (blkio)
};

// The block I/O controller's hierarchy: a v2 mount offering "io", else a v1 "blkio" mount.
std::optional<Hierarchy> findHierarchy() {
    std::ifstream mounts("/proc/self/mounts");
    std::optional<Hierarchy> legacy;
    for (std::string line; std::getline(mounts, line);) {
        std::stringstream fields(line);
        std::string source, target, type, options;
        fields >> source >> target >> type >> options;
        // A v2 mount with "io" is returned at once, but a v1 mount is only remembered, so v2 wins
        // even when listed later. The group is joined to the mount point as a string because
        // `fs::path`'s "/" would drop the mount point before an absolute path.
        if (type == "cgroup2" && hasWord(readText(fs::path(target) / "cgroup.controllers"), "io", ' '))
            return Hierarchy{fs::path(target + ownGroup("")), true};
        if (type == "cgroup" && hasWord(options, "blkio", ',') && !legacy)
            legacy = Hierarchy{fs::path(target + ownGroup("blkio")), false};
    }
    return legacy;
}

}  // namespace

std::unique_ptr<DeviceReadLimit> DeviceReadLimit::create(const fs::path& device, std::int64_t bytesPerSecond,
                                                         std::string& skipReason) {
    if (::geteuid() != 0) {
        skipReason = "a device read limit needs root (control groups)";
        return nullptr;
    }
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
        skipReason = device.string() + " is not a block device";
        return nullptr;
    }
    const std::optional<Hierarchy> hierarchy = findHierarchy();
    if (!hierarchy) {
        skipReason = "no block I/O controller (neither cgroup v2 \"io\" nor a v1 \"blkio\" mount)";
        return nullptr;
    }
    // The kernel names the device by its numbers, such as "7:3" for /dev/loop3.
    const std::string rule = std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    if (hierarchy->unified) {
        // In v2 a child group has io.max only if its parent passes the io controller down, so this
        // must come before the rate is written.
        const std::string refused = writeControl(hierarchy->parent / "cgroup.subtree_control", "+io");
        if (!refused.empty()) {
            skipReason = "the io controller cannot be enabled here: " + refused;
            return nullptr;
        }
    }
    static std::atomic<int> counter{0};
    std::unique_ptr<DeviceReadLimit> limit(new DeviceReadLimit);
    limit->parent_ = hierarchy->parent;
    // The pid separates test processes running at once, the counter the limits within one process.
    limit->group_ = hierarchy->parent / ("vandrel-test-read-limit-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter++));
    std::error_code error;
    if (!fs::create_directory(limit->group_, error) || error) {
        skipReason = "cannot make the control group " + limit->group_.string() + ": " + error.message();
        return nullptr;
    }
    // `writeRate` reads both fields, so they are set before it is called.
    limit->device_ = rule;
    limit->unified_ = hierarchy->unified;
    const std::string refused = limit->writeRate(bytesPerSecond);
    if (!refused.empty()) {
        skipReason = "the read limit is refused: " + refused;
        return nullptr;  // the destructor removes the group
    }
    return limit;
}

DeviceReadLimit::~DeviceReadLimit() {
    // A group with live processes cannot be removed, so they are moved to the parent first, one
    // pid per write.
    std::stringstream pids(readText(group_ / "cgroup.procs"));
    for (std::string pid; pids >> pid;) (void)writeControl(parent_ / "cgroup.procs", pid);
    ::rmdir(group_.c_str());
}

std::string DeviceReadLimit::writeRate(std::int64_t bytesPerSecond) const {
    // For "7:3" and 1000 bytes per second, v2 gets "7:3 rbps=1000" and v1 "7:3 1000".
    return unified_ ? writeControl(group_ / "io.max", device_ + " rbps=" + std::to_string(bytesPerSecond))
                    : writeControl(group_ / "blkio.throttle.read_bps_device", device_ + " " + std::to_string(bytesPerSecond));
}

void DeviceReadLimit::setRate(std::int64_t bytesPerSecond) const {
    const std::string refused = writeRate(bytesPerSecond);
    if (!refused.empty()) throw std::runtime_error(refused);
}

void DeviceReadLimit::add(pid_t pid) const {
    const std::string refused = writeControl(group_ / "cgroup.procs", std::to_string(pid));
    if (!refused.empty()) throw std::runtime_error(refused);
}

}  // namespace vandrel::test
