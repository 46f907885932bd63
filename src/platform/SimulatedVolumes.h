#pragma once
// Folders standing in for volumes: the self-test and the tests give a folder a UUID, a
// name, a file-system type, a read-only flag, a free-space figure and disk
// characteristics, and plug and unplug it like a disk.
//
// A plugged volume's files live in its mount folder. Unplugging moves them aside into a
// hidden sibling folder and leaves the mount folder empty (as an unmount leaves its mount
// point); plugging back, at the same place or another, moves them into the mount folder.
// Paths outside every plugged volume are on no volume (no UUID).
#include <mutex>
#include <optional>
#include <vector>

#include "platform/VolumeInfo.h"

namespace vandrel::platform {

struct SimulatedVolume {
    std::string volumeUUID;                    // upper case, as the real layer reports it
    std::filesystem::path mountPoint;          // created when missing
    std::string volumeName;                    // default: the mount folder's name
    std::string filesystemType = "ext4";
    bool readOnly = false;
    std::optional<std::int64_t> freeBytes;     // default: the real file system's free space
    DeviceCharacteristics characteristics;     // what the disk under it tells
    std::optional<bool> internal = false;      // an external disk unless said otherwise
    std::optional<std::int64_t> totalBytes;    // default: the real file system's size
};

class SimulatedVolumes final : public VolumeInfo {
public:
    // Adds a plugged volume; its mount folder is created. A UUID added twice fails
    // (std::invalid_argument).
    void add(SimulatedVolume volume);
    // Unmounts: the files move aside, the mount folder stays empty. Unknown UUIDs and
    // unplugged volumes are left alone.
    void unplug(const std::string& volumeUUID);
    // Mounts again at `mountPoint` (default: where it was); an empty folder there is replaced.
    void replug(const std::string& volumeUUID, std::optional<std::filesystem::path> mountPoint = std::nullopt);
    void setReadOnly(const std::string& volumeUUID, bool readOnly);
    // The volume's renamer: gives it the name `name` where it is mounted (as a label change
    // does on Linux); unknown UUIDs are left alone.
    void rename(const std::string& volumeUUID, const std::string& name);
    void setFreeBytes(const std::string& volumeUUID, std::optional<std::int64_t> freeBytes);

    VolumeResourceValues resourceValues(const std::filesystem::path& path) override;
    std::vector<MountedVolume> mountedVolumes() override;
    bool isWritable(const std::filesystem::path& path) override;
    std::int64_t freeBytes(const std::filesystem::path& path) override;
    std::optional<DeviceCharacteristics> deviceCharacteristics(const std::string& mountPoint,
                                                               const std::string& volumeUUID) override;

private:
    struct Entry {
        SimulatedVolume volume;
        bool plugged = true;
    };
    Entry* find(const std::string& volumeUUID);       // lock held
    const Entry* volumeOf(const std::string& realPath) const;  // lock held; plugged only
    static std::filesystem::path asideFolder(const Entry& entry);

    mutable std::mutex mutex_;
    std::vector<Entry> volumes_;
};

}  // namespace vandrel::platform
