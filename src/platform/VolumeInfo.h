#pragma once
// Mounted volumes as the rest of the program sees them: which volume holds a path, its
// file-system UUID (upper-cased, the identity of an archive disk), name, type, read-only
// flag and free space, whether a folder is writable, and the characteristics of the disk
// under a volume. A file system without a UUID (tmpfs, overlay, network shares) is not a
// volume here.
//
// VolumeInfo::system() reads the running system (LinuxVolumeInfo); SimulatedVolumes
// (SimulatedVolumes.h) stands in folders for volumes in the self-test and in tests.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vandrel::platform {

// What the file layer reports about the volume of one item (the resource values of the
// item's URL). Absent values are those the volume does not report.
struct VolumeResourceValues {
    std::optional<std::string> volumeUUID;  // upper-case text; absent when not on a volume
    std::optional<std::string> volumeName;  // the label, else the mount folder's name
    std::optional<bool> readOnly;           // statvfs ST_RDONLY
    std::optional<std::string> volumePath;  // the volume's mount point
    // Bytes free for the user (f_bavail × f_frsize); absent when not on a volume.
    std::optional<std::int64_t> availableCapacityForImportantUsage;
    std::string filesystemType = "unknown";  // the probed type, else the mount table's
    // Whether the volume lives on an internal disk: the whole disk under it is neither
    // removable nor attached through a USB, Thunderbolt or FireWire bus. A loop device is
    // external; absent when the disk cannot be told (not on a volume, no such device).
    std::optional<bool> volumeIsInternal;
    // The volume's size in bytes: its block device's size, else the file system's (statvfs
    // f_blocks × f_frsize); absent when not on a volume.
    std::optional<std::int64_t> volumeTotalCapacity;

    bool operator==(const VolumeResourceValues&) const = default;
};

// One mounted volume (a mounted file system with a UUID).
struct MountedVolume {
    std::string volumeUUID;  // upper case
    std::string mountPoint;
    std::string volumeName;
    std::string filesystemType;
    bool readOnly = false;

    bool operator==(const MountedVolume&) const = default;
};

// Characteristics of the physical disk under a volume, under the keys "Medium Type"
// ("Solid State" or "Rotational"), "Product Name" and "Vendor Name"; a key is absent
// when the disk does not tell.
using DeviceCharacteristics = std::map<std::string, std::string>;

class VolumeInfo {
public:
    virtual ~VolumeInfo() = default;

    // The resource values of the item at `path` (symbolic links followed). The volume is
    // the mount with the longest mount point over the item's real path (the last one when
    // several are stacked there). Throws FileSystemError when the item cannot be reached.
    virtual VolumeResourceValues resourceValues(const std::filesystem::path& path) = 0;
    // Every mounted volume, in mount order (a mount point hidden by a later mount over it
    // is left out).
    virtual std::vector<MountedVolume> mountedVolumes() = 0;
    // Whether this process may create entries in `path` (faccessat W_OK, AT_EACCESS, and
    // the volume not read-only).
    virtual bool isWritable(const std::filesystem::path& path) = 0;
    // Bytes free for the user on the file system of `path`. Throws FileSystemError.
    virtual std::int64_t freeBytes(const std::filesystem::path& path) = 0;
    // The disk under the volume mounted exactly at `mountPoint` that carries `volumeUUID`;
    // nullopt when no such volume is mounted there (an empty mount folder gives nullopt,
    // never the disk that holds the folder).
    virtual std::optional<DeviceCharacteristics> deviceCharacteristics(const std::string& mountPoint,
                                                                       const std::string& volumeUUID) = 0;

    // The label of the volume mounted at `mountPoint` may have changed in place (a rename
    // that kept the mount): what is remembered of it is read afresh at the next question.
    virtual void labelChanged(const std::string& mountPoint) { (void)mountPoint; }

    // The running system's volumes (one process-wide LinuxVolumeInfo).
    static VolumeInfo& system();
};

// The UUID texts of all mounted volumes; empty UUIDs are left out.
std::set<std::string> mountedVolumeUUIDs(VolumeInfo& volumes = VolumeInfo::system());
// UUID → mount point of every mounted volume; a later volume with the same UUID replaces
// an earlier one.
std::map<std::string, std::string> mountedVolumePaths(VolumeInfo& volumes = VolumeInfo::system());

}  // namespace vandrel::platform
