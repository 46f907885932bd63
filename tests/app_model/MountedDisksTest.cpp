// Mounted archive disks on simulated volumes and the real engine: the assignment rule, moved
// volumes followed, disks without a usable sticker left alone, and the automatic rename
// with its writers paused, waited for and resumed (never a track the user paused).
#include <gmock/gmock.h>

#include "MountedDiskTestSupport.h"
#include "StoreTestSupport.h"
#include "destinations/VolumeRename.h"

namespace vandrel::test {
namespace {
using namespace std::chrono_literals;

// Drives the mounted-disk commands against simulated volumes and a real store, and checks the
// outcome in volume names, notices, stored profiles and the order of gateway calls. A typical test
// plugs a disk, gives it a sticker such as "07 photo", binds tracks to it if writers matter, then
// starts a rename or a reconciliation. These tasks sleep on a fake clock, so they end only while
// the test keeps advancing the timers and running the event loop. The call log adds up over a
// test, so later counts include earlier steps.
class MountedDisksTest : public MountedDiskTest {
protected:
    // A disk "Disk" (mount folder name) carrying `sticker` in the local catalog, published.
    std::filesystem::path stickeredDisk(AppModel& model, const std::string& uuid, const std::string& sticker,
                                        const std::string& name = "Disk") {
        // The order matters: publishVolumes() reads the store, so the sticker row has to be seeded
        // before it, or the model would not know the disk's sticker.
        const auto root = plug(uuid, name);
        seedVolume(*db_, uuid, sticker);
        publishVolumes(model);
        return root;
    }
    std::string volumeName(const std::string& uuid) {
        for (const auto& volume : volumes_.mountedVolumes())
            if (volume.volumeUUID == uuid) return volume.volumeName;
        // A disk that is not mounted gives an empty name, which matches none of the expected
        // names.
        return {};
    }
    // Runs the rename of `uuid` to its end on the fake clock (one-second steps).
    void rename(AppModel& model, const std::string& uuid) {
        // ASSERT_TRUE leaves only this helper, not the calling test. A rename that does not end is
        // still recorded as a failure, but the caller's checks run on.
        ASSERT_TRUE(drive(model, model.autoRenameTrackVolume(uuid), 1s));
    }
};

// The table reads as one rule. Without a confirmed queue of the track the disk is never assigned.
// With one, it is assigned unless an enabled profile that still covers the track points to a disk
// that is mounted, be it this one or another.
TEST_F(MountedDisksTest, AssignmentRuleFollowsTheTrackProfile) {
    using Profile = SourceConfiguration::MediaProfile;
    struct Case {
        const char* name;
        std::optional<std::string> boundTo;  // none: no profile
        bool enabled;
        bool jobQueued;  // a queue of the track was confirmed
        Profile mediaProfile;
        bool otherMounted;
        bool assign;
    };
    const std::vector<Case> cases = {
        {"no profile", std::nullopt, true, true, Profile::photoVideo, false, true},
        {"this disk, enabled, jobs queued", "THIS", true, true, Profile::photoVideo, false, false},
        // The program never confirms a track's first queue.
        {"no profile, never confirmed", std::nullopt, true, false, Profile::photoVideo, false, false},
        {"this disk, enabled, never confirmed", "THIS", true, false, Profile::photoVideo, false, false},
        {"this disk, disabled, never confirmed", "THIS", false, false, Profile::photoVideo, false, false},
        {"other disk, enabled, not mounted, never confirmed", "OTHER", true, false, Profile::photoVideo, false, false},
        {"this disk, enabled, profile leaves the track out", "THIS", true, true, Profile::videoRaw, false, true},
        {"this disk, enabled, video only profile keeps photo", "THIS", true, true, Profile::photoRaw, false, false},
        {"this disk, disabled", "THIS", false, true, Profile::photoVideo, false, true},
        {"other disk, disabled", "OTHER", false, true, Profile::photoVideo, true, true},
        {"other disk, enabled, not mounted", "OTHER", true, true, Profile::photoVideo, false, true},
        {"other disk, enabled, mounted", "OTHER", true, true, Profile::photoVideo, true, false},
    };
    auto model = makeModel();
    for (const auto& c : cases) {
        AppModel::ProfilesByTrack profiles;
        // The track is photo in every row, and the path is the same for both disks, so only the
        // bound UUID and the enabled flag vary.
        if (c.boundTo) profiles[MediaTrack::photo] = testProfile(MediaTrack::photo, *c.boundTo, "/m/RAW PHOTOS", c.enabled);
        model->setDestinationProfiles(profiles);
        // The unconfirmed rows hold a video job instead of an empty queue, so they also show that
        // another track's job does not count as a confirmation for photo.
        model->setQueue(c.jobQueued ? std::vector<QueueSnapshot>{queueJob("j", TransferState::queued, MediaTrack::photo)}
                                    : std::vector<QueueSnapshot>{queueJob("j", TransferState::queued, MediaTrack::video)});
        auto configuration = model->sourceConfiguration();
        configuration.mediaProfile = c.mediaProfile;
        model->setSourceConfiguration(configuration);
        // "THIS" is mounted in every row; only the presence of "OTHER" changes. A profile bound to
        // an absent disk does not keep the track from moving to this one.
        model->setMountedVolumeUUIDs(c.otherMounted ? AppModel::Texts{"THIS", "OTHER"} : AppModel::Texts{"THIS"});
        EXPECT_EQ(model->shouldAssignMountedDisk(MediaTrack::photo, "THIS"), c.assign) << c.name;
    }
    // A profile without identity counts as none.
    model->setDestinationProfiles({{MediaTrack::photo, DestinationProfile::makeDefault(MediaTrack::photo)}});
    // The queue, configuration and mounted disks are still those of the last row, which answered
    // false. Only the profile changed, so the answer turns true because the profile has no
    // identity.
    EXPECT_TRUE(model->shouldAssignMountedDisk(MediaTrack::photo, "THIS"));
}

// Two disks are registered at their real paths, one bound to a track and one not. The first pass
// finds both in place; then only "MOVE" comes back under another folder.
TEST_F(MountedDisksTest, AMovedVolumeIsFollowedOnceAndAnUnmovedOneCostsNothing) {
    auto model = makeModel();
    const auto root = plug("MOVE", "Old name");
    const auto identity = gateway_->createTrackFolder(root, MediaTrack::photo);
    gateway_->core()->store().registerArchiveVolume(identity);
    gateway_->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::photo, identity));
    plug("STAY", "Staying");
    gateway_->core()->store().registerArchiveVolume(gateway_->createTrackFolder(media_ / "Staying", MediaTrack::video));
    publishVolumes(*model);

