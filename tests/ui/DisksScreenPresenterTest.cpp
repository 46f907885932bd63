// The disks screen's presenter over scripted models and simulated volumes: the lists follow
// the model and are diffed by disk, the occupancy is read off the GUI thread at the disk's
// current mount point (one read at a time, a read of a model followed before dropped), the
// appearance calls, and the commands with their guards and write order.
#include "ui/screens/DisksScreenPresenter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "DisksFixtures.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;

// Generous: the worker answers in milliseconds; the bound only ends a broken test.
constexpr int kWaitMs = 60'000;

// The reads still under way finish and their tasks resume (a task left suspended would hold
// its frame for ever).
void drain(ScriptedAppModel& model) {
    for (int round = 0; round < 20; ++round) {
        model.pools().longWork().waitForDone();
        model.pools().engineCalls().waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct Scene {
    QTemporaryDir dir;
    std::filesystem::path root{dir.path().toStdString()};
    std::shared_ptr<platform::SimulatedVolumes> volumes = test::disksVolumes(root);
    ScriptedAppModel model{std::make_shared<ManualClock>(), volumes};
    std::unique_ptr<QObject> shell = test::shellStandIn();
    DisksScreenPresenter presenter;

    explicit Scene(std::string_view state = "overview") {
        EXPECT_TRUE(test::seedDisksState(model, state, root));
        presenter.setAppModel(&model);
        presenter.setShell(shell.get());
    }
    ~Scene() { drain(model); }
    const CompanyDiskCardView* card(const std::string& id) const {
        for (const auto& c : presenter.cardRows())
            if (c.id == id) return &c;
        return nullptr;
    }
};

std::vector<std::string> cardIds(const DisksScreenPresenter& p) {
    std::vector<std::string> out;
    for (const auto& c : p.cardRows()) out.push_back(c.id);
    return out;
}

TEST(DisksScreenPresenter, ListsFollowTheModelDiffedByDisk) {
    Scene s;
    EXPECT_EQ(cardIds(s.presenter), (std::vector<std::string>{"A-UUID", "B-UUID", "C-UUID", "D-UUID"}));
    EXPECT_EQ(s.presenter.activeCount(), 4);
    EXPECT_EQ(s.presenter.retiredCount(), 2);
    ASSERT_EQ(s.presenter.retiredRows().size(), 2u);
    EXPECT_EQ(s.presenter.retiredRows()[0].title, "05 · video · Сломанный");

    // A republished notice changes one card and nothing else.
    QSignalSpy changed(&s.presenter, &DisksScreenPresenter::changed);
    auto* cards = static_cast<RecordListModelBase*>(s.presenter.cards());
    const auto before = cards->counts();
    s.model.setDiskContentNotices({{"D-UUID", "Не сохранилось: нет связи"}});
    EXPECT_EQ(cards->counts().changed, before.changed + 2);  // C's notice gone, D's new
    EXPECT_EQ(cards->counts().inserted, before.inserted);
    EXPECT_EQ(cards->counts().moved, before.moved);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(s.card("D-UUID")->contentNote, "Не сохранилось: нет связи");

    // B plugged in: it moves up, its chip and the write row follow.
    s.model.setMountedVolumeUUIDs({"A-UUID", "B-UUID"});
    EXPECT_TRUE(s.card("B-UUID")->connected);
    EXPECT_TRUE(s.presenter.writeTargets()[1].toMap()["connected"].toBool());
    EXPECT_EQ(changed.count(), 1);

    // Without a model: empty lists, two empty write rows.
    DisksScreenPresenter lonely;
    EXPECT_EQ(lonely.activeCount(), 0);
    EXPECT_EQ(lonely.writeTargets().size(), 2);
    lonely.appear();
    lonely.openNewDiskWizard();
    lonely.retire("F-UUID");
}

TEST(DisksScreenPresenter, KeptCardsFollowEveryInputOfTheirDisk) {
    // Each case changes one thing the cards read; the presenter computes again exactly the
    // cards it changes, keeps the others (no notification for them), and shows what a new
    // presenter over the same model shows.
    struct Case {
        const char* label;
        std::function<void(Scene&)> change;
        int computed;  // cards computed again
        std::function<bool(const Scene&)> done = [](const Scene&) { return true; };
    };
    const auto lowOccupancyWarning = [](const Scene& s) {
        const auto* a = s.card("A-UUID");
        return a && a->occupancy ? a->occupancy->warning : std::string();
    };
    const std::vector<Case> cases = {
        {"a sticker draft", [](Scene& s) { s.model.setArchiveVolumeStickerDrafts({{"B-UUID", "09 video"}}); }, 1},
        {"a content notice",
         [](Scene& s) {
             auto notices = s.model.diskContentNotices();
             notices["D-UUID"] = "Не сохранилось: нет связи";
             s.model.setDiskContentNotices(notices);
         },
         1},
        {"the written disk's forecast",
         [](Scene& s) {
             AppModel::ForecastsByTrack forecasts;
             forecasts[MediaTrack::photo].fittingProjectIDs = {"p1"};
             s.model.setCapacityForecasts(forecasts);
         },
         1},
        {"a project placed on a disk",
         [](Scene& s) {
             auto locations = s.model.projectArchiveLocations();
             locations.push_back(locations.front());
             locations.back().projectID = "another";
             s.model.setProjectArchiveLocations(locations);
         },
         1},
        {"a local record",
         [](Scene& s) {
             auto volumes = s.model.archiveVolumes();
             volumes[1].presentFiles += 1;
             s.model.setArchiveVolumes(volumes);
         },
         1},
        {"a catalog record",
         [](Scene& s) {
             auto volumes = s.model.sharedCatalogVolumes();
             volumes[1].projects.pop_back();
             s.model.setSharedCatalogVolumes(volumes);
         },
         1},
        {"a disk plugged in", [](Scene& s) { s.model.setMountedVolumeUUIDs({"A-UUID", "C-UUID"}); }, 1},
        {"the video track moved to another disk",
         [](Scene& s) {
             auto profiles = s.model.destinationProfiles();
             profiles[MediaTrack::video] = test::diskProfile(MediaTrack::video, "C-UUID", "/media/u/OLD 03");
             s.model.setDestinationProfiles(profiles);
         },
         2},
        {"the occupancy read again",
         [](Scene& s) {
             s.volumes->setFreeBytes("A-UUID", test::kDiskATotal / 2);
             s.model.setTrackQueueOverviews({});  // a publish the cards do not read asks again
         },
         1, [](const Scene& s) { return !s.card("A-UUID")->occupancy->low; }},
        {"nothing a card reads", [](Scene& s) { s.model.setLocalArchiveScanRunning(true); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Scene s;
        ASSERT_TRUE(QTest::qWaitFor([&] { return lowOccupancyWarning(s) != ""; }, kWaitMs));
        const int computedBefore = s.presenter.cardComputeCount();
        auto* cards = static_cast<RecordListModelBase*>(s.presenter.cards());
        const int changedBefore = cards->counts().changed;
        c.change(s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.done(s); }, kWaitMs));
        EXPECT_EQ(s.presenter.cardComputeCount() - computedBefore, c.computed);
        EXPECT_EQ(cards->counts().changed - changedBefore, c.computed);

        DisksScreenPresenter fresh;
        fresh.setAppModel(&s.model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.cardRows() == s.presenter.cardRows(); }, kWaitMs))
            << "kept cards differ from computed ones";
        EXPECT_EQ(fresh.retiredRows(), s.presenter.retiredRows());
    }
}

