#pragma once
// The kernel's mount table (/proc/self/mountinfo) read into records, and the mount that
// holds a path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::platform {

struct MountEntry {
    int mountID = 0;
    int parentID = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;        // the mounted folder inside its file system ("/" for a whole one)
    std::string mountPoint;  // octal escapes (\040 for a space) decoded
    std::string options;     // per-mount options ("rw,relatime")
    std::string filesystemType;
    std::string source;  // "/dev/sdb1", "tmpfs", ...
    std::string superOptions;

    bool readOnlyMount() const;  // "ro" among the per-mount options
    bool operator==(const MountEntry&) const = default;
};

// Every well-formed line of a mountinfo text, in order; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);
// The table behind an open mountinfo descriptor, read from its start.
std::vector<MountEntry> readMountInfo(int fd);
// The table in a mountinfo file; empty when it cannot be read.
std::vector<MountEntry> readMountInfo(const std::filesystem::path& file);

// The mount whose mount point is the longest one equal to or above `realPath` (an
// absolute path without links, "." or ".."); among mounts stacked on one point the last.
// nullopt for an empty table or a relative path.
std::optional<MountEntry> mountEntryForPath(const std::vector<MountEntry>& table, std::string_view realPath);

// Mounts that are not hidden by a later mount on the same mount point, in table order.
std::vector<MountEntry> visibleMounts(const std::vector<MountEntry>& table);

}  // namespace vandrel::platform
