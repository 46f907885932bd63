#pragma once
// File-system images on loop devices: a sparse image file, formatted with mkfs.<type>,
// mounted with "mount -o loop,nosuid,nodev" (the loop device is let go by the unmount)
// and unmounted with umount. The volume's identity is what VolumeInfo reads at the mount
// point. The tools run through runToolProcess (no shell), found in the system folders
// only (never through PATH: they run as root).
//
// Needs root, /dev/loop-control and the tools; loopImageFacilityMissing names what is
// missing before anything is made.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vandrel::platform {

// A tool that ran and failed. message(): the tool's output exactly as it printed it when
// that is UTF-8 text (possibly empty), else "exit " and the status.
class LoopImageError : public std::runtime_error {
public:
    explicit LoopImageError(const std::string& message) : std::runtime_error(message) {}
};

struct ImageToolResult {
    int exitStatus = 0;  // 128 + signal when it ended by a signal
    std::string output;  // standard output and standard error, in the order printed
};

// The absolute path of `tool` in /usr/sbin, /sbin, /usr/bin or /bin (the first that has
// it; PATH is not consulted), or nullopt. A name with a "/" is taken as it is.
std::optional<std::filesystem::path> findImageTool(const std::string& tool);
// Runs `tool` with `arguments` and waits (at most ten minutes). Throws FileSystemError when
// the tool is missing or cannot be started.
ImageToolResult runImageTool(const std::string& tool, const std::vector<std::string>& arguments);
// The same, throwing LoopImageError unless the tool exits with 0; returns its output.
std::string runImageToolChecked(const std::string& tool, const std::vector<std::string>& arguments);

// What stops loop images of `filesystem` here, as a short English text ("root", a missing
// device or tool); nullopt when nothing does.
std::optional<std::string> loopImageFacilityMissing(const std::string& filesystem = "ext4");

// Creates (or truncates) `image` as a sparse file of `sizeBytes`, mode 0600, and formats it
// with mkfs.<filesystem> (ext file systems: quiet, forced, labelled `label`). Throws
// FileSystemError or LoopImageError.
void createLoopImage(const std::filesystem::path& image, std::int64_t sizeBytes, const std::string& filesystem,
                     const std::string& label);
// Mounts `image` at the existing folder `mountPoint` on a fresh loop device, nosuid and nodev.
void mountLoopImage(const std::filesystem::path& image, const std::filesystem::path& mountPoint);
// Unmounts the file system at `mountPoint` (no lazy unmount); its loop device is freed.
void unmountLoopImage(const std::filesystem::path& mountPoint);
// Takes the file system at `mountPoint` out of the mount table even while something still
// uses it (a file open on it, a folder entered): an ordinary unmount first, and when that
// is refused a lazy one, after which the file system and its loop device go once the last
// user lets go. Throws LoopImageError with the lazy unmount's output when that fails too
// (nothing mounted there, for one).
void releaseLoopImage(const std::filesystem::path& mountPoint);
// Whether a file system is mounted exactly at `path` (its device differs from its parent's).
bool isMountPoint(const std::filesystem::path& path);

// Removes `root` with everything in it, never entering a folder on another file system
// (a still-mounted volume and its mount point stay). Errors are ignored; answers whether
// `root` is gone.
bool removeTreeOnOneFileSystem(const std::filesystem::path& root) noexcept;

}  // namespace vandrel::platform
