// The mount table, the volume of a path and the disk under it, read from fixtures of
// mountinfo, udev's database and sysfs.
#include <gtest/gtest.h>

#include "platform/FileSystemError.h"
#include "platform/LinuxVolumeInfo.h"
#include "platform/MountTable.h"
#include "support/TempDir.h"

namespace vandrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(MountTable, ParsesLinesAndSkipsMalformedOnes) {
    // The doubled backslash puts a literal \040 in the text, the octal escape that mountinfo uses
    // for a space. The second line also has two optional fields before the dash, so what follows
    // has to be found from the dash and not by a fixed position.
    const std::string text =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "45 27 7:0 / /media/alice/My\\040Disk rw,nosuid shared:12 master:3 - exfat /dev/loop0 rw\n"
        "46 27 8:17 /sub /srv/archive1 ro,relatime - ext4 /dev/sdb1 rw\n"
        "garbage line\n"
        "47 27 x:1 / /bad rw - ext4 /dev/x rw\n"
        "48 27 0:5 / /run rw - tmpfs tmpfs rw\n";
    const auto table = parseMountInfo(text);
    // Six lines give four entries: the one without fields and the one with the device number x:1
    // are dropped, and parsing goes on after them. That makes the tmpfs line table[3].
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[1], (MountEntry{45, 27, 7, 0, "/", "/media/alice/My Disk", "rw,nosuid", "exfat", "/dev/loop0", "rw"}));
    EXPECT_EQ(table[2].root, "/sub");
    // The mount's own options before the dash decide: here they say ro, although the file system's
    // options after it say rw.
    EXPECT_TRUE(table[2].readOnlyMount());
    EXPECT_FALSE(table[1].readOnlyMount());
    EXPECT_EQ(table[3].filesystemType, "tmpfs");
}

TEST(MountTable, PathBelongsToTheLongestMountPointAndTheLastStackedOne) {
    const auto table = parseMountInfo(
        "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
        "2 1 7:0 / /media/a rw - ext4 /dev/loop0 rw\n"
        "3 1 7:1 / /media/a/b rw - ext4 /dev/loop1 rw\n"
        "4 1 7:2 / /media/a/b rw - ext4 /dev/loop2 rw\n");
    // A mount point matches only at whole path components, so /media/a/bc belongs to mount 2
    // although its text starts with /media/a/b. Mounts 3 and 4 share one mount point, and the
    // later one covers the earlier.
    const std::vector<std::pair<std::string, int>> cases{
        {"/media/a/b/c", 4}, {"/media/a/b", 4}, {"/media/a/bc", 2}, {"/media/a", 2}, {"/media", 1}, {"/", 1},
    };
    for (const auto& [path, id] : cases) {
        const auto entry = mountEntryForPath(table, path);
        ASSERT_TRUE(entry) << path;
        EXPECT_EQ(entry->mountID, id) << path;
    }
    // Even the root mount does not match a relative path, so there is no entry to return.
    EXPECT_FALSE(mountEntryForPath(table, "relative/path"));
    // Mount 3 is hidden under mount 4, which leaves 1, 2 and 4.
    EXPECT_EQ(visibleMounts(table).size(), 3u);
    EXPECT_EQ(visibleMounts(table).back().mountID, 4);
}

// A mount table whose root is a file system without UUID and whose volume folder is
// described by udev's database.
class LinuxVolumeInfoFixture : public ::testing::Test {
protected:
    // Device number 7:99 ties the fixtures together: the mount line carries it, the udev entry is
    // named after it, and the tests that need sysfs link it under dev/block.
    void SetUp() override {
        volume_ = fs::canonical(dir_.path()) / "Disk 1";
        fs::create_directories(volume_ / "RAW VIDEO");
        fs::create_directories(dir_ / "udev");
        // The mount point has to be escaped as in a real mount table, or the space in "Disk 1"
        // would split the field and shift those after it. Searching on from the same position ends
        // because the replacement contains no space.
        std::string escaped = volume_.string();
        for (std::size_t at = escaped.find(' '); at != std::string::npos; at = escaped.find(' ', at))
            escaped.replace(at, 1, "\\040");
        test::writeFile(dir_ / "mountinfo", "1 0 0:30 / / rw - tmpfs none rw\n"
                                            "9 1 7:99 / " + escaped + " rw - ext4 /nonexistent rw\n");
        // The UUID is written in lower case here, while the tests expect it in upper case.
        test::writeFile(dir_ / "udev" / "b7:99",
                        "S:disk/by-uuid/x\nE:ID_FS_UUID=5e3c1a2b-0000-4000-8000-00000000abcd\n"
                        "E:ID_FS_TYPE=ext4\nE:ID_FS_LABEL=Archive_07\n");
    }
    // Called by the tests themselves, so that those needing sysfs entries can write them first.
    // Without them the sys folder does not exist, which has to be tolerated.
    LinuxVolumeInfo make() { return LinuxVolumeInfo({dir_ / "mountinfo", dir_ / "udev", dir_ / "sys"}); }

