// Disk contents and the assignment of a disk to a track on simulated disks and the real
// engine: sticker texts rewritten in their normal form, switches of one disk in turn, the
// assignment's refusals and notices, the idle wait and the profile reload; and end to end
// over the fake cloud, a disk known only to the company catalog, attached with the sticker
// "07 photo", taken into use by the mounted-disk reconciliation: adopted, named after its
// sticker, given its photo folder, bound, its file list read, compared with the cloud, the
// plan committed and the track continued, each step a notice.
#include <gmock/gmock.h>

#include "CloudModelTestSupport.h"
#include "MountedDiskTestSupport.h"
#include "StoreTestSupport.h"
#include "support/ByteCountFormat.h"

namespace vandrel::test {
namespace {
using namespace std::chrono_literals;

class DiskAssignmentTest : public MountedDiskTest {
protected:
    // A disk that only the company catalog knows, by `sticker`, listed so to the model.
    void catalogOnlyDisk(AppModel& model, const std::string& uuid, const std::string& sticker) {
        seedCatalogVolume(*db_, uuid, sticker);
        SharedCatalogVolume shared;
        shared.volumeUUID = uuid;
        shared.stickerNumber = sticker;
        model.setSharedCatalogVolumes({shared});
    }
};

TEST_F(DiskAssignmentTest, ShootingWordFollowsTheRussianPlural) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {1, "съёмка"},   {2, "съёмки"},  {5, "съёмок"},  {11, "съёмок"},   {12, "съёмок"},
        {21, "съёмка"},  {22, "съёмки"}, {25, "съёмок"}, {111, "съёмок"},  {112, "съёмок"},
        {0, "съёмок"},   {104, "съёмки"}};
    for (const auto& [count, word] : cases) EXPECT_EQ(AppModel::shootingWord(count), word) << count;
}

// ---- Idle wait and profile reload --------------------------------------------------------

TEST_F(DiskAssignmentTest, IdleWaitSleepsHalfASecondFirstAndWaitsForEveryBusyFlag) {
    auto model = makeModel();
    auto done = std::make_shared<bool>(false);
    markWhenDone(model->waitUntilArchiveWorkIdle(), done);
    settle(*model);
    EXPECT_FALSE(*done);
    EXPECT_EQ(timers_->pendingCount(), 1u);
    timers_->advance(499ms);
    EXPECT_FALSE(*done);
    timers_->advance(1ms);
    EXPECT_TRUE(*done);  // one sleep, all flags false

    const std::vector<std::pair<const char*, void (AppModel::*)(bool)>> flags = {
        {"inventoryRunning", &AppModel::setInventoryRunning},
        {"localArchiveQuickCheckRunning", &AppModel::setLocalArchiveQuickCheckRunning},
        {"localArchiveScanRunning", &AppModel::setLocalArchiveScanRunning},
        {"queuePreparing", &AppModel::setQueuePreparing},
        {"queueCommitting", &AppModel::setQueueCommitting}};
    for (const auto& [name, set] : flags) {
        ((*model).*set)(true);
        auto waiting = std::make_shared<bool>(false);
        markWhenDone(model->waitUntilArchiveWorkIdle(), waiting);
        timers_->advance(5s);
        EXPECT_FALSE(*waiting) << name;
        ((*model).*set)(false);
        timers_->advance(500ms);
        EXPECT_TRUE(*waiting) << name;
    }
}

