#pragma once
// The fixture of the volume renames on a real ext4 volume on a loop device: the engine on the
// system's volumes and a stand-in udisksd on a private system bus. Needs root and
// dbus-daemon (each test skipped with the reason otherwise).

// GLib names a struct member `signals`, which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include "support/FakeUDisks2.h"
#pragma pop_macro("signals")

#include "MountedDiskTestSupport.h"
#include "destinations/VolumeRename.h"
#include "support/LoopVolume.h"

namespace vandrel::test {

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

    // The model over an engine that sees the system's mounted volumes.
    std::unique_ptr<AppModel> systemVolumesModel() {
        return std::make_unique<AppModel>(systemVolumesEnvironment(), false);
    }
    // That model with a pending change of the video track to the folder "RAW VIDEO" on the
    // loop volume.
    std::unique_ptr<AppModel> modelWithPendingChange() {
        auto model = systemVolumesModel();
        std::filesystem::create_directories(loop_->mountPoint() / "RAW VIDEO");
        const auto identity = gateway_->volumeBookmark(loop_->mountPoint() / "RAW VIDEO", 1000);
        model->setPendingDestinationRetarget(PendingDestinationRetarget{
            MediaTrack::video, "OLD-DISK", DestinationProfile::makeDefault(MediaTrack::video, identity)});
        return model;
    }
    std::string label() const { return runTool({"e2label", loop_->device()}).output; }
    // A udisksd that applies labels to the loop volume (its mount point stays: not mounted
    // by UDisks2 under the media roots). The mounted file system writes its new superblock
    // at its next commit; the sync makes the device show the label at once, as the volume
    // layer reads it there.
    std::unique_ptr<FakeUDisks2> labellingUDisks() {
        const std::string device = loop_->device();
        const std::string mountPoint = loop_->mountPoint().string();
        return std::make_unique<FakeUDisks2>(
            bus_->address(), std::nullopt,
            FakeUDisks2::Hooks{.device = device,
                               .mountPath = mountPoint,
                               .onSetLabel =
                                   [device, mountPoint](const std::string& name) {
                                       runTool({"e2label", device, name});
                                       runTool({"sync", "-f", mountPoint});
                                   },
                               .onUnmount = {},
                               .onMount = {}});
    }

    TempDir loopDir_;
    TempDir busDir_;
    std::unique_ptr<LoopVolume> loop_;
    std::unique_ptr<PrivateSystemBus> bus_;
};

}  // namespace vandrel::test