    test::TempDir dir_;
    fs::path volume_;
};

TEST_F(LinuxVolumeInfoFixture, ResourceValuesOfAFolderOnAVolume) {
    auto volumes = make();
    const auto values = volumes.resourceValues(volume_ / "RAW VIDEO");
    EXPECT_EQ(values.volumeUUID, "5E3C1A2B-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(values.volumeName, "Archive_07");
    EXPECT_EQ(values.volumePath, volume_.string());
    EXPECT_EQ(values.filesystemType, "ext4");
    EXPECT_EQ(values.readOnly, false);
    ASSERT_TRUE(values.availableCapacityForImportantUsage);
    // The free space is that of the real file system under the temporary folder, so no exact
    // figure can be expected.
    EXPECT_GT(*values.availableCapacityForImportantUsage, 0);
    // sysfs does not know 7:99 here: the file system's size, the disk untold.
    ASSERT_TRUE(values.volumeTotalCapacity);
    EXPECT_GT(*values.volumeTotalCapacity, 0);
    EXPECT_EQ(values.volumeIsInternal, std::nullopt);

    // Outside the volume: the tmpfs root has no device and so no UUID.
    const auto outside = volumes.resourceValues(dir_.path());
    EXPECT_FALSE(outside.volumeUUID);
    EXPECT_FALSE(outside.volumePath);
    EXPECT_EQ(outside.filesystemType, "tmpfs");
    EXPECT_FALSE(outside.volumeTotalCapacity);

    EXPECT_THROW(volumes.resourceValues(volume_ / "missing"), FileSystemError);
    // The root is mounted too but has no UUID, so it is left out of the list.
    EXPECT_EQ(volumes.mountedVolumes(),
              (std::vector<MountedVolume>{{"5E3C1A2B-0000-4000-8000-00000000ABCD", volume_.string(), "Archive_07",
                                           "ext4", false}}));
    EXPECT_EQ(mountedVolumeUUIDs(volumes), (std::set<std::string>{"5E3C1A2B-0000-4000-8000-00000000ABCD"}));
}

TEST_F(LinuxVolumeInfoFixture, ALabelChangedInPlaceIsReadAgainOnlyWhenSaid) {
    auto volumes = make();
    ASSERT_EQ(volumes.mountedVolumes().at(0).volumeName, "Archive_07");
    // Only the udev entry changes; the mount table stays the same, so nothing in it hints at the
    // new label.
    test::writeFile(dir_ / "udev" / "b7:99",
                    "E:ID_FS_UUID=5e3c1a2b-0000-4000-8000-00000000abcd\nE:ID_FS_TYPE=ext4\nE:ID_FS_LABEL=QK 07 PHOTO\n");
    EXPECT_EQ(volumes.mountedVolumes().at(0).volumeName, "Archive_07");  // remembered for the mount
    // A path that is not the volume's mount point must leave the remembered label alone.
    volumes.labelChanged((dir_.path() / "elsewhere").string());
    EXPECT_EQ(volumes.mountedVolumes().at(0).volumeName, "Archive_07");
    volumes.labelChanged(volume_.string());
    EXPECT_EQ(volumes.mountedVolumes().at(0).volumeName, "QK 07 PHOTO");
    // Both queries must show the new label, so neither may go on using the old one.
    EXPECT_EQ(volumes.resourceValues(volume_).volumeName, "QK 07 PHOTO");
}

TEST_F(LinuxVolumeInfoFixture, DeviceCharacteristicsOnlyForTheVolumeMountedThere) {
    const fs::path sys = dir_ / "sys";
    fs::create_directories(sys / "dev" / "block");
    const fs::path disk = sys / "devices" / "pci0000:00" / "block" / "loop99";
    fs::create_directories(disk / "queue");
    test::writeFile(disk / "queue" / "rotational", "0\n");
    // The target is relative to dev/block, so two steps up lead to the sys folder. This link is
    // how 7:99 leads to the disk and its rotational flag of 0.
    fs::create_directory_symlink("../../devices/pci0000:00/block/loop99", sys / "dev" / "block" / "7:99");
    auto volumes = make();
    const std::string uuid = "5E3C1A2B-0000-4000-8000-00000000ABCD";
    EXPECT_EQ(volumes.deviceCharacteristics(volume_.string(), uuid),
              (DeviceCharacteristics{{"Medium Type", "Solid State"}}));
    // Path and UUID must both fit. This guards against describing a disk that has since taken the
    // place of the one asked about.
    EXPECT_FALSE(volumes.deviceCharacteristics(volume_.string(), "OTHER-UUID"));
    // A folder inside the volume is not enough; the path must be the mount point itself.
    EXPECT_FALSE(volumes.deviceCharacteristics((volume_ / "RAW VIDEO").string(), uuid));
}

TEST_F(LinuxVolumeInfoFixture, ResourceValuesTellTheDiskAndTheDeviceSize) {
    const fs::path sys = dir_ / "sys";
    fs::create_directories(sys / "dev" / "block");
    // The usb2 part of the path is what marks the disk as external, since no removable flag is
    // written in this fixture.
    const fs::path disk = sys / "devices" / "pci0000:00" / "usb2" / "2-1" / "block" / "sdq";
    fs::create_directories(disk / "sdq1");
    test::writeFile(disk / "sdq1" / "partition", "1\n");
    test::writeFile(disk / "sdq1" / "size", "976773120\n");
    fs::create_directory_symlink("../../devices/pci0000:00/usb2/2-1/block/sdq/sdq1", sys / "dev" / "block" / "7:99");
    const auto values = make().resourceValues(volume_);
    EXPECT_EQ(values.volumeIsInternal, false);
    // sysfs counts sizes in units of 512 bytes, whatever the disk's own sector size: 976773120 *
    // 512 = 500107837440. The number comes from the partition's folder; the disk's has no size
    // file.
    EXPECT_EQ(values.volumeTotalCapacity, 500'107'837'440);
}

TEST(BlockDeviceCharacteristics, WholeDiskRotationAndNames) {
    test::TempDir dir;
    const fs::path sys = dir.path();
    fs::create_directories(sys / "dev" / "block");
    // An empty argument leaves the attribute file out altogether, which stands for a device that
    // does not report it.
    const auto makeDisk = [&](const std::string& devicePath, const std::string& rotational, const std::string& model,
                              const std::string& vendor) {
        const fs::path disk = sys / "devices" / devicePath;
        fs::create_directories(disk / "queue");
        fs::create_directories(disk / "device");
        if (!rotational.empty()) test::writeFile(disk / "queue" / "rotational", rotational);
        if (!model.empty()) test::writeFile(disk / "device" / "model", model);
        if (!vendor.empty()) test::writeFile(disk / "device" / "vendor", vendor);
        return disk;
    };
    // Makes the dev/block entry through which a major:minor number is turned into a device folder.
    const auto link = [&](const std::string& number, const fs::path& target) {
        fs::create_directory_symlink(fs::relative(target, sys / "dev" / "block"), sys / "dev" / "block" / number);
    };
    // SATA SSD with a partition.
    const fs::path sata = makeDisk("pci0000:00/ata1/block/sda", "0\n", "Samsung SSD 870  \n", "ATA     \n");
    // The partition has neither a queue nor a device folder of its own, so its characteristics
    // must come from the disk one level up.
    fs::create_directories(sata / "sda1");
    test::writeFile(sata / "sda1" / "partition", "1\n");
    link("8:1", sata / "sda1");
    // A disk behind a USB bridge says rotational 1 whatever it is.
    const fs::path usb = makeDisk("pci0000:00/usb2/2-1/host6/block/sdb", "1\n", "Extreme 55AE\n", "SanDisk\n");
    link("8:16", usb);
    // A device-mapper volume over a partition of a rotating disk.
    const fs::path hdd = makeDisk("pci0000:00/ata2/block/sdc", "1\n", "WDC WD40EFRX\n", "");
    fs::create_directories(hdd / "sdc2");
    test::writeFile(hdd / "sdc2" / "partition", "2\n");
    const fs::path dm = makeDisk("virtual/block/dm-0", "0\n", "", "");
    // The mapped volume claims rotational 0, but the answer has to come from the disk below it:
    // 253:0 leads to dm-0, through slaves to sdc2, and up to sdc, which says 1.
    fs::create_directories(dm / "slaves");
    fs::create_directory_symlink(fs::relative(hdd / "sdc2", dm / "slaves"), dm / "slaves" / "sdc2");
    link("253:0", dm);

    // Padding and newlines are trimmed from the names, so "ATA     " becomes "ATA". The USB disk
    // keeps its names but gets no medium type, because its flag tells nothing. The unlinked 9:9
    // gives an empty result and no error.
    const std::vector<std::tuple<unsigned, unsigned, DeviceCharacteristics>> cases{
        {8, 1, {{"Medium Type", "Solid State"}, {"Product Name", "Samsung SSD 870"}, {"Vendor Name", "ATA"}}},
        {8, 16, {{"Product Name", "Extreme 55AE"}, {"Vendor Name", "SanDisk"}}},
        {253, 0, {{"Medium Type", "Rotational"}, {"Product Name", "WDC WD40EFRX"}}},
        {9, 9, {}},
    };
    for (const auto& [major, minor, expected] : cases)
        EXPECT_EQ(blockDeviceCharacteristics(sys, major, minor), expected) << major << ":" << minor;
}

TEST(BlockDeviceIsInternal, BusRemovableFlagAndLoopDevices) {
    test::TempDir dir;
    const fs::path sys = dir.path();
    fs::create_directories(sys / "dev" / "block");
    // Counts up with each disk made, so that all of them get different numbers under major 8.
    int minor = 0;
    // A disk at `devicePath` with its "removable" flag; `portFlag` is written as the
    // "removable" attribute of the PCIe device at `port`. Returns the disk's minor.
    const auto disk = [&](const std::string& devicePath, const std::string& removable, const std::string& port = "",
                          const std::string& portFlag = "") {
        const fs::path folder = sys / "devices" / devicePath;
        fs::create_directories(folder);
        test::writeFile(folder / "removable", removable);
        test::writeFile(folder / "size", "2048\n");
        if (!port.empty()) test::writeFile(sys / "devices" / port / "removable", portFlag);
        fs::create_directory_symlink(fs::relative(folder, sys / "dev" / "block"),
                                     sys / "dev" / "block" / ("8:" + std::to_string(++minor)));
        return minor;
    };
    // The disks are created while this table is being built, so all of them exist before the first
    // check. The USB and FireWire disks have a removable flag of 0 and are told apart by their
    // bus. The two NVMe disks behind a port have paths of the same shape; only the port's own
    // attribute, "removable" or "fixed", separates them.
    const std::vector<std::tuple<std::string, int, std::optional<bool>>> cases{
        {"SATA disk", disk("pci0000:00/ata1/host0/block/sda", "0\n"), true},
        {"NVMe disk", disk("pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1", "0\n"), true},
        {"card reader slot", disk("pci0000:00/mmc0/block/mmcblk0", "1\n"), false},
        {"USB disk", disk("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/block/sdb", "0\n"), false},
        {"FireWire disk", disk("pci0000:00/0000:04:00.0/fw1/fw1.0/host7/block/sdc", "0\n"), false},
        {"Thunderbolt disk", disk("pci0000:00/0000:00:07.0/0000:05:00.0/nvme/nvme1/nvme1n1", "0\n",
                                    "pci0000:00/0000:00:07.0", "removable\n"),
         false},
        {"disk behind a fixed port",
         disk("pci0000:00/0000:00:06.0/0000:06:00.0/nvme/nvme2/nvme2n1", "0\n", "pci0000:00/0000:00:06.0", "fixed\n"),
         true},
        {"loop device", disk("virtual/block/loop7", "0\n"), false},
    };
    for (const auto& [name, number, expected] : cases) {
        EXPECT_EQ(blockDeviceIsInternal(sys, 8, static_cast<unsigned>(number)), expected) << name;
        // The size file says 2048 units of 512 bytes, which is 1048576 bytes, the same for each
        // disk here.
        EXPECT_EQ(blockDeviceBytes(sys, 8, static_cast<unsigned>(number)), 2048 * 512) << name;
    }
    // A device sysfs does not list is unknown, which must stay distinct from false, the answer for
    // an external disk.
    EXPECT_EQ(blockDeviceIsInternal(sys, 9, 9), std::nullopt);
    EXPECT_EQ(blockDeviceBytes(sys, 9, 9), std::nullopt);
}

}  // namespace
}  // namespace vandrel::platform