TEST_F(DiskAssignmentTest, IdleWaitGivesUpAfter43200Checks) {
    auto model = makeModel();
    model->setInventoryRunning(true);
    auto done = std::make_shared<bool>(false);
    markWhenDone(model->waitUntilArchiveWorkIdle(), done);
    timers_->advance(21'600s - 1ms);
    EXPECT_FALSE(*done);
    timers_->advance(1ms);
    EXPECT_TRUE(*done);
    EXPECT_TRUE(model->inventoryRunning());
}

TEST_F(DiskAssignmentTest, ProfileReloadReplacesTheDictionaryAndKeepsItOnAFailure) {
    auto model = makeModel();
    RawConnection(databaseFile()).exec("DELETE FROM destination_profiles;");
    model->setDestinationProfiles({{MediaTrack::video, testProfile(MediaTrack::video, "V0", "/media/u/V0/RAW VIDEO")}});
    QCoro::waitFor(model->reloadDestinationProfiles(gateway_));
    EXPECT_TRUE(model->destinationProfiles().empty());  // nothing stored: an empty dictionary

    bindTrack(*model, MediaTrack::photo, "P1", "/media/u/P1/RAW PHOTOS");
    AppModel::ProfilesByTrack shown = model->destinationProfiles();
    shown[MediaTrack::video] = testProfile(MediaTrack::video, "V1", "/media/u/V1/RAW VIDEO");  // not stored

    model->setDestinationProfiles(shown);
    gateway_->fail("loadDestinationProfiles", std::make_exception_ptr(StoreError::execute("read failed")));
    QCoro::waitFor(model->reloadDestinationProfiles(gateway_));
    EXPECT_EQ(model->destinationProfiles(), shown);

    gateway_->clearFailures();
    QCoro::waitFor(model->reloadDestinationProfiles(gateway_));
    ASSERT_EQ(model->destinationProfiles().size(), 1u);
    EXPECT_EQ(model->destinationProfiles().at(MediaTrack::photo).identity->volumeUUID, "P1");
}

// ---- Sticker lookups and content switches -------------------------------------------------

TEST_F(DiskAssignmentTest, StickerComesFromTheLocalDiskElseTheCatalog) {
    auto model = makeModel();
    ArchiveVolumeSnapshot local;
    local.volumeUUID = "A";
    local.stickerNumber = " 07 photo";
    ArchiveVolumeSnapshot bare;
    bare.volumeUUID = "B";
    model->syncStickerDrafts({local, bare});
    SharedCatalogVolume shared;
    shared.volumeUUID = "B";
    shared.stickerNumber = "12 video";
    SharedCatalogVolume sharedA = shared;
    sharedA.volumeUUID = "A";
    model->setSharedCatalogVolumes({sharedA, shared});
    EXPECT_EQ(model->stickerNumberOfVolume("A"), " 07 photo");  // as stored
    EXPECT_EQ(model->stickerNumberOfVolume("B"), "12 video");
    EXPECT_EQ(model->stickerNumberOfVolume("C"), std::nullopt);
}

// A model destroyed while a disk command looks its disk up: the command ends when the
// lookup returns, touching neither the model nor the disk's records.
TEST_F(DiskAssignmentTest, AModelGoneDuringADiskLookupEndsTheCommand) {
    const struct {
        const char* what;
        std::string disk;
        std::function<void(AppModel&)> start;
    } cases[] = {
        {"a content switch of a catalog-only disk", "CAT1",
         [](AppModel& m) { m.setDiskContent("CAT1", DiskContent::finals, true); }},
        {"the reconciliation of a mounted catalog-only disk", "CAT2",
         [](AppModel& m) { m.reconcileMountedArchiveDisks({"CAT2"}); }},  // fire-and-forget
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeModel();
        catalogOnlyDisk(*model, c.disk, "05 video");
        plug(c.disk, "Catalog disk " + c.disk);
        auto gateway = gateway_;
        gateway->hold("mountedVolume");
        c.start(*model);
        destroyDuringHeldCall(model, "mountedVolume");
        EXPECT_FALSE(called(gateway->calls(), "adoptArchiveVolumeFromCatalog"));
        EXPECT_FALSE(called(gateway->calls(), "setVolumeStickerNumber"));
    }
}

TEST_F(DiskAssignmentTest, SwitchesRewriteTheStickerInItsNormalForm) {
    struct Case {
        std::optional<std::string> sticker;
        DiskContent content;
        bool on;
        std::optional<std::string> stored;
        std::string notice;
    };
    const std::string finalsOn =
        "«Готовое для клиентов» включено. Писать начнём, когда будет указана папка Dropbox с готовыми файлами.";
    const std::string videoOff =
        "Выключили «Видео»: новые файлы этого вида сюда больше не пишутся. Уже записанное остаётся.";
    const std::string photoOff =
        "Выключили «Фото»: новые файлы этого вида сюда больше не пишутся. Уже записанное остаётся.";
    const std::vector<Case> cases = {
        {"7 Photo", DiskContent::video, false, "07 photo", videoOff},
        {"12 фото, video", DiskContent::finals, true, "12 photo+video+finals", finalsOn},
        {"7a photo", DiskContent::finals, false, "07 photo", "«Готовое для клиентов» выключено."},
        {"07 photo", DiskContent::photo, false, "07", photoOff},
        {"photo", DiskContent::photo, false, std::nullopt, photoOff},
    };
    auto model = makeModel();
    bindTrack(*model, MediaTrack::video, "OTHER", "/media/u/OTHER/RAW VIDEO");
    int n = 0;
    for (const auto& c : cases) {
        const std::string uuid = "DISK-" + std::to_string(++n);
        seedVolume(*db_, uuid, c.sticker);
        publishVolumes(*model);
        model->setDiskContent(uuid, c.content, c.on);
        settleLongWork(*model);
        EXPECT_EQ(storedSticker(uuid), c.stored) << *c.sticker;
        EXPECT_EQ(notice(*model, uuid), c.notice) << *c.sticker;
    }
    // Video off for a disk that is not the video track's destination: only text and notice.
    EXPECT_FALSE(called(gateway_->calls(), "setTrackPaused"));
    EXPECT_FALSE(model->pauseCommandInFlight());
}

TEST_F(DiskAssignmentTest, ContentOffPausesTheTrackWritingToThatDisk) {
    auto model = makeModel();
    seedVolume(*db_, "V1", "03 photo+video");
    publishVolumes(*model);
    bindTrack(*model, MediaTrack::video, "V1", "/media/u/V1/RAW VIDEO");
    model->setDiskContent("V1", DiskContent::video, false);
    settleLongWork(*model);
    EXPECT_EQ(countOf(gateway_->calls(), "setTrackPaused:video"), 1u);
    EXPECT_TRUE(storedPause(MediaTrack::video));
    EXPECT_EQ(storedSticker("V1"), "03 photo");
    EXPECT_TRUE(model->destinationProfiles().at(MediaTrack::video).enabled);  // the profile stays
}

TEST_F(DiskAssignmentTest, TwoQuickSwitchesOfOneDiskBothCount) {
    auto model = makeModel();
    seedVolume(*db_, "V1", "07 photo");
    publishVolumes(*model);
    gateway_->hold();  // both switches are made before the first one stores anything
    model->setDiskContent("V1", DiskContent::finals, true);
    model->setDiskContent("V1", DiskContent::video, false);
    gateway_->release();
    settleLongWork(*model);
    EXPECT_EQ(storedSticker("V1"), "07 photo+finals");
    EXPECT_EQ(model->stickerNumberOfVolume("V1"), "07 photo+finals");
    EXPECT_EQ(countOf(gateway_->calls(), "setVolumeStickerNumber:V1"), 2u);
}

// Two switches of one disk while the first one's catalog push is held: the second one's
// sticker is published and the video track paused before that push ends.
TEST_F(DiskAssignmentTest, ASwitchWaitsNeitherForTheCatalogPushNorTheAssignmentBeforeIt) {
    auto model = makeModel();
    seedVolume(*db_, "V1", "03 photo+video");
    publishVolumes(*model);
    bindTrack(*model, MediaTrack::video, "V1", "/media/u/V1/RAW VIDEO");
    CatalogSyncSettings sync;
    sync.enabled = true;
    model->setCatalogSyncSettings(sync);
    gateway_->hold("pushCatalogChanges");
    model->setDiskContent("V1", DiskContent::finals, true);
    model->setDiskContent("V1", DiskContent::video, false);
    // Everything that can run while pushes are held has run: the engine calls are done, the
    // events handled, and only held pushes occupy the long-work pool.
    for (int round = 0; round < 1000; ++round) {
        settle(*model);
        const int held = gateway_->gated("pushCatalogChanges");
        if (held > 0 && model->pools().longWork().activeThreadCount() == held) break;
    }
    ASSERT_GE(gateway_->gated("pushCatalogChanges"), 1);
    EXPECT_EQ(model->stickerNumberOfVolume("V1"), "03 photo+finals");
    EXPECT_EQ(countOf(gateway_->calls(), "setTrackPaused:video"), 1u);
    EXPECT_EQ(notice(*model, "V1"),
              "Выключили «Видео»: новые файлы этого вида сюда больше не пишутся. Уже записанное остаётся.");
    gateway_->release("pushCatalogChanges");
    settleLongWork(*model);
    EXPECT_EQ(storedSticker("V1"), "03 photo+finals");
    EXPECT_TRUE(storedPause(MediaTrack::video));
}

// A failed look at the mounted volumes is not a failed store: the catalog-only disk is
// adopted without a mount path and its sticker stored.
TEST_F(DiskAssignmentTest, AFailedDiskLookupStillStoresTheSwitch) {
    auto model = makeModel();
    catalogOnlyDisk(*model, "CAT", "05 video");
    gateway_->fail("mountedVolume", std::make_exception_ptr(std::runtime_error("mount table unreadable")));
    model->setDiskContent("CAT", DiskContent::finals, true);
    settleLongWork(*model);
    EXPECT_EQ(countOf(gateway_->calls(), "adoptArchiveVolumeFromCatalog:CAT"), 1u);
    EXPECT_EQ(storedSticker("CAT"), "05 video+finals");
    EXPECT_EQ(notice(*model, "CAT"),
              "«Готовое для клиентов» включено. Писать начнём, когда будет указана папка Dropbox с готовыми файлами.");
}

TEST_F(DiskAssignmentTest, AFailedStoreEndsTheSwitchWithItsNotice) {
    auto model = makeModel();
    seedVolume(*db_, "V1", "07 photo");
    publishVolumes(*model);
    const auto error = std::make_exception_ptr(StoreError::execute("disk full"));
    gateway_->fail("setVolumeStickerNumber", error);
    model->setDiskContent("V1", DiskContent::video, true);
    settleLongWork(*model);
    EXPECT_EQ(notice(*model, "V1"), "Не сохранилось: " + errorDescription(error));
    EXPECT_FALSE(called(gateway_->calls(), "removeEmptyProjectFolders"));  // no catalog sync
    EXPECT_FALSE(called(gateway_->calls(), "mountedVolume"));               // no assignment
    EXPECT_EQ(model->stickerNumberOfVolume("V1"), "07 photo");
}

TEST_F(DiskAssignmentTest, ACatalogOnlyDiskIsAdoptedBeforeItsStickerIsStored) {
    auto model = makeModel();
    catalogOnlyDisk(*model, "CAT", "05 video");
    plug("CAT", "Catalog disk");
    model->setDiskContent("CAT", DiskContent::finals, true);
    settleLongWork(*model);
    EXPECT_EQ(countOf(gateway_->calls(), "adoptArchiveVolumeFromCatalog:CAT"), 1u);
    EXPECT_EQ(storedSticker("CAT"), "05 video+finals");
    ASSERT_EQ(model->archiveVolumes().size(), 1u);
    EXPECT_EQ(model->archiveVolumes()[0].mountPath, (media_ / "Catalog disk").string());
}

// ---- Assignment -----------------------------------------------------------------------

TEST_F(DiskAssignmentTest, AssignmentRefusalsAndTheirNotices) {
    auto model = makeModel();
    // Not mounted: the notice only, the track not marked.
    QCoro::waitFor(model->assignDiskToTrack(MediaTrack::photo, "GONE"));
    EXPECT_EQ(notice(*model, "GONE"), "«Фото» включено — писать начнём, как только диск подключат.");
    EXPECT_TRUE(model->diskWriteInFlight.empty());

    // A track already being assigned: nothing, not even a notice.
    plug("BUSY", "Busy");
    model->diskWriteInFlight.insert(MediaTrack::video);
    QCoro::waitFor(model->assignDiskToTrack(MediaTrack::video, "BUSY"));
    EXPECT_EQ(notice(*model, "BUSY"), "");
    EXPECT_FALSE(called(gateway_->calls(), "mountedVolume:BUSY"));
    model->diskWriteInFlight.clear();

    // A read-only disk: the system's refusal, nothing bound, the track free again.
    plug("RO", "Locked", true);
    QCoro::waitFor(model->assignDiskToTrack(MediaTrack::photo, "RO"));
    settle(*model);
    EXPECT_THAT(notice(*model, "RO"), testing::StartsWith("Система не дала писать на диск: "));
    EXPECT_GT(notice(*model, "RO").size(), std::string("Система не дала писать на диск: ").size());
    EXPECT_EQ(model->destinationProfiles().count(MediaTrack::photo), 0u);
    EXPECT_TRUE(model->diskWriteInFlight.empty());
}

TEST_F(DiskAssignmentTest, AssigningVideoWidensAPhotoOnlyProfileAndReportsAFailedComparison) {
    auto model = makeModel();
    plug("V1", "Video disk");
    ArchiveVolumeSnapshot scanned;  // scanned before: no first file list
    scanned.volumeUUID = "V1";
    scanned.lastScanCompletedAt = clock_->now();
    model->syncStickerDrafts({scanned});
    auto configuration = model->sourceConfiguration();
    configuration.mediaProfile = SourceConfiguration::MediaProfile::photoRaw;
    model->setSourceConfiguration(configuration);
    NoticeRecorder notices(*model, "V1");

    ASSERT_TRUE(drive(*model, model->assignDiskToTrack(MediaTrack::video, "V1")));
    EXPECT_EQ(model->sourceConfiguration().mediaProfile, SourceConfiguration::MediaProfile::photoVideo);
    EXPECT_EQ(model->selectedArchiveTrack(), MediaTrack::video);
    ASSERT_TRUE(model->destinationProfiles().at(MediaTrack::video).identity);
    EXPECT_EQ(model->destinationProfiles().at(MediaTrack::video).identity->destinationPath,
              (media_ / "Video disk" / "RAW VIDEO").string());
    EXPECT_TRUE(std::filesystem::is_directory(media_ / "Video disk" / "RAW VIDEO"));
    ASSERT_EQ(notices.texts().size(), 2u);
    EXPECT_EQ(notices.texts()[0], "Сверяемся с Dropbox: что из «Видео» ещё нет ни на одном диске…");
    // No cloud connected: the inventory's own failure ends the assignment.
    EXPECT_THAT(notices.texts()[1], testing::StartsWith("Сверка с Dropbox не завершилась: "));
    EXPECT_TRUE(model->diskWriteInFlight.empty());
    timers_->advance(1s);  // the combined check's clock ends at its next look
    EXPECT_FALSE(model->activityOperationKey.has_value());
}

// ---- End to end -------------------------------------------------------------------------

class DiskAssignmentEndToEndTest : public MountedDiskFixture<CloudModelTest> {
protected:
    void SetUp() override {
        MountedDiskFixture<CloudModelTest>::SetUp();
        cloud_.addFile("/Shoots/2024-06-01 Портрет/IMG_0001.CR2", std::string(3000, 'a'));
        cloud_.addFile("/Shoots/2024-06-01 Портрет/IMG_0002.CR2", std::string(5000, 'b'));
    }
    // A connected model with "/Shoots" selected, the download already proven, a catalog that
    // knows the disk `uuid` by `sticker`, and queue runs that start and end at once.
    std::unique_ptr<AppModel> catalogModel(const std::string& uuid, const std::string& sticker) {
        auto model = connectedModel();
        model->setSourceConfiguration(selecting("/Shoots"));
        AcceptanceReport passed;
        passed.result = std::string(AcceptanceReport::kPassed);
        model->setAcceptanceReport(passed);
        seedCatalogVolume(*db_, uuid, sticker);
        SharedCatalogVolume shared;
        shared.volumeUUID = uuid;
        shared.stickerNumber = sticker;
        model->setSharedCatalogVolumes({shared});
        gateway_->scriptRunQueue([](bool, MediaTrack) {});
        renameSimulatedDisks();
        return model;
    }
    // A queue of the track that the manager confirmed on an earlier day, archived to its end.
    void confirmedEarlier(AppModel& model, MediaTrack track) {
        JobSeed job;
        job.id = "job:earlier";
        job.projectID = "project-earlier";
        job.mediaTrack = std::string(rawValue(track));
        job.state = "verified";
        job.destinationID = "destination:earlier-" + job.mediaTrack;
        // The disk that job was written to, gone since.
        seedDestinationRow(*db_, job.destinationID, "EARLIER-" + job.mediaTrack, "/media/earlier/" + job.mediaTrack);
        seedQueueJob(*db_, job, {SeedFile{"file-earlier", 1000, "verified"}});
        QCoro::waitFor(model.reloadQueueSnapshots());
    }
    // The video track bound to the mounted disk `uuid` (sticker "01 video"), as the drive
    // wizard leaves it before the manager confirms anything; the disk's mount folder.
    std::filesystem::path boundVideoDisk(AppModel& model, const std::string& uuid) {
        const auto root = plug(uuid, "Video disk");
        const auto identity = gateway_->createTrackFolder(root, MediaTrack::video);
        gateway_->core()->store().registerArchiveVolume(identity);
        gateway_->core()->store().setVolumeStickerNumber(uuid, "01 video");
        gateway_->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity));
        QCoro::waitFor(model.reloadDestinationProfiles(gateway_));
        publishVolumes(model);
        model.setMountedVolumeUUIDs({uuid});
        return root;
    }
    // Five minutes of the program's clock, every task it starts run meanwhile.
    void idle(AppModel& model) {
        for (int step = 0; step < 600; ++step) {
            pump(model);
            timers_->advance(500ms);
        }
        pump(model);
    }
    std::vector<std::string> auditRows(const std::string& event) {
        std::vector<std::string> actors;
        for (const auto& row : db_->rows("SELECT actor FROM audit_log WHERE event_type='" + event + "' ORDER BY id;"))
            actors.push_back(row.at(0).value_or("NULL"));
        return actors;
    }
};

