// Track destinations: binding, the prepared retarget and its application, the disk
// replacement commands and the manual volume rename.
#include "DiskWorkTestSupport.h"
#include "HangingDisk.h"
#include "destinations/VolumeRename.h"
#include "platform/CocoaFileError.h"

#include <QThread>

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// Drives the model's destination commands through a gateway that records calls and can be told to
// fail or hold one by name. A test usually binds a track or sets a pending change, issues one
// command, lets the work settle, then compares three places: the model's published state and
// texts, the gateway's call list, and what the store holds. In-flight flags are read before
// settling, because settling lets the command finish and clear them. Expected messages are
// compared word for word, so changing a user-visible text means changing it here too.
class DestinationsTest : public DiskWorkTest {
protected:
    // The video track bound to the folder "Video" on disk NEW, whose full scan completed; the
    // disk it replaces, OLD, known to the archive index.
    std::unique_ptr<AppModel> modelWithScannedNewDisk() {
        // The index rows go in through a separate raw connection, behind the model's back, so a
        // test sees them through the model only once the model or the store reads the database.
        auto model = makeModel();
        bindTrack(*model, MediaTrack::video, "NEW", "/media/u/NEW/Video");
        RawConnection db(databaseFile());
        // OR IGNORE skips a row that would break a uniqueness constraint, so the insert works
        // whether or not binding the track has already registered NEW. The names matter later:
        // success texts quote «Старый диск» for OLD, while NEW, with its empty display name,
        // appears as «Видеоархив».
        db.exec("INSERT OR IGNORE INTO archive_volumes(volume_uuid,display_name,mount_path,filesystem,first_seen_at,"
                "last_seen_at) VALUES('OLD','Старый диск','/media/u/OLD','ext4',datetime('now'),datetime('now')),"
                "('NEW','','/media/u/NEW','ext4',datetime('now'),datetime('now'));");
        // The scan's root is the same folder the track is bound to, and it is both in state
        // completed and has a completion time. The tests that expect a replacement to be applied
        // start from these rows; DiskReplacementFailuresAndRefusals binds NEW without them and
        // sees the store refuse.
        db.exec("INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at,completed_at) VALUES("
                "'local-scan:1','NEW','/media/u/NEW/Video','completed',datetime('now'),datetime('now'));");
        return model;
    }
    // saveArchiveDestination awaited to its end.
    bool save(AppModel& model, const DestinationIdentity& identity, MediaTrack track) {
        // waitFor runs an event loop until the coroutine returns, so the result is the save's own
        // answer. The settle after it drains follow-up work, so that a caller's checks see the
        // final labels and messages and not a state halfway through.
        const bool stored = QCoro::waitFor(model.saveArchiveDestination(identity, identity.destinationPath, track));
        settle(model);
        return stored;
    }
};

TEST_F(DestinationsTest, TrackHasDestinationOnlyWithAnEnabledProfileAndIdentity) {
    auto model = makeModel();
    // An otherwise usable profile with its identity taken away: enabled alone must not count as
    // having a destination.
    auto withoutIdentity = testProfile(MediaTrack::photo, "P", "/media/u/P/A");
    withoutIdentity.identity.reset();
    // One row per missing part: no profile, a disabled one (the trailing false), one without
    // identity, and last the complete one, the sole row expected to give true.
    const std::vector<std::pair<std::optional<DestinationProfile>, bool>> cases = {
        {std::nullopt, false},
        {testProfile(MediaTrack::photo, "P", "/media/u/P/A", false), false},
        {withoutIdentity, false},
        {testProfile(MediaTrack::photo, "P", "/media/u/P/A"), true},
    };
    for (const auto& [profile, expected] : cases) {
        // No profile is passed as an empty map, not as a map holding an empty entry, since the
        // map's values are plain profiles.
        model->setDestinationProfiles(profile ? AppModel::ProfilesByTrack{{MediaTrack::photo, *profile}}
                                              : AppModel::ProfilesByTrack{});
        EXPECT_EQ(model->trackHasDestination(MediaTrack::photo), expected);
        // Video has no profile in any row, so this catches an answer that looks at the profiles
        // without regard to the track asked about.
        EXPECT_FALSE(model->trackHasDestination(MediaTrack::video));
    }
}

