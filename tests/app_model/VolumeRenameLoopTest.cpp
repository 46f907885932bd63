// The manual volume rename end to end: a real ext4 volume on a loop device, the engine on
// the system's volumes, and a stand-in udisksd on a private system bus that applies the
// label with e2label. Needs root and dbus-daemon (skipped with the reason otherwise).
// GLib names a struct member `signals`, which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include "support/FakeUDisks2.h"
#pragma pop_macro("signals")

#include "DiskWorkTestSupport.h"
#include "destinations/VolumeRename.h"
#include "support/LoopVolume.h"

namespace vandrel::test {
namespace {

class VolumeRenameLoopTest : public DiskWorkTest {
protected:
    void SetUp() override {
        DiskWorkTest::SetUp();
        if (!PrivateSystemBus::available()) GTEST_SKIP() << PrivateSystemBus::kDaemon << " is missing (package dbus)";
        std::string reason;
        loop_ = LoopVolume::create(loopDir_.path(), {}, reason);
        if (!loop_) GTEST_SKIP() << reason;
        bus_ = std::make_unique<PrivateSystemBus>(busDir_.path());
    }
    void TearDown() override {
        DiskWorkTest::TearDown();
        bus_.reset();
        loop_.reset();
    }

    // The model over an engine that sees the system's mounted volumes, with a pending change
    // of the video track to the folder "RAW VIDEO" on the loop volume.
    std::unique_ptr<AppModel> modelWithPendingChange() {
        auto model = std::make_unique<AppModel>(systemVolumesEnvironment(), false);
        std::filesystem::create_directories(loop_->mountPoint() / "RAW VIDEO");
        const auto identity = gateway_->volumeBookmark(loop_->mountPoint() / "RAW VIDEO", 1000);
        model->setPendingDestinationRetarget(PendingDestinationRetarget{
            MediaTrack::video, "OLD-DISK", DestinationProfile::makeDefault(MediaTrack::video, identity)});
        return model;
    }
    std::string label() const { return runTool({"e2label", loop_->device()}).output; }

    TempDir loopDir_;
    TempDir busDir_;
    std::unique_ptr<LoopVolume> loop_;
    std::unique_ptr<PrivateSystemBus> bus_;
};

TEST_F(VolumeRenameLoopTest, RefusedNamesNeverReachTheBusAndAGoodOneIsStored) {
    auto model = modelWithPendingChange();
    const std::string device = loop_->device();
    FakeUDisks2 udisks(bus_->address(), std::nullopt,
                       {.device = device,
                        .mountPath = loop_->mountPoint().string(),
                        .onSetLabel = [device](const std::string& name) { runTool({"e2label", device, name}); },
                        .onUnmount = {},
                        .onMount = {}});
    struct Refusal {
        std::string name;
        std::string text;
    };
    const std::vector<Refusal> refusals = {
        {std::string(49, 'a'),
         "Название тома должно содержать 1–48 символов и не может включать /, : или перенос строки."},
        // 18 bytes: more than ext4 keeps.
        {"Quorvex Archive 07", VolumeRenameError::labelNotAllowed("ext4", labelRuleViolation("ext4", "Quorvex Archive 07").value_or("?")).what()},
    };
    for (const auto& r : refusals) {
        model->setReplacementVolumeName(r.name);
        model->renameArchiveVolume();
        settleLongWork(*model);
        EXPECT_EQ(model->errorMessage(), "Не удалось переименовать том: " + r.text) << r.name;
    }
    EXPECT_EQ(udisks.calls(), std::vector<std::string>{});

    const auto before = *model->pendingDestinationRetarget();
    model->setReplacementVolumeName(" Archive 07 ");
    model->renameArchiveVolume();
    settleLongWork(*model);
    EXPECT_EQ(model->errorMessage(), "Не удалось переименовать том: " + refusals.back().text);  // not written again
    EXPECT_EQ(model->activityTitle(), "Том переименован");
    EXPECT_NE(label().find("Archive 07"), std::string::npos) << label();
    ASSERT_FALSE(udisks.calls().empty());
    EXPECT_EQ(udisks.calls().back(), std::string("SetLabel ") + kFakeUDisks2BlockObject + " Archive 07");
    const auto& pending = *model->pendingDestinationRetarget();
    EXPECT_EQ(pending.mediaTrack, MediaTrack::video);
    EXPECT_EQ(pending.oldVolumeUUID, "OLD-DISK");
    ASSERT_TRUE(pending.newProfile.identity);
    EXPECT_EQ(pending.newProfile.identity->volumeUUID, before.newProfile.identity->volumeUUID);
    EXPECT_EQ(pending.newProfile.identity->destinationPath, (loop_->mountPoint() / "RAW VIDEO").string());
    EXPECT_EQ(gateway_->core()->store().loadDestinationProfile(MediaTrack::video), pending.newProfile);
    EXPECT_EQ(model->destinationProfiles().at(MediaTrack::video), pending.newProfile);
}

}  // namespace
}  // namespace vandrel::test