// Each way the program reconciles mounted disks by itself, with the video track bound to a
// mounted disk whose sticker names video and no queue ever confirmed: nothing is compared,
// queued or started, and nothing is written to the disk.
class FirstConfirmationTest : public DiskAssignmentEndToEndTest {
protected:
    void expectNothingQueuedAfter(const std::function<void(AppModel&, const std::filesystem::path&)>& fire) {
        auto model = catalogModel("V1", "01 video");
        const auto root = boundVideoDisk(*model, "V1");
        fire(*model, root);
        idle(*model);
        EXPECT_TRUE(gateway_->core()->store().loadQueueSnapshots(std::nullopt).empty());
        EXPECT_EQ(callCount("confirmQueuePlan"), 0);
        EXPECT_EQ(callCount("confirmQueuePlan:program"), 0);
        EXPECT_EQ(callCount("runQueue:video"), 0);
        EXPECT_EQ(callCount("runFullDiskScan:video"), 0);
        EXPECT_THAT(notice(*model, "V1"), testing::Not(testing::HasSubstr("Сверяемся")));
        EXPECT_TRUE(auditRows("queue_preview_confirmed").empty());
        std::vector<std::string> onDisk;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file()) onDisk.push_back(entry.path().string());
        EXPECT_EQ(onDisk, std::vector<std::string>{});
    }
};