// The retarget rules of a save: first binding, same volume, only verified jobs, the other
// track's pending change kept; the suggested volume name from the old disk's sticker or the
// track word; a photo binding leaves the video labels alone.
TEST_F(DestinationsTest, SavePreparesARetargetOnlyForAnotherVolumeWithUnfinishedJobs) {
    struct Case {
        std::string name;
        // Empty means the track is not bound before the save, which is what makes it a first
        // binding.
        std::optional<std::string> oldVolume;  // the track's previous disk
        std::string newVolume;
        std::vector<QueueSnapshot> queue;
        std::optional<std::string> sticker;  // of the old disk in archiveVolumes
        bool retarget;
        std::string volumeName;
    };
    // Shared by reference with the lambda, so the whole table draws from one counter and no two
    // jobs have the same id. Braced lists are evaluated left to right: the first row gets j1, the
    // second j2, the third j3 and j4.
    int jobs = 0;
    const auto job = [&jobs](TransferState state, MediaTrack track = MediaTrack::photo) {
        return queueJob("j" + std::to_string(++jobs), state, track);
    };
    // In "only verified" the queued job belongs to video, so photo has nothing unfinished and no
    // retarget is offered. In "sticker" the paused job is enough to offer one, and \" 07 \\n\" is
    // trimmed to 07, giving "Quorvex Archive 07". A sticker of two spaces trims to nothing and
    // falls back to the track word, "Quorvex Archive Фото".
    const std::vector<Case> cases = {
        {"first binding", std::nullopt, "NEW", {job(TransferState::queued)}, std::nullopt, false, ""},
        {"same volume", "OLD", "OLD", {job(TransferState::queued)}, std::nullopt, false, ""},
        {"only verified", "OLD", "NEW", {job(TransferState::verified), job(TransferState::queued, MediaTrack::video)},
         std::nullopt, false, ""},
        {"sticker", "OLD", "NEW", {job(TransferState::verified), job(TransferState::paused)}, " 07 \n", true,
         "Quorvex Archive 07"},
        {"blank sticker", "OLD", "NEW", {job(TransferState::queued)}, "  ", true, "Quorvex Archive Фото"},
        {"unknown disk", "OLD", "NEW", {job(TransferState::queued)}, std::nullopt, true, "Quorvex Archive Фото"},
    };
    for (const auto& c : cases) {
        // A new model for each row, so a pending retarget or suggested name left by one row cannot
        // satisfy the next.
        auto model = makeModel();
        // The old folder is Photo and the new one RAW PHOTOS, so the "same volume" row does change
        // the path. That it expects no retarget shows that the volume UUID decides, not the
        // folder.
        if (c.oldVolume) bindTrack(*model, MediaTrack::photo, *c.oldVolume, "/media/u/" + *c.oldVolume + "/Photo");
        model->setQueue(c.queue);
        if (c.sticker || c.name == "blank sticker") {
            ArchiveVolumeSnapshot v;
            v.volumeUUID = "OLD";
            v.stickerNumber = c.sticker;
            model->setArchiveVolumes({v});
        }
        // Gives the model a volume list that lacks the old disk but holds another with sticker 09.
        // The name must then use the track word; \"Quorvex Archive 09\" would mean the sticker was
        // taken from the wrong disk.
        if (c.name == "unknown disk") {
            ArchiveVolumeSnapshot v;
            v.volumeUUID = "OTHER";
            v.stickerNumber = "09";
            model->setArchiveVolumes({v});
        }
        const auto identity = testIdentity(c.newVolume, "/media/u/" + c.newVolume + "/RAW PHOTOS");
        ASSERT_TRUE(save(*model, identity, MediaTrack::photo)) << c.name;
        // The whole profile is compared with a freshly made default, so settings left over from
        // the former binding would show up here, not just a wrong path.
        const auto& profile = model->destinationProfiles().at(MediaTrack::photo);
        EXPECT_EQ(profile, DestinationProfile::makeDefault(MediaTrack::photo, identity)) << c.name;
        // Read back from the store itself: a save that updated just the model's copy would pass
        // the check above and fail this one.
        EXPECT_EQ(gateway_->core()->store().loadDestinationProfile(MediaTrack::photo), profile) << c.name;
        EXPECT_EQ(model->pendingDestinationRetarget().has_value(), c.retarget) << c.name;
        EXPECT_EQ(model->replacementVolumeName(), c.volumeName) << c.name;
        EXPECT_EQ(model->activityTitle(), "Photo archive настроен") << c.name;
        EXPECT_EQ(model->activityDetail(),
                  c.retarget ? "Новый UUID сохранён. Активный/partial архив остаётся на старом диске; можно отдельно "
                               "переназначить только ещё не начатые задачи."
                             : identity.destinationPath + ". UUID и security bookmark сохранены отдельно для фото.")
            << c.name;
        // The second condition guards the dereferences below: EXPECT does not end the test, so a
        // missing retarget reported above would otherwise be read through an empty optional.
        if (c.retarget && model->pendingDestinationRetarget()) {
            EXPECT_EQ(model->pendingDestinationRetarget()->oldVolumeUUID, "OLD");
            EXPECT_EQ(model->pendingDestinationRetarget()->newProfile, profile);
        }
        EXPECT_EQ(model->destinationLabel(), "Не выбрана") << c.name;  // photo leaves the video labels
        EXPECT_EQ(model->destinationURL, std::nullopt) << c.name;
    }
}