    QCoro::waitFor(model->followMovedArchiveVolumes());
    settle(*model);
    // When no path differs, the pass must neither write to the store nor reload the profiles.
    EXPECT_FALSE(called(gateway_->calls(), "followArchiveVolumePath"));
    EXPECT_FALSE(called(gateway_->calls(), "loadDestinationProfiles"));

    // The UUID stays and the mount folder changes, which is what identifies a moved disk.
    volumes_.unplug("MOVE");
    volumes_.replug("MOVE", media_ / "New name");
    QCoro::waitFor(model->followMovedArchiveVolumes());
    settle(*model);
    const auto calls = gateway_->calls();
    // The log was not cleared, but the first pass left none of these calls, so each count of 1
    // belongs to the second pass.
    EXPECT_EQ(countOf(calls, "followArchiveVolumePath:MOVE"), 1u);
    EXPECT_EQ(countOf(calls, "followArchiveVolumePath:STAY"), 0u);
    EXPECT_EQ(countOf(calls, "recordApplicationEvent:archive_volume_path_followed"), 1u);
    EXPECT_EQ(countOf(calls, "loadDestinationProfiles"), 1u);
    // Only the mount part of the path is replaced: the track folder "RAW PHOTOS" is kept under
    // "New name". The model must show the new path without a further reload by the caller.
    EXPECT_EQ(model->destinationProfiles().at(MediaTrack::photo).identity->destinationPath,
              (media_ / "New name" / "RAW PHOTOS").string());
    const auto& volumes = model->archiveVolumes();
    const auto moved = std::find_if(volumes.begin(), volumes.end(), [](const auto& v) { return v.volumeUUID == "MOVE"; });
    ASSERT_NE(moved, volumes.end());
    EXPECT_EQ(moved->mountPath, (media_ / "New name").string());
}

