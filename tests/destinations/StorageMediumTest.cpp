/*
 * Checks how a disk is classed as solid state, rotational or unknown from the texts the device
 * reports, and how many lanes a class gets. The table covers the classification alone. The second
 * test goes through a simulated volume, where the class is looked up only if the identity's volume
 * is mounted at the expected place.
 */
#include "destinations/StorageMedium.h"

#include <gtest/gtest.h>

#include "platform/SimulatedVolumes.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

// A recognised "Medium Type" decides in any letter case, even against the product name. Another
// value such as "Hybrid" leaves the decision to the names.
TEST(StorageMedium, ClassificationTable) {
    using M = StorageMedium;
    struct Case {
        platform::DeviceCharacteristics characteristics;
        StorageMedium expected;
    };
    // In names, SSD must be a separate word. The hyphen in "SSD-HDD" ends it, while a letter,
    // digit or underscore next to it does not.
    const std::vector<Case> cases{
        {{{"Medium Type", "Solid State"}}, M::solidState},
        {{{"Medium Type", "Rotational"}}, M::rotational},
        {{{"Medium Type", "SOLID STATE"}, {"Product Name", "HDD"}}, M::solidState},
        {{{"Medium Type", "Hybrid"}, {"Product Name", "Portable SSD T7"}}, M::solidState},
        {{{"Product Name", "extreme ssd"}}, M::solidState},
        {{{"Product Name", "SSD"}}, M::solidState},
        {{{"Product Name", "SSD-HDD combo"}}, M::solidState},  // SSD is tested first
        {{{"Product Name", "MySSD 1TB"}}, M::unknown},
        {{{"Product Name", "SSD2 Pro"}}, M::unknown},
        {{{"Product Name", "SSD_X"}}, M::unknown},
        {{{"Product Name", "ЖSSD"}}, M::unknown},  // a letter of any script joins the word
        {{{"Vendor Name", "Generic HDD"}}, M::rotational},
        {{{"Product Name", "Expansion"}, {"Vendor Name", "Seagate"}}, M::unknown},
        {{}, M::unknown},
    };
    for (const auto& c : cases) {
        std::string described;
        for (const auto& [key, value] : c.characteristics) described += key + "=" + value + "; ";
        EXPECT_EQ(storageMedium(c.characteristics), c.expected) << described;
    }
    EXPECT_EQ(rawValue(M::solidState), "solidState");
    EXPECT_EQ(storageMediumFromRaw("rotational"), M::rotational);
    // Reading a stored value back is exact about case, unlike the classification.
    EXPECT_FALSE(storageMediumFromRaw("Rotational"));
    EXPECT_EQ(laneCount(M::solidState), 4);
    EXPECT_EQ(laneCount(M::unknown), 2);
}

TEST(StorageMedium, OnlyTheVolumeMountedAtTheExpectedPlace) {
    test::TempDir dir;
    platform::SimulatedVolumes volumes;
    const auto mount = std::filesystem::canonical(dir.path()) / "Disk";
    volumes.add({"UUID-S", mount, "", "ext4", false, std::nullopt, {{"Medium Type", "Solid State"}}});
    DestinationIdentity identity;
    identity.volumeUUID = "UUID-S";
    identity.expectedMountPoint = mount.string();
    EXPECT_EQ(storageMediumOfVolume(volumes, identity), StorageMedium::solidState);
    // The identity is unchanged, so the unknown result comes from the unmounting alone.
    volumes.unplug("UUID-S");  // an empty mount folder says nothing about the disk under it
    EXPECT_EQ(storageMediumOfVolume(volumes, identity), StorageMedium::unknown);
}

}  // namespace
}  // namespace vandrel