TEST(DisksScreenPresenter, OccupancyIsReadAtTheCurrentMountPointOffTheGuiThread) {
    Scene s;
    // No row until the worker answers; then the simulated volume's figures.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.card("A-UUID")->occupancy.has_value(); }, kWaitMs));
    const auto& a = *s.card("A-UUID");
    EXPECT_TRUE(a.occupancy->low);
    EXPECT_EQ(a.occupancy->text, "занято 1,75 ТБ из 2 ТБ · свободно 250 ГБ");
    EXPECT_EQ(a.occupancy->warning, "Хватит примерно на 3 съёмки из очереди. Подготовьте следующий диск.");
    EXPECT_EQ(a.openPath, (s.root / "ARCHIVE 01").string());

    // Remounted elsewhere, its stored mount path now a plain folder on another volume (the
    // system disk under the old path): the figures and the folder of the new mount point.
    platform::SimulatedVolume system;
    system.volumeUUID = "SYSTEM";
    system.mountPoint = s.root / "system";
    system.freeBytes = 900;
    system.totalBytes = 1000;
    s.volumes->add(system);
    auto volumes = s.model.archiveVolumes();
    volumes[0].mountPath = (s.root / "system" / "ARCHIVE 01").string();
    std::filesystem::create_directories(volumes[0].mountPath);
    s.volumes->unplug("A-UUID");
    s.volumes->replug("A-UUID", s.root / "elsewhere");
    s.volumes->setFreeBytes("A-UUID", 1'000'000'000'000);
    s.model.setArchiveVolumes(volumes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.card("A-UUID")->openPath == (s.root / "elsewhere").string(); }, kWaitMs));
    EXPECT_EQ(s.card("A-UUID")->occupancy->text, "занято 1 ТБ из 2 ТБ · свободно 1 ТБ");

    // Unplugged while the model still counts it mounted: no occupancy, no folder to open.
    s.volumes->unplug("A-UUID");
    s.model.setProjectArchiveLocations({});  // any publish asks again
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.card("A-UUID")->occupancy; }, kWaitMs));
    EXPECT_EQ(s.card("A-UUID")->openPath, "");
}