TEST_F(MountedDisksTest, DisksWithoutNumberAndContentsAreLeftAloneAndFinalsBindNoTrack) {
    auto model = makeModel();
    renameSimulatedDisks();
    // The three ways a sticker is unusable here: no text, a number without contents, and contents
    // without a number.
    const std::vector<std::pair<std::string, std::optional<std::string>>> idle = {
        {"NONE", std::nullopt}, {"NUMBER", "07"}, {"WORDS", "photo+video"}};
    std::vector<SharedCatalogVolume> catalog;
    for (const auto& [uuid, sticker] : idle) {
        plug(uuid, uuid);
        seedCatalogVolume(*db_, uuid, sticker);
        SharedCatalogVolume shared;
        shared.volumeUUID = uuid;
        // The same sticker goes into the catalog table and into the list given to the model, so
        // the disk is skipped for its sticker and not because the two sources differ.
        shared.stickerNumber = sticker;
        catalog.push_back(shared);
    }
    plug("FINALS", "Finals disk");
    seedCatalogVolume(*db_, "FINALS", "09 finals");
    SharedCatalogVolume finals;
    finals.volumeUUID = "FINALS";
    finals.stickerNumber = "09 finals";
    catalog.push_back(finals);
    model->setSharedCatalogVolumes(catalog);

    // All four disks go through one reconciliation, so the adopted one also proves that the pass
    // ran and did not simply stop at the first unusable disk.
    ASSERT_TRUE(drive(*model, model->reconcileMountedArchiveDisks({"NONE", "NUMBER", "WORDS", "FINALS"}), 1s));
    const auto calls = gateway_->calls();
    for (const auto& [uuid, sticker] : idle) {
        EXPECT_FALSE(called(calls, "adoptArchiveVolumeFromCatalog:" + uuid)) << uuid;
        EXPECT_EQ(notice(*model, uuid), "") << uuid;
    }
    // Finals only: adopted; its sticker gives no volume name and binds no track.
    EXPECT_EQ(countOf(calls, "adoptArchiveVolumeFromCatalog:FINALS"), 1u);
    // A rename or a track folder would need a contents word that belongs to a track, and "09
    // finals" has none. Being adopted into the catalog does not depend on that.
    EXPECT_FALSE(called(calls, "renameVolume"));
    EXPECT_FALSE(called(calls, "createTrackFolder"));
    EXPECT_TRUE(model->destinationProfiles().empty());
}

// ---- Automatic rename ------------------------------------------------------------------

TEST_F(MountedDisksTest, ADiskNoTrackWritesToIsRenamedWithoutAPause) {
    // No track is bound to the disk, so there is no writer to stop. The first notice still speaks
    // of a pause; the text is the same whether or not a track has to be paused.
    auto model = makeModel();
    renameSimulatedDisks();
    stickeredDisk(*model, "D7", "07 photo");
    NoticeRecorder notices(*model, "D7");
    rename(*model, "D7");
    EXPECT_EQ(volumeName("D7"), "QK 07 PHOTO");
    // The new name is built from the sticker: "07 photo" gives "QK 07 PHOTO". The recorder is
    // needed because the second notice replaces the first.
    EXPECT_EQ(notices.texts(),
              (std::vector<std::string>{"Переименовываем «Disk» в «QK 07 PHOTO» — запись на пару минут на паузе…",
                                        "Диск переименован: «Disk» → «QK 07 PHOTO». Запись продолжается."}));
    const auto calls = gateway_->calls();
    EXPECT_FALSE(called(calls, "setTrackPaused"));
    EXPECT_FALSE(called(calls, "setTrackResumed"));
    EXPECT_EQ(countOf(calls, "recordApplicationEvent:archive_volume_renamed"), 1u);
    EXPECT_TRUE(model->mountedVolumeUUIDs().count("D7"));

    // Named already: nothing at all the second time.
    rename(*model, "D7");
    // The recorder skips only a text equal to the last one, so another start notice would have
    // made this 3. The rename count of 1 includes the first run.
    EXPECT_EQ(notices.texts().size(), 2u);
    EXPECT_EQ(countOf(gateway_->calls(), "renameVolume:QK 07 PHOTO"), 1u);
}