TEST_F(DestinationsTest, SaveKeepsTheOtherTracksPendingChangeAndSetsVideoLabels) {
    auto model = makeModel();
    bindTrack(*model, MediaTrack::video, "VOLD", "/media/u/VOLD/Video");
    const PendingDestinationRetarget photoPending{MediaTrack::photo, "POLD",
                                                  testProfile(MediaTrack::photo, "PNEW", "/media/u/PNEW/P")};
    model->setPendingDestinationRetarget(photoPending);
    // The lone job is verified, so this save has no unfinished work to offer a retarget for, and
    // the photo change set above has to be what is still pending afterwards.
    model->setQueue({queueJob("j", TransferState::verified)});
    const auto identity = testIdentity("VNEW", "/media/u/VNEW/RAW VIDEO");
    ASSERT_TRUE(save(*model, identity, MediaTrack::video));
    // identifier() is enough to tell the two changes apart: a pending change made by this save
    // would concern video and another old disk.
    EXPECT_EQ(model->pendingDestinationRetarget()->identifier(), photoPending.identifier());
    EXPECT_EQ(model->activityDetail(), "/media/u/VNEW/RAW VIDEO. UUID и security bookmark сохранены отдельно для видео.");
    EXPECT_EQ(model->destinationLabel(), "/media/u/VNEW/RAW VIDEO");
    // Unlike a photo save, a video save also publishes the labels, and these two come from the
    // identity's mount point and filesystem, not from the path.
    EXPECT_EQ(model->destinationVolumeLabel(), identity.expectedMountPoint);
    EXPECT_EQ(model->destinationFilesystemLabel(), identity.filesystem);
    EXPECT_EQ(model->destinationURL, "/media/u/VNEW/RAW VIDEO");

    // A failed save changes nothing published.
    const auto before = model->destinationProfiles();
    // The injected error stands for a store that cannot write. Its text must come through twice:
    // after a prefix in the error message and bare in the activity detail.
    gateway_->fail("saveDestinationProfile", std::make_exception_ptr(std::runtime_error("диск только для чтения")));
    EXPECT_FALSE(save(*model, testIdentity("X", "/media/u/X/V"), MediaTrack::video));
    EXPECT_EQ(model->destinationProfiles(), before);
    EXPECT_EQ(model->errorMessage(), "Не удалось сохранить destination: диск только для чтения");
    EXPECT_EQ(model->activityTitle(), "Папка архива не сохранена");
    EXPECT_EQ(model->activityDetail(), "диск только для чтения");
}

// The folder panel: one answer (a folder, or none for a cancel), noting whether it was asked
// on the GUI thread.
class OneAnswerFolderPicker final : public FolderPicker {
public:
    // Title and prompt are joined into one string so that a single comparison checks both the
    // wording and that the panel was shown exactly once.
    std::optional<fs::path> pickFolder(const FolderPickerRequest& request) override {
        requests.push_back(request.title + " | " + request.prompt);
        askedOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return answer;
    }
    // Left empty, the picker answers as a cancelled panel does.
    std::optional<fs::path> answer;
    std::vector<std::string> requests;
    bool askedOnGuiThread = false;
};

