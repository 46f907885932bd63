// The manual volume rename's remount end to end: a real ext4 volume on a loop device mounted
// below the private /media as UDisks2 mounts it for a user, the engine on the system's
// volumes, and a stand-in udisksd on a private system bus that applies the label with
// e2label and unmounts and mounts the volume again at the folder of its new name. Needs
// root, dbus-daemon and the private media folder (skipped with the reason otherwise).
#include <fstream>
#include <iterator>

#include "PrivateMedia.h"
#include "VolumeRenameLoopTestSupport.h"

namespace vandrel::test {
namespace {

constexpr const char* kDeviceBusy = "org.freedesktop.UDisks2.Error.DeviceBusy";

class VolumeRemountLoopTest : public VolumeRenameLoopTest {
protected:
    void SetUp() override {
        VolumeRenameLoopTest::SetUp();
        if (IsSkipped()) return;
        if (!privateMediaUnavailable().empty()) GTEST_SKIP() << privateMediaUnavailable();
        // Where UDisks2 would have mounted the disk named "ARCHIVE OLD".
        loop_->unmount();
        loop_->mountAt(privateMediaMount("ARCHIVE OLD"));
    }

    // A udisksd that sets the label and, as UDisks2 does for a volume it mounted, unmounts
    // the volume (its folder removed) and mounts it again at the folder of its label.
    std::unique_ptr<FakeUDisks2> remountingUDisks() {
        const std::string device = loop_->device();
        auto label = std::make_shared<std::string>();
        LoopVolume* loop = loop_.get();
        return std::make_unique<FakeUDisks2>(
            bus_->address(), std::nullopt,
            FakeUDisks2::Hooks{.device = device,
                               .mountPath = "",  // the renamer reads the mount table instead
                               .onSetLabel =
                                   [device, label](const std::string& name) {
                                       runTool({"e2label", device, name});
                                       *label = name;
                                   },
                               .onUnmount =
                                   [loop] {
                                       const auto folder = loop->mountPoint();
                                       loop->unmount();
                                       std::filesystem::remove(folder);
                                   },
                               .onMount = [loop, label] { loop->mountAt(privateMediaMount(*label)); }});
    }

    static std::string contents(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// Renamed twice (the second time the first mount is refused and tried once more): each time
// the volume reappears at the folder of its new name, the pending change is stored and
// published with its destination folder there, and the disk keeps its files.
TEST_F(VolumeRemountLoopTest, ARenamedVolumeIsFollowedToTheFolderOfItsNewName) {
    auto model = modelWithPendingChange();
    std::ofstream(loop_->mountPoint() / "RAW VIDEO" / "C0001.MOV", std::ios::binary) << "frames";
    const auto before = *model->pendingDestinationRetarget();
    ASSERT_EQ(before.newProfile.identity->expectedMountPoint, privateMediaMount("ARCHIVE OLD").string());
    auto udisks = remountingUDisks();
    const std::string device = loop_->device();
    struct Rename {
        std::string requested;
        std::string label;
        int refusedMounts;
        std::vector<std::string> calls;  // the bus calls of this rename
    };
    const std::string setLabel = std::string("SetLabel ") + kFakeUDisks2BlockObject + " ";
    const std::vector<Rename> renames = {
        {" Archive 07 ", "Archive 07", 0,
         {"ResolveDevice " + device, setLabel + "Archive 07", "Unmount", "Mount"}},
        {"Archive 08", "Archive 08", 1,
         {"ResolveDevice " + device, setLabel + "Archive 08", "Unmount", "Mount", "Mount"}},
    };
    std::size_t callsBefore = 0;
    std::filesystem::path previousMount = privateMediaMount("ARCHIVE OLD");
    for (const auto& r : renames) {
        if (r.refusedMounts > 0) udisks->refuse("Mount", kDeviceBusy, r.refusedMounts);
        model->setReplacementVolumeName(r.requested);
        model->renameArchiveVolume();
        settleLongWork(*model);
        EXPECT_EQ(model->errorMessage(), std::nullopt) << r.label;
        EXPECT_EQ(model->activityTitle(), "Том переименован") << r.label;
        const auto calls = udisks->calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(std::min(callsBefore, calls.size())),
                                           calls.end()),
                  r.calls);
        callsBefore = calls.size();
        EXPECT_NE(label().find(r.label), std::string::npos) << label();

        const std::filesystem::path mount = privateMediaMount(r.label);
        EXPECT_EQ(loop_->mountPoint(), mount);
        EXPECT_FALSE(std::filesystem::exists(previousMount)) << previousMount;
        EXPECT_EQ(contents(mount / "RAW VIDEO" / "C0001.MOV"), "frames");
        previousMount = mount;

        const auto& pending = *model->pendingDestinationRetarget();
        EXPECT_EQ(pending.mediaTrack, MediaTrack::video);
        EXPECT_EQ(pending.oldVolumeUUID, "OLD-DISK");
        ASSERT_TRUE(pending.newProfile.identity);
        EXPECT_EQ(pending.newProfile.identity->volumeUUID, before.newProfile.identity->volumeUUID);
        EXPECT_EQ(pending.newProfile.identity->expectedMountPoint, mount.string());
        EXPECT_EQ(pending.newProfile.identity->destinationPath, (mount / "RAW VIDEO").string());
        EXPECT_EQ(gateway_->core()->store().loadDestinationProfile(MediaTrack::video), pending.newProfile);
        EXPECT_EQ(model->destinationProfiles().at(MediaTrack::video), pending.newProfile);
    }
}

// A refused unmount after the label changed: the rename says the volume was renamed but not
// mounted again, the volume stays where it was and nothing is stored.
TEST_F(VolumeRemountLoopTest, ARefusedUnmountLeavesTheVolumeAndTheChangeWhereTheyWere) {
    auto model = modelWithPendingChange();
    const auto before = *model->pendingDestinationRetarget();
    const auto storedBefore = gateway_->core()->store().loadDestinationProfile(MediaTrack::video);
    auto udisks = remountingUDisks();
    udisks->refuse("Unmount", kDeviceBusy, 1);
    model->setReplacementVolumeName("Archive 07");
    model->renameArchiveVolume();
    settleLongWork(*model);

    EXPECT_EQ(model->errorMessage(),
              "Не удалось переименовать том: " + std::string(VolumeRenameError::renamedNotRemounted(14).what()));
    EXPECT_EQ(udisks->calls(), (std::vector<std::string>{"ResolveDevice " + loop_->device(),
                                                         std::string("SetLabel ") + kFakeUDisks2BlockObject +
                                                             " Archive 07",
                                                         "Unmount"}));
    EXPECT_NE(label().find("Archive 07"), std::string::npos) << label();
    EXPECT_EQ(loop_->mountPoint(), privateMediaMount("ARCHIVE OLD"));
    EXPECT_TRUE(std::filesystem::is_directory(privateMediaMount("ARCHIVE OLD") / "RAW VIDEO"));
    const auto& pending = *model->pendingDestinationRetarget();
    EXPECT_EQ(pending.mediaTrack, before.mediaTrack);
    EXPECT_EQ(pending.oldVolumeUUID, before.oldVolumeUUID);
    EXPECT_EQ(pending.newProfile, before.newProfile);
    EXPECT_EQ(gateway_->core()->store().loadDestinationProfile(MediaTrack::video), storedBefore);
    EXPECT_FALSE(model->volumeRenameInFlight());
}

}  // namespace
}  // namespace vandrel::test