// Each disk fails a different condition: "RO" has a usable sticker but cannot be written, "FIN"
// can be written but its sticker gives no name, and "UNKNOWN" was never plugged in. None of them
// may leave a notice.
TEST_F(MountedDisksTest, ReadOnlyAndUnlabelledDisksAreLeftAlone) {
    auto model = makeModel();
    renameSimulatedDisks();
    stickeredDisk(*model, "RO", "03 video");
    volumes_.setReadOnly("RO", true);
    stickeredDisk(*model, "FIN", "04 finals", "Finals");
    rename(*model, "RO");
    rename(*model, "FIN");
    rename(*model, "UNKNOWN");
    EXPECT_FALSE(called(gateway_->calls(), "renameVolume"));
    EXPECT_TRUE(model->diskContentNotices().empty());
}

// Both tracks write to the same disk, but only photo may be running again afterwards. The rename
// has to remember which pauses it made itself and which it found.
TEST_F(MountedDisksTest, WritersArePausedWaitedForAndResumedButAUserPauseStays) {
    auto model = makeModel();
    renameSimulatedDisks();
    // The run does nothing but is still recorded, so the restart after the rename can be counted
    // without real transfers.
    gateway_->scriptRunQueue([](bool, MediaTrack) {});
    const auto root = stickeredDisk(*model, "PV", "08 photo+video");
    bindTrack(*model, MediaTrack::photo, "PV", (root / "RAW PHOTOS").string());
    bindTrack(*model, MediaTrack::video, "PV", (root / "RAW VIDEO").string());
    model->setContinuousQueueByTrack({{MediaTrack::photo, true}, {MediaTrack::video, true}});
    storePause(MediaTrack::video, true);  // the user paused video before
    // This set is what the rename waits on: as long as photo is listed here, the disk may not be
    // renamed, even though the pause was already requested.
    model->setActiveTransferTracks({MediaTrack::photo});  // photo's run writes a part

    auto done = std::make_shared<bool>(false);
    markWhenDone(model->autoRenameTrackVolume("PV"), done);
    for (int second = 0; second < 5; ++second) {
        // Work on the pools has to finish before the clock moves, so that the command is already
        // asleep when its second passes.
        settleLongWork(*model);
        timers_->advance(1s);
    }
    settleLongWork(*model);
    // After five seconds the writer is still active, so the command must still be waiting with its
    // first notice on show.
    EXPECT_FALSE(*done);
    EXPECT_FALSE(called(gateway_->calls(), "renameVolume"));
    EXPECT_EQ(notice(*model, "PV"), "Переименовываем «Disk» в «QK 08 PHVID» — запись на пару минут на паузе…");
    model->setActiveTransferTracks({});  // the run stopped at its durable checkpoint
    timers_->advance(1s);
    settleLongWork(*model);
    ASSERT_TRUE(*done);
    EXPECT_EQ(volumeName("PV"), "QK 08 PHVID");
    EXPECT_EQ(notice(*model, "PV"), "Диск переименован: «Disk» → «QK 08 PHVID». Запись продолжается.");
    const auto calls = gateway_->calls();
    // Gives the position of the first such call, or the length of the log when there is none. A
    // missing call would look like a very late one, so the counts below are needed next to the
    // order checks.
    const auto at = [&](const std::string& call) {
        return std::distance(calls.begin(), std::find(calls.begin(), calls.end(), call));
    };
    EXPECT_EQ(countOf(calls, "setTrackPaused:photo"), 1u);
    // Video is paused too, although the user had paused it already. The difference shows only at
    // the end: no resume and no run for video, and its stored pause stays.
    EXPECT_EQ(countOf(calls, "setTrackPaused:video"), 1u);
    EXPECT_LT(at("setTrackPaused:photo"), at("renameVolume:QK 08 PHVID"));
    EXPECT_LT(at("renameVolume:QK 08 PHVID"), at("setTrackResumed:photo"));
    EXPECT_EQ(countOf(calls, "setTrackResumed:photo"), 1u);
    EXPECT_EQ(countOf(calls, "setTrackResumed:video"), 0u);
    // Checked in the store as well as in the log, because the stored pause is what outlives the
    // model.
    EXPECT_FALSE(storedPause(MediaTrack::photo));
    EXPECT_TRUE(storedPause(MediaTrack::video));
    EXPECT_EQ(countOf(calls, "runQueue:photo"), 1u);
    EXPECT_EQ(countOf(calls, "runQueue:video"), 0u);
}