// A folder chosen in the panel (asked on the GUI thread) is checked on a worker: the track
// folder made on a disk's root, its identity and the test write; then it is handed to the
// save and bound as the track's destination. While a hung disk holds the check, the window's
// loop keeps turning. A cancel changes nothing; a read-only disk and a failed save are
// reported with their texts.
TEST_F(DestinationsTest, AFolderChosenInThePanelIsCheckedOnAWorkerAndBound) {
    // The temporary directory may be reached through a symbolic link. Resolving it first keeps the
    // expected paths and error texts below comparable with paths resolved by the code under test.
    const fs::path root = fs::canonical(dir_.path());
    // Built with the error class itself, for the track folder and not the chosen root, so the
    // expected message follows that class's wording instead of repeating it.
    const std::string refused =
        CocoaFileError(CocoaFileError::Code::fileWriteNoPermission, root / "vol" / "ROOT" / "RAW VIDEO").what();
    const std::string boundPath = (root / "vol" / "ROOT" / "RAW VIDEO").string();
    // Rows differ by the step at which the choice ends: at the panel, at the check on the disk, at
    // the save, or not at all. For the cancelled row the empty detail is a filler that the test
    // does not compare.
    const struct {
        const char* what;
        bool cancel;
        bool readOnly;
        bool saveFails;
        std::optional<std::string> boundPath;  // the video track's destination afterwards
        std::optional<std::string> error;
        std::string activity;
        std::string detail;
    } cases[] = {
        {"cancelled", true, false, false, std::nullopt, std::nullopt, "Запуск программы…", ""},
        {"a read-only disk", false, true, false, std::nullopt, "Destination недоступен: " + refused, "Диск не выбран",
         "Система не дала доступ к выбранной папке: " + refused},
        {"the save fails", false, false, true, std::nullopt, "Не удалось сохранить destination: disk I/O error",
         "Папка архива не сохранена", "disk I/O error"},
        {"a disk's root", false, false, false, boundPath, std::nullopt, "Video archive настроен",
         boundPath + ". UUID и security bookmark сохранены отдельно для видео."},
    };
    // The picked folder is this volume's root, which is why the bound path gains the track folder:
    // choosing vol/ROOT binds vol/ROOT/RAW VIDEO.
    volumes_.add({"ROOT-UUID", root / "vol" / "ROOT", "", "ext4", false, 2'000'000'000'000, {}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in each round, not just for the read-only row: the volume list is shared by the
        // rounds, so the flag has to be switched off again for the rows after it.
        volumes_.setReadOnly("ROOT-UUID", c.readOnly);
        auto picker = std::make_shared<OneAnswerFolderPicker>();
        if (!c.cancel) picker->answer = root / "vol" / "ROOT";
        // The gate and the volumes behind it are declared before the model, so at the end of the
        // round the model is destroyed first, while both still exist.
        DiskGate disk;
        GatedVolumes gated(volumes_, disk);
        AppModelEnvironment env = environmentOver(gated);
        env.folderPicker = picker;
        auto model = std::make_unique<AppModel>(std::move(env), false);
        // Start-up work has to finish before the disk is held; otherwise it could be what waits at
        // the gate, and not the folder check this test is about.
        settle(*model);
        if (c.saveFails)
            gateway_->fail("saveDestinationProfile", std::make_exception_ptr(std::runtime_error("disk I/O error")));
        // Held before the command is given, so the check cannot slip through before the test has
        // seen the window's loop turning beside it.
        disk.hold();
        model->chooseArchiveDestination(MediaTrack::video);
        // Checked right after the call, with no event loop run in between: the panel is asked
        // inside chooseArchiveDestination, and only what follows goes to a worker.
        EXPECT_TRUE(picker->askedOnGuiThread);
        EXPECT_EQ(picker->requests,
                  std::vector<std::string>{"Выберите папку: Video archive | Выбрать эту папку"});
        // A cancel leaves no folder to check, so nothing would be waiting at the gate and the row
        // is left out here.
        if (!c.cancel) EXPECT_TRUE(windowTurnsWhileHeld(disk)) << "the folder was not checked on a worker";
        // Must come before the settle: a check still held at the gate could not finish.
        disk.release();
        settle(*model);
        EXPECT_FALSE(disk.passedOnGuiThread()) << "the folder was checked on the GUI thread";
        const auto profiles = model->destinationProfiles();
        const auto bound = profiles.find(MediaTrack::video);
        // The end() test comes first because the other conditions dereference the iterator. An
        // unbound track and one bound without identity both count as no destination.
        EXPECT_EQ(bound != profiles.end() && bound->second.identity
                      ? std::optional<std::string>(bound->second.identity->destinationPath)
                      : std::nullopt,
                  c.boundPath);
        if (c.boundPath) {
            EXPECT_EQ(bound->second.identity->volumeUUID, "ROOT-UUID");
            // The track folder did not have to exist when the root was chosen; binding to it
            // implies it was made on the disk.
            EXPECT_TRUE(fs::is_directory(*c.boundPath));
            std::optional<std::string> stored;
            for (const auto& profile : gateway_->core()->store().loadDestinationProfiles())
                if (profile.mediaTrack == MediaTrack::video && profile.identity) stored = profile.identity->destinationPath;
            EXPECT_EQ(stored, c.boundPath);
        }
        // A cancel and a failed disk check both end before the save is requested, so they expect 0
        // calls. The failing save expects 1, as the successful one does: it was requested and then
        // refused.
        EXPECT_EQ(countOf(gateway_->calls(), "saveDestinationProfile:video"), c.cancel || c.readOnly ? 0u : 1u);
        EXPECT_EQ(model->errorMessage(), c.error);
        EXPECT_EQ(model->activityTitle(), c.activity);
        if (!c.cancel) EXPECT_EQ(model->activityDetail(), c.detail);
    }
}

// Without a pending change nothing runs; a failing retarget keeps it; success clears it and
// reports the counts.
TEST_F(DestinationsTest, RetargetQueueToNewDisk) {
    auto model = makeModel();
    model->retargetQueueToNewDisk();
    EXPECT_FALSE(model->destinationRetargetInFlight());
    EXPECT_FALSE(called(gateway_->calls(), "retargetTrackQueue"));

    const auto profile = testProfile(MediaTrack::video, "NEW", "/media/u/NEW/V");
    model->setPendingDestinationRetarget(PendingDestinationRetarget{MediaTrack::video, "OLD", profile});
    gateway_->fail("retargetTrackQueue", std::make_exception_ptr(std::runtime_error("нужно подтверждение")));
    // Both are needed: the hold keeps the first call running while the second press arrives, and
    // the failure decides how that call ends once released.
    gateway_->hold("retargetTrackQueue");  // the first press is still running at the second
    model->retargetQueueToNewDisk();
    EXPECT_TRUE(model->destinationRetargetInFlight());
    model->retargetQueueToNewDisk();  // a second press while one runs
    // The held call must be let go before settling, since the command cannot end without it.
    gateway_->release("retargetTrackQueue");
    settle(*model);
    // One call for two presses: the second was dropped while the first was in flight, not queued
    // to run after it.
    EXPECT_EQ(countOf(gateway_->calls(), "retargetTrackQueue:video"), 1u);
    EXPECT_EQ(model->errorMessage(), "Не удалось переназначить очередь: нужно подтверждение");
    // The change survives the failure so that the command can simply be given again, which the
    // second half of the test does without setting it anew.
    EXPECT_TRUE(model->pendingDestinationRetarget().has_value());
    EXPECT_FALSE(model->destinationRetargetInFlight());

    gateway_->clearFailures();
    model->retargetQueueToNewDisk();
    settle(*model);
    EXPECT_EQ(model->pendingDestinationRetarget(), std::nullopt);
    EXPECT_EQ(model->activityTitle(), "Видео: новый диск применён");
    EXPECT_EQ(model->activityDetail(), "Переназначено задач: 0. Partial/active оставлены на прежнем UUID: 0.");
    // The test never saves this profile itself, it just puts it into the pending change. Finding
    // it in the store shows that the retarget writes the new binding along with the queue.
    EXPECT_EQ(gateway_->core()->store().loadDestinationProfile(MediaTrack::video), profile);
}

// Moving one track's projects keeps the other track's pending disk change.
TEST_F(DestinationsTest, MovingNotStartedProjectsKeepsTheOtherTracksPendingChange) {
    auto model = makeModel();
    model->moveNotStartedProjects(MediaTrack::video);  // no profile: nothing
    EXPECT_FALSE(model->destinationRetargetInFlight());
    bindTrack(*model, MediaTrack::video, "V", "/media/u/V/Video");
    const PendingDestinationRetarget photoPending{MediaTrack::photo, "POLD",
                                                  testProfile(MediaTrack::photo, "PNEW", "/media/u/PNEW/P")};
    model->setPendingDestinationRetarget(photoPending);
    // The pending change is for photo and this command is for video, so it works from video's
    // bound profile and must leave the photo change alone. The queue is empty, hence the zero
    // counts in the texts below.
    model->moveNotStartedProjects(MediaTrack::video);
    settle(*model);
    ASSERT_TRUE(model->pendingDestinationRetarget().has_value());
    EXPECT_EQ(model->pendingDestinationRetarget()->identifier(), photoPending.identifier());
    EXPECT_EQ(model->activityTitle(), "Не начатые проекты перенесены на «Видеоархив»");
    EXPECT_EQ(model->activityDetail(), "Перенесено: 0. Остались на прежнем диске (уже начаты там): 0.");
    EXPECT_EQ(model->lastTransferMessage(), "Перенесено проектов: 0. Нажмите «Продолжить», чтобы начать копирование.");

    // The same track's pending change is consumed.
    model->setPendingDestinationRetarget(
        PendingDestinationRetarget{MediaTrack::video, "VOLD", model->destinationProfiles().at(MediaTrack::video)});
    // The repeat differs from the first move in one thing: the pending change now names the same
    // track, so the move settles it.
    model->moveNotStartedProjects(MediaTrack::video);
    settle(*model);
    EXPECT_EQ(model->pendingDestinationRetarget(), std::nullopt);
    EXPECT_FALSE(model->destinationRetargetInFlight());
}

TEST_F(DestinationsTest, DiskReplacementFailuresAndRefusals) {
    auto model = makeModel();
    // The two commands lack different things: applying needs the track's profile, committing needs
    // a pending change. Each returns early, without raising the in-flight flag or calling the
    // store.
    model->applyDiskReplacement(MediaTrack::video, "OLD");  // no profile
    model->commitDiskReplacement();                         // no pending change
    EXPECT_FALSE(model->replacementCommitInFlight());
    EXPECT_FALSE(called(gateway_->calls(), "replaceArchiveVolume"));

    // A refused store call: "не применена" and the pending change kept.
    bindTrack(*model, MediaTrack::video, "NEW", "/media/u/NEW/Video");
    // No failure is injected for this part: NEW is bound but has no completed scan in the index,
    // and OLD is not registered there, so the refusal comes from the store's own checks.
    const PendingDestinationRetarget pending{MediaTrack::video, "OLD",
                                             model->destinationProfiles().at(MediaTrack::video)};
    model->setPendingDestinationRetarget(pending);
    model->commitDiskReplacement();
    settle(*model);
    // The two commands differ in the recorded call: committing the pending change is logged as
    // checked, applying a replacement as all.
    EXPECT_TRUE(called(gateway_->calls(), "replaceArchiveVolume:video=checked"));
    ASSERT_TRUE(model->errorMessage());
    // Just the prefix is fixed, because the rest is the store's own reason. The prefix also tells
    // the commands apart: applying reports "Замена диска не применена: " instead.
    EXPECT_TRUE(model->errorMessage()->starts_with("Не удалось завершить замену диска: ")) << *model->errorMessage();
    EXPECT_EQ(model->activityTitle(), "Замена диска не применена");
    EXPECT_TRUE(model->pendingDestinationRetarget().has_value());
    EXPECT_FALSE(model->replacementCommitInFlight());

    // Now the error is injected, so its full text is known and the messages can be compared whole.
    gateway_->fail("replaceArchiveVolume", std::make_exception_ptr(std::runtime_error("ABORT: audit")));
    model->applyDiskReplacement(MediaTrack::video, "OLD");
    settle(*model);
    EXPECT_EQ(model->errorMessage(), "Замена диска не применена: ABORT: audit");
    EXPECT_EQ(model->activityTitle(), "Замена диска не применена");
    EXPECT_EQ(model->activityDetail(), "ABORT: audit");
    EXPECT_EQ(model->lastReplacementResult(), std::nullopt);
    EXPECT_FALSE(model->replacementCommitInFlight());
}

// A replacement the store committed stays reported as applied when a reload after it fails;
// the success steps still run.
TEST_F(DestinationsTest, AReloadFailingAfterTheReplacementDoesNotSayItWasNotApplied) {
    auto model = modelWithScannedNewDisk();
    model->setPendingDestinationRetarget(
        PendingDestinationRetarget{MediaTrack::video, "OLD", model->destinationProfiles().at(MediaTrack::video)});
    // Set, like the pending change above, so that finding both empty at the end proves they were
    // cleared and not merely never filled.
    model->setReplacementSourceVolumeUUID("OLD");
    // The queue is reloaded after the store has committed, so this failure arrives when the
    // replacement can no longer be called off.
    gateway_->fail("loadQueueSnapshots", std::make_exception_ptr(std::runtime_error("база занята")));
    model->applyDiskReplacement(MediaTrack::video, "OLD");
    EXPECT_TRUE(model->replacementCommitInFlight());
    settle(*model);
    // Shows that the store call was really made; the error below then has to come from the reload.
    EXPECT_TRUE(called(gateway_->calls(), "replaceArchiveVolume:video=all"));
    // Error and activity disagree on purpose: the error tells that the screen is stale, while the
    // activity still reports the replacement as done.
    EXPECT_EQ(model->errorMessage(), "Замена диска применена, но экран не обновился: база занята");
    EXPECT_EQ(model->activityTitle(), "Диск заменён: теперь основной — «Видеоархив»");
    EXPECT_EQ(model->activityDetail(), "Проектов перенесено: 0. Уже на новом диске: 0 файлов. Докачается из Dropbox: 0. "
                                       "«Старый диск» отправлен в архив дисков.");
    EXPECT_EQ(model->lastTransferMessage(), "Замена принята. Докачаем недостающее на «Видеоархив».");
    ASSERT_TRUE(model->lastReplacementResult());
    EXPECT_EQ(model->lastReplacementResult()->oldVolumeUUID, "OLD");
    EXPECT_EQ(model->pendingDestinationRetarget(), std::nullopt);
    EXPECT_EQ(model->replacementSourceVolumeUUID(), std::nullopt);
    // The list of replaced disks is refreshed even though the queue reload failed, so one failing
    // reload does not stop the others.
    EXPECT_EQ(model->replacedVolumeUUIDs(), (AppModel::Texts{"OLD"}));
    EXPECT_TRUE(model->showContinuousQueueConfirmation());  // continuous mode off: ask
    EXPECT_EQ(model->pendingPlaybackTrack(), MediaTrack::video);
    EXPECT_FALSE(model->replacementCommitInFlight());
}

// The committed pending replacement, likewise: a failing refresh after the commit is not
// reported as a replacement that was not applied.
TEST_F(DestinationsTest, AReloadFailingAfterTheCommitDoesNotSayItWasNotApplied) {
    auto model = modelWithScannedNewDisk();
    model->setPendingDestinationRetarget(
        PendingDestinationRetarget{MediaTrack::video, "OLD", model->destinationProfiles().at(MediaTrack::video)});
    // Fails the same reload as in the test above, but reached through the commit command, which
    // has its own success texts and leaves the queue paused.
    gateway_->fail("loadQueueSnapshots", std::make_exception_ptr(std::runtime_error("база занята")));
    model->commitDiskReplacement();
    settle(*model);
    EXPECT_TRUE(called(gateway_->calls(), "replaceArchiveVolume:video=checked"));
    EXPECT_EQ(model->errorMessage(), "Замена диска применена, но экран не обновился: база занята");
    EXPECT_EQ(model->activityTitle(), "Архивный диск заменён безопасно");
    EXPECT_EQ(model->activityDetail(), "На новый UUID перенесено задач: 0. Скачаются только файлы, не найденные по "
                                       "точному content hash. Очередь остаётся на паузе.");
    EXPECT_EQ(model->pendingDestinationRetarget(), std::nullopt);
    EXPECT_EQ(model->replacedVolumeUUIDs(), AppModel::Texts{});  // not reloaded by the commit
    EXPECT_FALSE(model->replacementCommitInFlight());
}

// A trigger refusing the replacement's audit row: nothing changes, "не применена".
TEST_F(DestinationsTest, ARefusedAuditRowLeavesEverythingAsItWas) {
    auto model = modelWithScannedNewDisk();
    RawConnection db(databaseFile());
    // Makes SQLite itself refuse one kind of audit row, so the error arises inside the real
    // replacement instead of at the gateway. RAISE(ABORT) undoes only the failing statement; the
    // writes before it vanish only if the store rolls back its transaction, which the table checks
    // below verify.
    db.exec("CREATE TRIGGER refuse_replacement_audit BEFORE INSERT ON audit_log "
            "WHEN NEW.event_type='archive_volume_replacement_confirmed' BEGIN SELECT RAISE(ABORT,'аудит отклонён'); END;");
    // Every column is captured, in a fixed order, so a change to any field of a profile would show
    // in the comparison afterwards.
    const auto profilesBefore = rows("SELECT * FROM destination_profiles ORDER BY 1");
    model->applyDiskReplacement(MediaTrack::video, "OLD");
    settle(*model);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->starts_with("Замена диска не применена: ")) << *model->errorMessage();
    // The trigger's own words must reach the user, so the cause is searched for inside the
    // message; the text around it is left open.
    EXPECT_NE(model->errorMessage()->find("аудит отклонён"), std::string::npos) << *model->errorMessage();
    EXPECT_EQ(model->activityTitle(), "Замена диска не применена");
    EXPECT_EQ(model->lastReplacementResult(), std::nullopt);
    EXPECT_EQ(rows("SELECT * FROM destination_profiles ORDER BY 1"), profilesBefore);
    // Values come back as text, so a count of zero rows is the string 0.
    EXPECT_EQ(rows("SELECT count(*) FROM archive_volume_replacements"), (Rows{{"0"}}));
    EXPECT_EQ(gateway_->loadDiskReplacedVolumeUUIDs(), std::set<std::string>{});
}

