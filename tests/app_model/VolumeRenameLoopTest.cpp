// The manual and the automatic volume rename end to end: a real ext4 volume on a loop
// device, the engine on the system's volumes, and a stand-in udisksd on a private system bus
// that applies the label with e2label. Needs root and dbus-daemon (skipped with the reason
// otherwise).
#include "VolumeRenameLoopTestSupport.h"

namespace vandrel::test {
namespace {

// The photo track writes to the disk "07 photo" in continuous mode: the rename waits until
// its run stopped at its checkpoint, gives the volume its sticker label through the bus and
// lets the track continue.
TEST_F(VolumeRenameLoopTest, AutomaticRenameWaitsForTheWriterThenLabelsTheDiskAndContinues) {
    auto model = systemVolumesModel();
    gateway_->scriptRunQueue([](bool, MediaTrack) {});
    const auto identity = gateway_->createTrackFolder(loop_->mountPoint(), MediaTrack::photo);
    const std::string uuid = identity.volumeUUID;
    auto& store = gateway_->core()->store();
    store.registerArchiveVolume(identity);
    store.setVolumeStickerNumber(uuid, "07 photo");
    store.saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::photo, identity));
    model->syncStickerDrafts(store.loadArchiveVolumes());
    QCoro::waitFor(model->reloadDestinationProfiles(gateway_));
    model->setContinuousQueueByTrack({{MediaTrack::photo, true}, {MediaTrack::video, false}});
    model->setActiveTransferTracks({MediaTrack::photo});
    auto udisks = labellingUDisks();

    auto done = std::make_shared<bool>(false);
    markWhenDone(model->autoRenameTrackVolume(uuid), done);
    for (int second = 0; second < 3; ++second) {
        settle(*model);
        timers_->advance(std::chrono::seconds(1));
    }
    settle(*model);
    EXPECT_FALSE(*done);
    EXPECT_EQ(udisks->calls(), std::vector<std::string>{});  // the writer still runs
    EXPECT_TRUE(storedPause(MediaTrack::photo));             // asked to stop at its checkpoint
    model->setActiveTransferTracks({});                      // the run stopped there
    for (int second = 0; second < 40 && !*done; ++second) {
        settleLongWork(*model);
        if (!*done) timers_->advance(std::chrono::seconds(1));
    }
    ASSERT_TRUE(*done);
    settleLongWork(*model);
    EXPECT_NE(label().find("QK 07 PHOTO"), std::string::npos) << label();
    const std::string oldName = loop_->mountPoint().filename().string();
    EXPECT_EQ(model->diskContentNotices().at(uuid),
              "Диск переименован: «" + oldName + "» → «QK 07 PHOTO». Запись продолжается.");
    EXPECT_FALSE(storedPause(MediaTrack::photo));
    const auto calls = gateway_->calls();
    EXPECT_EQ(countOf(calls, "setTrackResumed:photo"), 1u);
    EXPECT_EQ(countOf(calls, "runQueue:photo"), 1u);
    EXPECT_EQ(model->destinationProfiles().at(MediaTrack::photo).identity->destinationPath,
              (loop_->mountPoint() / "RAW PHOTOS").string());  // the mount point stayed
}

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