// The limit is checked from both sides: still waiting after 599 seconds, given up at 600.
TEST_F(MountedDisksTest, AWriterStillActiveAfterTenMinutesStopsTheRename) {
    auto model = makeModel();
    renameSimulatedDisks();
    gateway_->scriptRunQueue([](bool, MediaTrack) {});
    gateway_->scriptPauseIgnored(true);  // the part being written never reaches its checkpoint
    const auto root = stickeredDisk(*model, "W", "05 photo");
    bindTrack(*model, MediaTrack::photo, "W", (root / "RAW PHOTOS").string());
    model->setContinuousQueueByTrack({{MediaTrack::photo, true}, {MediaTrack::video, false}});
    // Here the writer is a stored job in the downloading state, not an entry in the active tracks
    // as in the test above. It is seeded in the database and then reloaded, because the model sees
    // jobs only through its queue snapshots.
    JobSeed job;
    job.id = "job-photo";
    job.projectID = "project-photo";
    job.mediaTrack = "photo";
    job.state = "downloading";
    job.destinationID = "destination:photo";
    seedQueueJob(*db_, job, {SeedFile{"file-photo", 1000}});
    QCoro::waitFor(model->reloadQueueSnapshots());

    auto done = std::make_shared<bool>(false);
    markWhenDone(model->autoRenameTrackVolume("W"), done);
    // Lets the command request the pause and reach its first wait before the clock starts, so no
    // second is lost from the count.
    settleLongWork(*model);
    for (int second = 0; second < 599; ++second) timers_->advance(1s);
    settleLongWork(*model);
    EXPECT_FALSE(*done);
    EXPECT_EQ(notice(*model, "W"), "Переименовываем «Disk» в «QK 05 PHOTO» — запись на пару минут на паузе…");
    timers_->advance(1s);
    settleLongWork(*model);
    ASSERT_TRUE(*done);
    EXPECT_EQ(notice(*model, "W"),
              "Не переименовали: запись не встала на паузу за 10 минут. Попробуем при следующем подключении.");
    EXPECT_EQ(volumeName("W"), "Disk");
    const auto calls = gateway_->calls();
    EXPECT_FALSE(called(calls, "renameVolume"));
    // Giving up must undo the pause as well, or the track would stay stopped for a rename that
    // never took place.
    EXPECT_EQ(countOf(calls, "setTrackResumed:photo"), 1u);
}

TEST_F(MountedDisksTest, ARefusedRenameIsReportedAfterThirtyLooks) {
    auto model = makeModel();
    stickeredDisk(*model, "NO", "06 video");
    const auto refusal = VolumeRenameError::rejected(3);
    // The refusal is thrown by the rename call itself, yet the command does not end there: it goes
    // on looking at the mounted volume, since only the name found there decides the result.
    gateway_->scriptVolumeRename([refusal](const std::filesystem::path&, const std::string&) { throw refusal; }, {},
                                 {});
    auto done = std::make_shared<bool>(false);
    markWhenDone(model->autoRenameTrackVolume("NO"), done);
    int seconds = 0;
    // Advances one second per round and counts the rounds. The bound of 40 lies above the expected
    // 30, so a command that never ends fails the next check instead of hanging the test.
    for (; !*done && seconds < 40; ++seconds) {
        settleLongWork(*model);
        if (!*done) timers_->advance(1s);
    }
    ASSERT_TRUE(*done);
    EXPECT_EQ(seconds, 30);
    EXPECT_EQ(countOf(gateway_->calls(), "mountedVolume:NO"), 31u);  // the first look and 30 after the rename
    // The notice names the disk by its old label, which it still carries, and adds the text of the
    // refusal.
    EXPECT_EQ(notice(*model, "NO"), std::string("Не переименовали «Disk»: ") + refusal.what());
}