// ---- Manual volume rename --------------------------------------------------------------------

class VolumeRenameTest : public DestinationsTest {
protected:
    // A pending change whose new profile lies at `destination` on volume NEW mounted at
    // /media/u/NEW; the scripted system renames it to /media/u/<name>.
    std::unique_ptr<AppModel> renameModel(const std::string& destination) {
        auto model = makeModel();
        auto profile = testProfile(MediaTrack::video, "NEW", destination);
        // The mount point is fixed whatever the destination is, which lets a test place the
        // destination outside the volume, as /srv/elsewhere does.
        profile.identity->expectedMountPoint = "/media/u/NEW";
        model->setPendingDestinationRetarget(PendingDestinationRetarget{MediaTrack::video, "OLD", profile});
        // The three scripts play the system in turn: the rename notes the new name, the lookup
        // then reports the mount point built from it, and the last one reads the identity of the
        // folder there. The first two share renamedTo_, so renaming to Disk makes the lookup
        // answer /media/u/Disk.
        gateway_->scriptVolumeRename(
            [this](const std::filesystem::path&, const std::string& name) { renamedTo_ = name; },
            [this](const std::string&) { return std::optional<std::string>("/media/u/" + renamedTo_); },
            [](const std::filesystem::path& folder, std::int64_t reserve) {
                DestinationIdentity fresh = testIdentity("NEW", folder.string(), reserve);
                fresh.expectedMountPoint = folder.parent_path().string();
                return fresh;
            });
        return model;
    }
    // Starts as the current name, so a lookup made before any rename answers with the old mount
    // point.
    std::string renamedTo_ = "NEW";
};