// Volume reads that wait until the gate opens; counts the reads that came to it.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    int entered = 0;

    // `inner` behind this gate.
    std::shared_ptr<test::HeldVolumes> volumes(std::shared_ptr<platform::VolumeInfo> inner) {
        auto held = std::make_shared<test::HeldVolumes>();
        held->inner = std::move(inner);
        held->beforeRead = [this] {
            std::unique_lock lock(mutex);
            ++entered;
            cv.notify_all();
            cv.wait(lock, [&] { return open; });
        };
        return held;
    }
    void awaitEntered(int reads) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return entered >= reads; });
    }
    int reads() {
        std::lock_guard lock(mutex);
        return entered;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

TEST(DisksScreenPresenter, ABlockedVolumeReadNeverHoldsTheGuiThread) {
    QTemporaryDir dir;
    Gate gate;
    auto blocking = gate.volumes(test::disksVolumes(dir.path().toStdString()));
    {
        ScriptedAppModel model{std::make_shared<ManualClock>(), blocking};
        test::seedDisksState(model, "overview", dir.path().toStdString());
        DisksScreenPresenter presenter;
        presenter.setAppModel(&model);
        presenter.appear();  // the mounted set too is read on a worker
        gate.awaitEntered(2);
        EXPECT_EQ(presenter.volumeReadCount(), 1);
        // The GUI thread carries on: publishes are shown while both reads wait, and start no
        // other read (a volume that blocks holds one worker, not one per publish).
        for (int i = 0; i < 6; ++i)
            model.setMountedVolumeUUIDs(i % 2 ? std::set<std::string>{"A-UUID", "B-UUID"} : std::set<std::string>{"A-UUID"});
        EXPECT_TRUE(presenter.cardRows()[1].connected);
        EXPECT_FALSE(presenter.cardRows()[0].occupancy);
        EXPECT_EQ(presenter.volumeReadCount(), 1);
        gate.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.cardRows()[0].occupancy.has_value(); }, kWaitMs));
        // The appearance wrote the mounted set the volumes report (only A is simulated).
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.mountedVolumeUUIDs() == std::set<std::string>{"A-UUID"}; },
                                    kWaitMs));
        drain(model);
        // The read answered, then one more for what was published meanwhile, then one for the
        // appearance's set.
        EXPECT_LE(presenter.volumeReadCount(), 3);
    }
}

