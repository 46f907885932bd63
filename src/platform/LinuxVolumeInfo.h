#pragma once
// VolumeInfo of the running Linux system.
//
// Mounts come from /proc/self/mountinfo; the table is read again only when the kernel
// signals a change on it (POLLPRI), so repeated questions cost no re-reading. A mount's
// UUID, label and type come from udev's database (/run/udev/data/b<major>:<minor>), else
// from a libblkid probe of its device (needs read access to the device, as root has);
// they are remembered per mount until the table changes (any change: a reused mount ID on
// the same device node may be another disk) or the volume's label is said to have changed
// (labelChanged). The UUID is upper-cased.
// Disk characteristics, the internal flag and the device's size come from sysfs: the whole disk under a partition or a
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
    void labelChanged(const std::string& mountPoint) override;

private:
    struct VolumeFacts {
        std::string uuid;  // upper case; empty when the file system has none
        std::string label;
        std::string type;
        unsigned major = 0;
        unsigned minor = 0;
        std::string source;
        bool labelStale = false;  // read again at the next question (labelChanged)
    };
    using Table = std::shared_ptr<const std::vector<MountEntry>>;

    Table currentTable();  // reads the table again when it changed
    VolumeFacts factsFor(const MountEntry& entry);
    VolumeFacts probe(const MountEntry& entry) const;
    // The disk's facts that resourceValues adds for a mount of a block device.
    void addDiskFacts(const MountEntry& entry, VolumeResourceValues& values) const;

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
// Whether the disk behind block device major:minor is internal: its whole disk is not a
// loop device, its "removable" flag is not 1, and on its way up to the bus no device is a
// USB ("usb…"), Thunderbolt ("thunderbolt…") or FireWire ("fw<n>…") one or says
// "removable" (a device behind an external-facing PCIe port, as Thunderbolt disks are).
// Nothing when sysfs does not know the device.
std::optional<bool> blockDeviceIsInternal(const std::filesystem::path& sysfsRoot, unsigned major, unsigned minor);
// The size in bytes of block device major:minor itself (a partition's, not its disk's);
// nothing when sysfs does not know it.
std::optional<std::int64_t> blockDeviceBytes(const std::filesystem::path& sysfsRoot, unsigned major, unsigned minor);

}  // namespace vandrel::platform
