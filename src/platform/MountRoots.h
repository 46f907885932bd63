#pragma once
// The folders under which removable volumes are mounted. A volume's root folder lies
// directly inside one of them and its display name is that folder's name:
// /media/$USER/<name>, /run/media/$USER/<name>, /mnt/<name>, /Volumes/<name>.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::platform {

// The extra roots of VANDREL_MOUNT_ROOTS (colon-separated; entries that are not absolute
// are ignored), then /media/$USER, /run/media/$USER, /mnt, /Volumes ($USER from the
// environment, else the password database; the two user folders are left out when
// neither names a user).
inline constexpr const char* kMountRootsVariable = "VANDREL_MOUNT_ROOTS";
std::vector<std::string> defaultMountRoots();

// The process-wide list: the defaults (taken on first use) until set. Thread-safe.
std::vector<std::string> mountRoots();
// Replaces the list; trailing "/" are dropped, empty entries and "/" ignored.
void setMountRoots(std::vector<std::string> roots);

// A path on a mounted volume, split at its volume root.
struct VolumePath {
    std::string mountRoot;   // e.g. "/media/alice"
    std::string volumeName;  // e.g. "Archive 01"
    std::string volumeRoot;  // mountRoot + "/" + volumeName
    std::string rest;        // what follows volumeRoot ("" or beginning with "/")
};

// The volume that `path` (an absolute path, read as text) lies on: the longest mount
// root R such that the path begins with R + "/" followed by a non-empty name.
std::optional<VolumePath> volumeOfPath(std::string_view path, const std::vector<std::string>& roots);
std::optional<VolumePath> volumeOfPath(std::string_view path);  // with mountRoots()

}  // namespace vandrel::platform