TEST_F(VolumeRenameTest, NamesBreakingTheRuleNeverReachTheSystem) {
    // The longest name allowed; the loop below tries 49 characters, one past the limit.
    const std::string name48(48, 'a');
    // Three spaces stand beside the empty name because the length is judged after trimming, where
    // both are 0 characters long.
    for (const std::string& name : {std::string(49, 'a'), std::string(), std::string("   "), std::string("A:B"),
                                    std::string("A/B"), std::string("A\nB")}) {
        auto model = renameModel("/media/u/NEW/RAW VIDEO");
        model->setReplacementVolumeName(name);
        model->renameArchiveVolume();
        settleLongWork(*model);
        EXPECT_EQ(model->errorMessage(), "Не удалось переименовать том: Название тома должно содержать 1–48 символов и "
                                         "не может включать /, : или перенос строки.")
            << name;
        EXPECT_FALSE(called(gateway_->calls(), "renameVolume")) << name;
        EXPECT_FALSE(model->volumeRenameInFlight());
    }
    // The accepted name is tried after the loop, so its recorded call cannot upset the loop's
    // checks that nothing was renamed.
    auto model = renameModel("/media/u/NEW/RAW VIDEO");
    model->setReplacementVolumeName(name48);
    model->renameArchiveVolume();
    settleLongWork(*model);
    EXPECT_TRUE(called(gateway_->calls(), "renameVolume:" + name48));
}

