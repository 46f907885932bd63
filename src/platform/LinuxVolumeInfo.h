#pragma once
// VolumeInfo of the running Linux system.
//
// Mounts come from /proc/self/mountinfo; the table is read again only when the kernel
// signals a change on it (POLLPRI), so repeated questions cost no re-reading. A mount's
// UUID, label and type come from udev's database (/run/udev/data/b<major>:<minor>), else
// from a libblkid probe of its device (needs read access to the device, as root has);
// they are remembered per mount until the table changes. The UUID is upper-cased.
// Disk characteristics come from sysfs: the whole disk under a partition or a
// device-mapper/md device, "Medium Type" from queue/rotational (not trusted behind a USB
// bridge, which reports 1 for solid-state disks too), names from device/model and
// device/vendor. Every source path is an option, so tests can point them at fixtures.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/MountTable.h"
#include "platform/VolumeInfo.h"

namespace vandrel::platform {

class LinuxVolumeInfo final : public VolumeInfo {
public:
    struct Options {
        std::filesystem::path mountInfo = "/proc/self/mountinfo";
        std::filesystem::path udevData = "/run/udev/data";
        std::filesystem::path sysfsRoot = "/sys";
    };

    LinuxVolumeInfo();
    explicit LinuxVolumeInfo(Options options);
    ~LinuxVolumeInfo() override;
    LinuxVolumeInfo(const LinuxVolumeInfo&) = delete;
    LinuxVolumeInfo& operator=(const LinuxVolumeInfo&) = delete;

    VolumeResourceValues resourceValues(const std::filesystem::path& path) override;
    std::vector<MountedVolume> mountedVolumes() override;
    bool isWritable(const std::filesystem::path& path) override;
    std::int64_t freeBytes(const std::filesystem::path& path) override;
    std::optional<DeviceCharacteristics> deviceCharacteristics(const std::string& mountPoint,
                                                               const std::string& volumeUUID) override;

private:
    struct VolumeFacts {
        std::string uuid;  // upper case; empty when the file system has none
        std::string label;
        std::string type;
        unsigned major = 0;
        unsigned minor = 0;
        std::string source;
    };
    using Table = std::shared_ptr<const std::vector<MountEntry>>;

    Table currentTable();  // reads the table again when it changed
    VolumeFacts factsFor(const MountEntry& entry);
    VolumeFacts probe(const MountEntry& entry) const;

    Options options_;
    std::mutex mutex_;
    int mountInfoFD_ = -1;
    Table table_;
    std::unordered_map<int, VolumeFacts> facts_;  // by mount ID, for the current table
};

// The characteristics of the disk behind block device major:minor under `sysfsRoot`;
// empty when sysfs does not know the device.
DeviceCharacteristics blockDeviceCharacteristics(const std::filesystem::path& sysfsRoot, unsigned major,
                                                 unsigned minor);

}  // namespace vandrel::platform