TEST_F(FirstConfirmationTest, NotAtTheStartUpCheck) {
    expectNothingQueuedAfter([](AppModel& m, const std::filesystem::path&) { m.bootstrap(); });  // fire-and-forget
}

TEST_F(FirstConfirmationTest, NotOnACatalogStatus) {
    expectNothingQueuedAfter([](AppModel& m, const std::filesystem::path&) {
        m.setIsBootstrapping(false);  // the start-up check has ended
        m.applyCatalogStatusResult(SharedCatalog{std::nullopt, m.sharedCatalogVolumes(), CatalogFeatures{false}});
    });
}

TEST_F(FirstConfirmationTest, NotOnAMountEvent) {
    expectNothingQueuedAfter([](AppModel& m, const std::filesystem::path& root) {
        m.setIsBootstrapping(false);
        m.handleVolumeMounted(root.string());
    });
}

// A disk of the company catalog comes back for a track whose archive the manager has started:
// the program takes it up by itself, and its own confirmation is recorded as the program's.
TEST_F(DiskAssignmentEndToEndTest, ACatalogDiskWithAPhotoStickerBecomesThePhotoDestination) {
    auto model = catalogModel("CAT7", "07 photo");
    confirmedEarlier(*model, MediaTrack::photo);
    const auto root = plug("CAT7", "Catalog disk");
    model->setMountedVolumeUUIDs({"CAT7"});
    NoticeRecorder notices(*model, "CAT7");

    ASSERT_TRUE(drive(*model, model->reconcileMountedArchiveDisks({"CAT7"}), 500ms));

    EXPECT_EQ(notices.texts(),
              (std::vector<std::string>{
                  "Переименовываем «Catalog disk» в «QK 07 PHOTO» — запись на пару минут на паузе…",
                  "Диск переименован: «Catalog disk» → «QK 07 PHOTO». Запись продолжается.",
                  "Этот компьютер видит диск впервые — читаем список файлов на нём, чтобы не качать то, что уже "
                  "записано…",
                  "Сверяемся с Dropbox: что из «Фото» ещё нет ни на одном диске…",
                  "«Фото» пишется сюда: 1 съёмка · " + formatByteCount(8000) +
                      " встали в очередь. То, что уже на диске, второй раз не качается."}))
        << model->queuePreparationError().value_or("") << model->inventoryErrorMessage().value_or("");
    EXPECT_EQ(callCount("adoptArchiveVolumeFromCatalog:CAT7"), 1);
    EXPECT_EQ(callCount("renameVolume:QK 07 PHOTO"), 1);
    EXPECT_EQ(callCount("runFullDiskScan:photo"), 1);
    EXPECT_FALSE(gateway_->lastFullScanArguments().second);  // names and sizes only
    EXPECT_EQ(callCount("runQueue:photo"), 1);                // continued

    EXPECT_TRUE(std::filesystem::is_directory(root / "RAW PHOTOS"));
    const auto profile = gateway_->core()->store().loadDestinationProfile(MediaTrack::photo);
    ASSERT_TRUE(profile && profile->identity);
    EXPECT_EQ(profile->identity->volumeUUID, "CAT7");
    EXPECT_EQ(profile->identity->destinationPath, (root / "RAW PHOTOS").string());
    EXPECT_EQ(model->sourceConfiguration().mediaProfile, SourceConfiguration::MediaProfile::photoVideo);
    EXPECT_EQ(storedSticker("CAT7"), "07 photo");
    auto jobs = gateway_->core()->store().loadQueueSnapshots(std::nullopt);
    std::erase_if(jobs, [](const QueueSnapshot& job) { return job.id == "job:earlier"; });
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].mediaTrack, MediaTrack::photo);
    EXPECT_EQ(jobs[0].selectedFiles, 2);
    EXPECT_FALSE(gateway_->core()->store().loadTrackSettings(MediaTrack::photo).paused);
    EXPECT_EQ(callCount("confirmQueuePlan:program"), 1);
    EXPECT_EQ(callCount("confirmQueuePlan"), 0);
    EXPECT_EQ(auditRows("queue_preview_confirmed"), std::vector<std::string>{"system"});
}