// A destination that is not at or below the recorded mount point is refused before the
// rename: otherwise the track would be moved to the root of the renamed volume.
TEST_F(VolumeRenameTest, ADestinationOutsideTheVolumeIsRefusedBeforeRenaming) {
    auto model = renameModel("/srv/elsewhere/RAW VIDEO");
    // A copy, not a reference, so that a change made by the command would be seen in the last
    // comparison.
    const auto before = model->pendingDestinationRetarget()->newProfile;
    model->setReplacementVolumeName("Quorvex Archive 07");
    model->renameArchiveVolume();
    settleLongWork(*model);
    EXPECT_EQ(model->errorMessage(), "Не удалось переименовать том: папка назначения не на этом томе.");
    EXPECT_FALSE(called(gateway_->calls(), "renameVolume"));
    EXPECT_FALSE(called(gateway_->calls(), "saveDestinationProfile"));
    EXPECT_EQ(model->pendingDestinationRetarget()->newProfile, before);
}

TEST_F(VolumeRenameTest, SuccessStoresTheProfileAtTheNewMountPoint) {
    // Two shapes of destination: a folder below the mount point keeps its part after it, so RAW
    // VIDEO is carried over to the new mount, while a destination equal to the mount point becomes
    // the new mount point itself.
    for (const auto& [destination, expected] :
         std::vector<std::pair<std::string, std::string>>{{"/media/u/NEW/RAW VIDEO", "/media/u/Quorvex Archive 07/RAW VIDEO"},
                                                          {"/media/u/NEW", "/media/u/Quorvex Archive 07"}}) {
        // The previous round left the new name here; without the reset the second round would
        // begin with a volume that already looks renamed.
        renamedTo_ = "NEW";
        auto model = renameModel(destination);
        model->setReplacementVolumeName("  Quorvex Archive 07 \n");
        model->renameArchiveVolume();
        // Raised before any event loop runs, which is what lets the second press be recognised and
        // dropped.
        EXPECT_TRUE(model->volumeRenameInFlight());
        model->renameArchiveVolume();  // a second press does nothing
        settleLongWork(*model);
        EXPECT_EQ(countOf(gateway_->calls(), "renameVolume:Quorvex Archive 07"), 1u);
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_FALSE(model->volumeRenameInFlight());
        const auto& pending = model->pendingDestinationRetarget();
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->mediaTrack, MediaTrack::video);
        EXPECT_EQ(pending->oldVolumeUUID, "OLD");
        EXPECT_EQ(pending->newProfile.identity->destinationPath, expected);
        // The pending change, the model's bound profile and the stored one must all be the same
        // profile; if one kept the old path, a later step would look for the disk where it is no
        // longer mounted.
        EXPECT_EQ(model->destinationProfiles().at(MediaTrack::video), pending->newProfile);
        EXPECT_EQ(gateway_->core()->store().loadDestinationProfile(MediaTrack::video), pending->newProfile);
        EXPECT_EQ(model->activityTitle(), "Том переименован");
        EXPECT_EQ(model->activityDetail(),
                  "Новое имя: Quorvex Archive 07. UUID не изменился. Теперь выполните полную проверку нового диска.");
        // Trimming applies to the name given to the system, not to the field: the text stays as it
        // was typed.
        EXPECT_EQ(model->replacementVolumeName(), "  Quorvex Archive 07 \n");
    }
}