TEST(DisksScreenPresenter, AVolumeReadForAModelFollowedBeforeIsDropped) {
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    Gate firstGate, secondGate;
    ScriptedAppModel first{std::make_shared<ManualClock>(), firstGate.volumes(test::disksVolumes(root / "first"))};
    ScriptedAppModel second{std::make_shared<ManualClock>(), secondGate.volumes(test::disksVolumes(root / "second"))};
    test::seedDisksState(first, "overview", root / "first");
    test::seedDisksState(second, "overview", root / "second");
    {
        DisksScreenPresenter presenter;
        presenter.setAppModel(&first);
        firstGate.awaitEntered(1);
        presenter.setAppModel(&second);
        // The first model's answer comes (on the event loop); the second model's own read
        // starts after it.
        firstGate.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return secondGate.reads() >= 1; }, kWaitMs));
        EXPECT_FALSE(presenter.cardRows()[0].occupancy);
        secondGate.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.cardRows()[0].occupancy.has_value(); }, kWaitMs));
        EXPECT_EQ(presenter.cardRows()[0].openPath, (root / "second" / "ARCHIVE 01").string());
    }
    drain(first);
    drain(second);
}

TEST(DisksScreenPresenter, AppearanceReloadsOnlyWithAnEngine) {
    Scene s;
    s.model.clearCalls();
    s.presenter.appear();
    EXPECT_EQ(s.model.calls(), (std::vector<std::string>{"reportCatalogDeviceStatusInBackground"}));
    s.model.clearCalls();
    s.model.giveEngineToken();
    s.presenter.appear();
    EXPECT_EQ(s.model.calls(), (std::vector<std::string>{"reloadArchiveDiskCatalog", "reloadProjectArchiveLocations",
                                                         "reportCatalogDeviceStatusInBackground"}));
    s.model.core.reset();
}

TEST(DisksScreenPresenter, OpenersWriteThePresetsThenOpenTheWizard) {
    struct Case {
        const char* label;
        std::function<void(DisksScreenPresenter&)> act;
        std::vector<std::string> calls;
        DriveIntent leftover = DriveIntent::existing;  // a preset left from before
    };
    const std::vector<Case> cases = {
        {"new disk button", [](auto& p) { p.openNewDiskWizard(); },
         {"driveWizardInitialIntent=none", "driveWizard=true"}},
        {"new empty disk", [](auto& p) { p.answerUnknownDisk("newEmpty"); },
         {"unknownMountedDisk=none", "driveWizardInitialIntent=Новый пустой диск", "driveWizard=true"}},
        {"our archive disk", [](auto& p) { p.answerUnknownDisk("existing"); },
         {"unknownMountedDisk=none", "driveWizardInitialIntent=Наш диск с архивом", "driveWizard=true"},
         DriveIntent::replacement},
        {"replacement", [](auto& p) { p.answerUnknownDisk("replacement"); },
         {"unknownMountedDisk=none", "driveWizardInitialIntent=Замена сломанного диска", "driveWizard=true"}},
        {"do not ask", [](auto& p) { p.dismissUnknownDisk(); },
         {"dismissUnknownMountedDisk(true)", "unknownMountedDisk=none"}},
        {"photo to another disk", [](auto& p) { p.openTrackWizard("photo"); },
         {"selectedArchiveTrack=photo", "driveWizardInitialIntent=none", "driveWizard=true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Scene s("unknownDisk");
        s.model.setDriveWizardInitialIntent(c.leftover);
        s.model.recordDiskWrites();
        // The shell's flag is logged where the presenter writes it.
        struct Watch : QObject {
            ScriptedAppModel* model;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::DynamicPropertyChange &&
                    static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "driveWizard")
                    model->note("driveWizard=true");
                return false;
            }
        } watch;
        watch.model = &s.model;
        s.shell->installEventFilter(&watch);
        c.act(s.presenter);
        EXPECT_EQ(s.model.calls(), c.calls);
    }
}