// The same disk for a track the manager never confirmed a queue of: left alone.
TEST_F(DiskAssignmentEndToEndTest, ACatalogDiskForATrackNeverConfirmedIsLeftAlone) {
    auto model = catalogModel("CAT7", "07 photo");
    plug("CAT7", "Catalog disk");
    model->setMountedVolumeUUIDs({"CAT7"});
    ASSERT_TRUE(drive(*model, model->reconcileMountedArchiveDisks({"CAT7"}), 500ms));
    EXPECT_EQ(callCount("createTrackFolder:photo"), 0);
    const auto profile = gateway_->core()->store().loadDestinationProfile(MediaTrack::photo);
    EXPECT_FALSE(profile && profile->identity);
    EXPECT_TRUE(gateway_->core()->store().loadQueueSnapshots(std::nullopt).empty());
}

TEST_F(DiskAssignmentEndToEndTest, AReadOnlyCatalogDiskIsNeitherRenamedNorBound) {
    auto model = catalogModel("LOCK", "08 photo");
    confirmedEarlier(*model, MediaTrack::photo);
    plug("LOCK", "Locked disk", true);
    model->setMountedVolumeUUIDs({"LOCK"});
    ASSERT_TRUE(drive(*model, model->reconcileMountedArchiveDisks({"LOCK"}), 500ms));
    EXPECT_THAT(notice(*model, "LOCK"), testing::StartsWith("Система не дала писать на диск: "));
    EXPECT_THAT(gateway_->calls(), testing::Not(testing::Contains(testing::StartsWith("renameVolume"))));
    EXPECT_THAT(gateway_->calls(), testing::Not(testing::Contains(testing::StartsWith("saveDestinationProfile"))));
    EXPECT_EQ(storedSticker("LOCK"), "08 photo");  // adopted all the same
}

}  // namespace
}  // namespace vandrel::test