TEST_F(VolumeRenameTest, AVolumeNotFoundAgainAfterThirtyLooks) {
    auto model = renameModel("/media/u/NEW/RAW VIDEO");
    // Replaces the scripts set by renameModel: the rename succeeds but the volume has no mount
    // point afterwards. The identity script is left empty, since without a mount point there is no
    // folder to read.
    gateway_->scriptVolumeRename([](const std::filesystem::path&, const std::string&) {},
                                 [](const std::string&) { return std::optional<std::string>(); }, {});
    model->setReplacementVolumeName("Disk");
    model->renameArchiveVolume();
    // The bound of 40 rounds lies above the expected 30 looks, so a search that went on too long
    // would show as a higher count, and one that never ended could not hang the test.
    for (int look = 0; look < 40 && model->volumeRenameInFlight(); ++look) {
        // Settling comes before the clock moves: the look has to finish and start its wait first,
        // or the advance would pass with no timer to fire.
        settleLongWork(*model);
        timers_->advance(std::chrono::milliseconds(100));
    }
    settleLongWork(*model);
    // Exactly 30 looks, then the command gives up with an error and, as checked below, without
    // saving a profile for a disk it could not find.
    EXPECT_EQ(countOf(gateway_->calls(), "mountPointOfVolume:NEW"), 30u);
    EXPECT_EQ(model->errorMessage(), "Не удалось переименовать том: Не удалось открыть подключённый том для переименования.");
    EXPECT_FALSE(called(gateway_->calls(), "saveDestinationProfile"));
}

}  // namespace
}  // namespace vandrel::test
