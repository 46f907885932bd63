#include "support/LoopVolume.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace vandrel::test {

namespace fs = std::filesystem;

ToolResult runTool(const std::vector<std::string>& argv) {
    ToolResult result;
    int pipeFDs[2];
    if (::pipe2(pipeFDs, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], 2);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFDs[1]);
    if (spawned != 0) {
        ::close(pipeFDs[0]);
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFDs[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFDs[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return result;
}

namespace {

void check(const ToolResult& result, const std::string& what) {
    if (result.exitStatus != 0) throw std::runtime_error(what + " failed: " + result.output);
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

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

    std::unique_ptr<LoopVolume> volume(new LoopVolume());
    volume->options_ = options;
    volume->image_ = folder / ("volume." + options.filesystem);
    volume->mountPoint_ = folder / "mnt";
    fs::create_directories(volume->mountPoint_);
    {
        const int fd = ::open(volume->image_.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, options.sizeBytes) != 0) {
            if (fd >= 0) ::close(fd);
            skipReason = "cannot make the image file";
            return nullptr;
        }
        ::close(fd);
    }
    std::vector<std::string> format{mkfs};
    if (options.filesystem.rfind("ext", 0) == 0) format.insert(format.end(), {"-q", "-F"});
    format.push_back(volume->image_.string());
    if (const auto made = runTool(format); made.exitStatus != 0) {
        skipReason = mkfs + " failed: " + made.output;
        return nullptr;
    }
    const auto attached = runTool({"losetup", "--find", "--show", volume->image_.string()});
    if (attached.exitStatus != 0) {
        skipReason = "no free loop device: " + attached.output;
        return nullptr;
    }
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
    mounted_ = true;
}

LoopVolume::~LoopVolume() {
    if (mounted_) (void)runTool({"umount", mountPoint_.string()});
    if (!device_.empty()) (void)runTool({"losetup", "-d", device_});
}

std::string LoopVolume::blkidUUID() const {
    std::string uuid = trimmed(runTool({"blkid", "-p", "-o", "value", "-s", "UUID", device_}).output);
    for (char& c : uuid)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return uuid;
}

void LoopVolume::remount(bool readOnly) {
    check(runTool({"mount", "-o", readOnly ? "remount,ro" : "remount,rw", mountPoint_.string()}), "remount");
}

void LoopVolume::unmount() {
    if (!mounted_) return;
    check(runTool({"umount", mountPoint_.string()}), "umount");
    mounted_ = false;
}

void LoopVolume::mountAt(const fs::path& mountPoint) {
    fs::create_directories(mountPoint);
    mountPoint_ = mountPoint;
    mountHere();
}

}  // namespace vandrel::test