// A rename the disk refused is not tried again while the disk stays mounted (each try would
// pause its writers for half a minute): only after a reconciliation saw it unmounted.
TEST_F(MountedDisksTest, ARefusedRenameWaitsForTheDisksNextMount) {
    auto model = makeModel();
    gateway_->scriptRunQueue([](bool, MediaTrack) {});
    const auto root = stickeredDisk(*model, "NO", "06 photo");
    bindTrack(*model, MediaTrack::photo, "NO", (root / "RAW PHOTOS").string());
    model->setContinuousQueueByTrack({{MediaTrack::photo, true}, {MediaTrack::video, false}});
    gateway_->scriptVolumeRename(
        [](const std::filesystem::path&, const std::string&) { throw VolumeRenameError::rejected(3); }, {}, {});
    // Both counters run over the whole log, so 1 and then 2 mean one attempt per mount, each with
    // one pause of photo.
    const auto tries = [&] { return countOf(gateway_->calls(), "renameVolume:QK 06 PHOTO"); };
    const auto pauses = [&] { return countOf(gateway_->calls(), "setTrackPaused:photo"); };

    ASSERT_TRUE(drive(*model, model->reconcileMountedArchiveDisks({"NO"}), 1s));
    EXPECT_EQ(tries(), 1u);
    EXPECT_EQ(pauses(), 1u);
    const std::string refused = notice(*model, "NO");
    EXPECT_THAT(refused, testing::StartsWith("Не переименовали «Disk»: "));

    // The same mount, reconciled again (a catalog status, another disk's mount): nothing.
    ASSERT_TRUE(drive(*model, model->reconcileMountedArchiveDisks({"NO"}), 1s));
    // The direct command is held back too, so the memory of the refusal belongs to the rename and
    // not only to the reconciliation.
    ASSERT_TRUE(drive(*model, model->autoRenameTrackVolume("NO"), 1s));
    EXPECT_EQ(tries(), 1u);
    EXPECT_EQ(pauses(), 1u);
    // The user must still see why the disk was not renamed: a skipped attempt neither clears nor
    // replaces the notice.
    EXPECT_EQ(notice(*model, "NO"), refused);

    // Pulled (a reconciliation without it) and plugged again: tried again.
    ASSERT_TRUE(drive(*model, model->reconcileMountedArchiveDisks({}), 1s));
    // The empty list before this was the reconciliation that saw the disk gone. Without it the
    // refusal would still be remembered and this pass would try nothing.
    ASSERT_TRUE(drive(*model, model->reconcileMountedArchiveDisks({"NO"}), 1s));
    EXPECT_EQ(tries(), 2u);
    EXPECT_EQ(pauses(), 2u);
}

// While the drive wizard is open the manager sets a disk up: no disk is renamed or assigned;
// its closing reconciles.
TEST_F(MountedDisksTest, NothingIsDoneToMountedDisksWhileTheDriveWizardIsOpen) {
    auto model = makeModel();
    model->setIsBootstrapping(false);
    renameSimulatedDisks();
    stickeredDisk(*model, "D7", "07 photo");
    // Closing the wizard names no disks, so the model must already list "D7" as mounted for that
    // reconciliation to find it.
    model->setMountedVolumeUUIDs({"D7"});
    model->setDriveWizardOpen(true);
    // Openings are counted, not kept as one flag: after two of them the first closing must not let
    // the work start.
    model->setDriveWizardOpen(true);  // a second one (another window's)
    ASSERT_TRUE(drive(*model, model->reconcileMountedArchiveDisks({"D7"}), 1s));
    model->setDriveWizardOpen(false);
    // A minute of fake time gives delayed work the chance to show up, so the checks below do not
    // pass merely because they came too early.
    for (int second = 0; second < 60; ++second) {
        pump(*model);
        timers_->advance(1s);
    }
    EXPECT_FALSE(called(gateway_->calls(), "renameVolume"));
    EXPECT_EQ(volumeName("D7"), "Disk");
    EXPECT_TRUE(model->diskContentNotices().empty());

    model->setDriveWizardOpen(false);  // the last one gone: reconciled
    // The closing returns no task to await, so the loop polls the volume name and stops as soon as
    // it changes, or after 60 seconds.
    for (int second = 0; second < 60 && volumeName("D7") != "QK 07 PHOTO"; ++second) {
        pump(*model);
        timers_->advance(1s);
    }
    EXPECT_EQ(volumeName("D7"), "QK 07 PHOTO");
    EXPECT_FALSE(model->driveWizardOpen());
}

