/*
 * Tests the simulated disks, which use real folders in a temporary directory as their mount
 * points. Volumes are registered with add and then read back through queries by path, such as
 * resourceValues, or for the whole set with mountedVolumes. The first test takes one disk through
 * a fixed order of states: writable, read-only, unplugged, then plugged in at another path, with
 * its UUID naming it at each change. The second compares an internal flag that is set, unknown or
 * left at its default.
 */
#include "platform/SimulatedVolumes.h"

#include <gtest/gtest.h>

#include "platform/FileSystemError.h"
#include "support/TempDir.h"

namespace vandrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(SimulatedVolumes, PlugUnplugAndMoveLikeADisk) {
    test::TempDir dir;
    // Made canonical because volume paths are compared as plain strings below, where a symlink in
    // the temporary path could make the same place look different.
    const fs::path mount = fs::canonical(dir.path()) / "media" / "Disk A";
    SimulatedVolumes volumes;
    volumes.add({"AAAA-1111", mount, "", "exfat", false, 5000, {{"Medium Type", "Solid State"}}, false,
                 4'000'000'000'000});
    test::writeFile(mount / "RAW VIDEO" / "clip.mov", "x");

    // The query names a subfolder, yet the values that come back belong to the volume it lies on.
    // The name equals the last part of the mount path.
    const auto values = volumes.resourceValues(mount / "RAW VIDEO");
    EXPECT_EQ(values, (VolumeResourceValues{"AAAA-1111", "Disk A", false, mount.string(), 5000, "exfat", false,
                                            4'000'000'000'000}));
    EXPECT_TRUE(volumes.isWritable(mount / "RAW VIDEO"));
    EXPECT_EQ(volumes.freeBytes(mount), 5000);

    volumes.setReadOnly("AAAA-1111", true);
    EXPECT_FALSE(volumes.isWritable(mount / "RAW VIDEO"));
    EXPECT_EQ(volumes.resourceValues(mount).readOnly, true);
    volumes.setReadOnly("AAAA-1111", false);

    // Unplugged: the mount folder stays, empty, and is on no volume.
    volumes.unplug("AAAA-1111");
    EXPECT_TRUE(fs::is_directory(mount));
    EXPECT_TRUE(fs::is_empty(mount));
    EXPECT_FALSE(volumes.resourceValues(mount).volumeUUID);
    EXPECT_TRUE(volumes.mountedVolumes().empty());
    EXPECT_FALSE(volumes.deviceCharacteristics(mount.string(), "AAAA-1111"));

    // Plugged in elsewhere: the files come along.
    const fs::path other = fs::canonical(dir.path()) / "media" / "Disk A1";
    volumes.replug("AAAA-1111", other);
    EXPECT_EQ(test::readFile(other / "RAW VIDEO" / "clip.mov"), "x");
    EXPECT_EQ(volumes.resourceValues(other / "RAW VIDEO").volumePath, other.string());
    EXPECT_EQ(mountedVolumePaths(volumes), (std::map<std::string, std::string>{{"AAAA-1111", other.string()}}));
    EXPECT_EQ(volumes.deviceCharacteristics(other.string(), "AAAA-1111"),
              (DeviceCharacteristics{{"Medium Type", "Solid State"}}));
    // A path that does not exist is an error even below a mounted volume; it does not fall back to
    // the volume's own values.
    EXPECT_THROW(volumes.resourceValues(other / "missing"), FileSystemError);
}

TEST(SimulatedVolumes, InternalFlagAndSizeAsGivenElseExternalWithTheRealSize) {
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    SimulatedVolumes volumes;
    SimulatedVolume internal{"INT-1", root / "internal"};
    internal.internal = true;
    internal.totalBytes = 256;
    volumes.add(internal);
    // The last nullopt is the internal flag, stated as unknown. Leaving the field out is
    // different: UNKNOWN-1 reports nullopt, DEFAULT-1 reports false.
    volumes.add({"UNKNOWN-1", root / "unknown", "", "ext4", false, std::nullopt, {}, std::nullopt});
    volumes.add({"DEFAULT-1", root / "default"});

    EXPECT_EQ(volumes.resourceValues(root / "internal").volumeIsInternal, true);
    EXPECT_EQ(volumes.resourceValues(root / "internal").volumeTotalCapacity, 256);
    EXPECT_EQ(volumes.resourceValues(root / "unknown").volumeIsInternal, std::nullopt);
    const auto external = volumes.resourceValues(root / "default");
    EXPECT_EQ(external.volumeIsInternal, false);
    ASSERT_TRUE(external.volumeTotalCapacity);
    EXPECT_GT(*external.volumeTotalCapacity, 0);
    // Outside every volume nothing is told.
    const auto outside = volumes.resourceValues(root);
    EXPECT_EQ(outside.volumeIsInternal, std::nullopt);
    EXPECT_EQ(outside.volumeTotalCapacity, std::nullopt);
}

}  // namespace
}  // namespace vandrel::platform