TEST(DisksScreenPresenter, CommandsFollowTheirEnabledStates) {
    Scene s("changedDisk");
    s.model.clearCalls();
    s.presenter.retargetQueue();
    s.presenter.checkReplacementCopy();
    s.presenter.commitReplacement();
    s.presenter.quickCheck("photo");   // A is mounted
    s.presenter.fullScan("photo");
    s.presenter.quickCheck("video");   // B is not: nothing
    s.presenter.fullScan("video");
    EXPECT_EQ(s.model.calls(),
              (std::vector<std::string>{"retargetQueueToNewDisk()", "startFullLocalArchiveScan(video, false, false)",
                                        "commitDiskReplacement", "startQuickCatalogCheck(photo)",
                                        "startFullLocalArchiveScan(photo, true, false)"}));

    s.model.clearCalls();
    s.model.setDestinationRetargetInFlight(true);
    s.model.setReplacementCommitInFlight(true);
    s.model.setLocalArchiveScanRunning(true);
    EXPECT_FALSE(s.presenter.retargetEnabled());
    EXPECT_FALSE(s.presenter.checkCopyEnabled());
    EXPECT_FALSE(s.presenter.commitEnabled());
    s.presenter.retargetQueue();
    s.presenter.checkReplacementCopy();
    s.presenter.commitReplacement();
    s.presenter.quickCheck("photo");
    EXPECT_TRUE(s.model.calls().empty());

    s.model.recordDiskWrites();
    s.presenter.cancelRetarget();
    EXPECT_EQ(s.model.calls(), (std::vector<std::string>{"pendingDestinationRetarget=none"}));
    EXPECT_FALSE(s.presenter.changedVisible());
}

TEST(DisksScreenPresenter, CardAndRetiredCommands) {
    Scene s;
    s.model.recordDiskWrites();
    s.model.clearCalls();
    s.presenter.setContent("C-UUID", 1, true);
    s.presenter.setContent("C-UUID", 3, true);  // no such content
    s.presenter.setContent("E-UUID", 0, true);  // a retired disk has no switches
    // Save only while the draft differs from the stored sticker.
    s.presenter.saveSticker("A-UUID");
    s.presenter.editStickerNumber("A-UUID", "7");
    EXPECT_EQ(s.model.archiveVolumeStickerDrafts().at("A-UUID"), "07 photo");
    EXPECT_EQ(s.card("A-UUID")->numberField, "07");
    EXPECT_TRUE(s.card("A-UUID")->saveEnabled);
    s.presenter.editStickerContents("A-UUID", "photo+video");
    EXPECT_EQ(s.model.archiveVolumeStickerDrafts().at("A-UUID"), "07 photo+video");
    EXPECT_EQ(s.card("A-UUID")->contents, (std::array<bool, 3>{true, false, false}));  // the stored sticker
    s.presenter.saveSticker("A-UUID");
    s.presenter.editStickerNumber("D-UUID", "9");  // catalog only: no editor
    EXPECT_EQ(s.model.archiveVolumeStickerDrafts().count("D-UUID"), 0u);
    // Retire: only a replaced disk of this computer's archive.
    s.presenter.retire("E-UUID");
    s.presenter.retire("A-UUID");
    s.presenter.retire("F-UUID");
    EXPECT_EQ(s.model.calls(), (std::vector<std::string>{"setDiskContent(C-UUID, video, true)",
                                                         "setDiskStickerNumber(A-UUID)", "volumePendingForget=F-UUID"}));
}

}  // namespace
}  // namespace vandrel