// Two renames of one disk could pause and resume the same tracks across each other, so the second
// call has to return without doing anything.
TEST_F(MountedDisksTest, OneRenamePerDiskAtATime) {
    auto model = makeModel();
    renameSimulatedDisks();
    stickeredDisk(*model, "ONE", "02 photo");
    // Holds the gateway's calls, so the first rename is certainly unfinished when the second one
    // is started.
    gateway_->hold();
    auto first = std::make_shared<bool>(false);
    auto second = std::make_shared<bool>(false);
    markWhenDone(model->autoRenameTrackVolume("ONE"), first);
    markWhenDone(model->autoRenameTrackVolume("ONE"), second);
    EXPECT_TRUE(*second);  // returned at once
    gateway_->release();
    settleLongWork(*model);
    EXPECT_TRUE(*first);
    // The first command finished after the release, so the single rename is its own; the second
    // did not queue up behind it.
    EXPECT_EQ(countOf(gateway_->calls(), "renameVolume:QK 02 PHOTO"), 1u);
}

TEST_F(MountedDisksTest, ADiskRenamedByAProcessThatDiedBeforeFollowingIsFollowedAtTheNextStart) {
    {
        // The first model stands for the process that died. Its scope ends before the disk moves,
        // so only the store keeps the old path.
        auto before = makeModel();
        const auto identity = gateway_->createTrackFolder(plug("K", "Disk"), MediaTrack::photo);
        gateway_->core()->store().registerArchiveVolume(identity);
        gateway_->core()->store().setVolumeStickerNumber("K", "07 photo");
        gateway_->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::photo, identity));
    }
    // The label changed and the disk came back at its new path; nothing followed it.
    volumes_.rename("K", "QK 07 PHOTO");
    // Pulling and replugging changes the mount folder, while the rename alone keeps the mount
    // point. The stored profile now points to a folder under "Disk" that is no longer mounted.
    volumes_.unplug("K");
    volumes_.replug("K", media_ / "QK 07 PHOTO");

    auto model = makeModel();
    publishVolumes(*model);
    // Loads the profile with its old path, as a start would, so the check at the end shows a path
    // that was corrected and not one that was merely absent.
    QCoro::waitFor(model->reloadDestinationProfiles(gateway_));
    model->setMountedVolumeUUIDs({"K"});
    ASSERT_TRUE(drive(*model, model->reconcileMountedArchiveDisks({"K"}), 1s));
    // The label already fits the sticker, so no rename is due. The path has to be followed anyway,
    // which means following may not depend on a rename made in the same run.
    EXPECT_EQ(countOf(gateway_->calls(), "recordApplicationEvent:archive_volume_path_followed"), 1u);
    EXPECT_FALSE(called(gateway_->calls(), "renameVolume"));  // named already
    const auto stored = gateway_->core()->store().loadDestinationProfile(MediaTrack::photo);
    // Stops the test here if the profile or its identity is missing, since the lines below read
    // through both.
    ASSERT_TRUE(stored && stored->identity);
    EXPECT_EQ(stored->identity->destinationPath, (media_ / "QK 07 PHOTO" / "RAW PHOTOS").string());
    // The store and the model must agree: with only the store corrected, this session would go on
    // using the old folder.
    EXPECT_EQ(model->destinationProfiles().at(MediaTrack::photo).identity->destinationPath,
              stored->identity->destinationPath);
}

}  // namespace
}  // namespace vandrel::test
