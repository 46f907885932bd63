/*
 * Makes, mounts, unmounts and cleans up file-system images by running the system's own tools. Tool
 * calls go through runImageTool, which finds the executable and reports its status, while
 * runImageToolChecked turns a nonzero status into an exception. The expected order is a facility
 * check, createLoopImage, mountLoopImage on a folder that exists, then an unmount before the tree
 * is removed, since removal does not enter folders on another device. No state is kept here
 * between calls; the kernel's mount table holds it.
 */
#include "platform/LoopImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/FileSystemError.h"
#include "platform/ToolProcess.h"
#include "support/Clock.h"
#include "support/Unicode.h"

namespace vandrel::platform {

namespace fs = std::filesystem;

std::optional<fs::path> findImageTool(const std::string& tool) {
    if (tool.find('/') != std::string::npos) {
        if (::access(tool.c_str(), X_OK) == 0) return fs::path(tool);
        return std::nullopt;
    }
    // The system's folders only: these tools run as root, so a folder the caller's PATH
    // puts first (a user's own bin) must not decide which program that is.
    for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const fs::path candidate = fs::path(folder) / tool;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

ImageToolResult runImageTool(const std::string& tool, const std::vector<std::string>& arguments) {
    const std::optional<fs::path> executable = findImageTool(tool);
    if (!executable) throw FileSystemError(ENOENT, "exec", tool);
    const ToolProcessResult run =
        runToolProcess(*executable, arguments, std::chrono::minutes(10), 1 << 20, *Clock::system());
    ImageToolResult result;
    // A signal number is raised by 128, as shells do, so a tool killed by signal 9 reports 137 and
    // can't pass for a success.
    result.exitStatus = run.signaled ? 128 + run.terminatingSignal : run.exitStatus;
    result.output = run.outputTail;
    return result;
}

std::string runImageToolChecked(const std::string& tool, const std::vector<std::string>& arguments) {
    ImageToolResult result = runImageTool(tool, arguments);
    if (result.exitStatus == 0) return std::move(result.output);
    if (unicode::isValidUtf8(result.output)) throw LoopImageError(result.output);
    throw LoopImageError("exit " + std::to_string(result.exitStatus));
}

std::optional<std::string> loopImageFacilityMissing(const std::string& filesystem) {
    // The checks stop at the first thing missing, so a caller who is not root gets "root" even
    // when tools are absent too.
    if (::geteuid() != 0) return "root";
    if (::access("/dev/loop-control", F_OK) != 0) return "/dev/loop-control";
    for (const std::string& tool : {"mkfs." + filesystem, std::string("mount"), std::string("umount")})
        if (!findImageTool(tool)) return tool;
    return std::nullopt;
}

void createLoopImage(const fs::path& image, std::int64_t sizeBytes, const std::string& filesystem,
                     const std::string& label) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so O_TRUNC
    // can't empty the file a link points to.
    const int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw FileSystemError(errno, "open", image);
    if (::ftruncate(fd, sizeBytes) != 0) {
        // close may overwrite errno, so the ftruncate error is saved first.
        const int error = errno;
        ::close(fd);
        throw FileSystemError(error, "ftruncate", image);
    }
    ::close(fd);
    std::vector<std::string> arguments;
    // This is a prefix test that ext2, ext3 and ext4 pass. For another type the label is dropped
    // and mkfs gets only the image path.
    if (filesystem.rfind("ext", 0) == 0) {
        arguments = {"-q", "-F"};
        if (!label.empty()) arguments.insert(arguments.end(), {"-L", label});
    }
    arguments.push_back(image.string());
    runImageToolChecked("mkfs." + filesystem, arguments);
}

void mountLoopImage(const fs::path& image, const fs::path& mountPoint) {
    runImageToolChecked("mount", {"-o", "loop,nosuid,nodev", image.string(), mountPoint.string()});
}

void unmountLoopImage(const fs::path& mountPoint) { runImageToolChecked("umount", {mountPoint.string()}); }

void releaseLoopImage(const fs::path& mountPoint) {
    if (runImageTool("umount", {mountPoint.string()}).exitStatus == 0) return;
    runImageToolChecked("umount", {"--lazy", mountPoint.string()});
}

bool isMountPoint(const fs::path& path) {
    struct stat own {};
    struct stat parent {};
    if (::lstat(path.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) return false;
    const fs::path above = path.has_parent_path() ? path.parent_path() : fs::path("/");
    if (::stat(above.c_str(), &parent) != 0) return false;
    // The inode test covers "/": it is its own parent, so the devices are equal, yet it counts as
    // a mount point.
    return own.st_dev != parent.st_dev || own.st_ino == parent.st_ino;
}

namespace {

// Removes the entries of `folder` that lie on `device`; answers whether all went.
bool removeEntriesOnDevice(const fs::path& folder, dev_t device) noexcept {
    std::error_code error;
    bool allGone = true;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path entry = it->path();
        struct stat info {};
        // An entry that can't be examined is passed over without counting as left behind; the
        // caller's rmdir of the folder still fails if it is there.
        if (::lstat(entry.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (info.st_dev != device) {  // a file system still mounted here: leave it
                allGone = false;
                continue;
            }
            if (!removeEntriesOnDevice(entry, device) || ::rmdir(entry.c_str()) != 0) allGone = false;
        } else if (::unlink(entry.c_str()) != 0) {
            allGone = false;
        }
    }
    return allGone && !error;
}

}  // namespace

bool removeTreeOnOneFileSystem(const fs::path& root) noexcept {
    struct stat info {};
    if (::lstat(root.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) return ::unlink(root.c_str()) == 0;
    // The answer is not needed here, because rmdir refuses a folder that still has entries.
    removeEntriesOnDevice(root, info.st_dev);
    return ::rmdir(root.c_str()) == 0;
}

}  // namespace vandrel::platform
