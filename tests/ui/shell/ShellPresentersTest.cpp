// The shell's presenters over a scripted model: the route kept in user defaults, the gate
// and the banner following the model, the start-up task's steps, the system events behind
// the gate, and the dialogs' texts and actions.
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "ScriptedAppModel.h"
#include "app_model/SystemEventForwarder.h"
#include "ui/shell/ShellDialogsPresenter.h"
#include "ui/shell/ShellPresenter.h"
#include "ui/shell/ShellState.h"

namespace vandrel::test {
namespace {

using Calls = std::vector<std::string>;

// Runs the posted events (the coroutines resume through them).
void settle() {
    // Handling one event can post the next, since a resumed coroutine queues its following step,
    // so a single pass would stop part way. Ten rounds are enough for the chains here; a start-up
    // task with more hops than that would still be unfinished on return.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

TEST(ShellStateTest, RouteFromAndToUserDefaults) {
    struct Case {
        std::optional<std::string> stored;
        const char* shown;
    };
    // Й may arrive as one letter or as "и" plus U+0306 (bytes CC 86), and both find the settings
    // route. Letter case and a leading space are not forgiven: those texts fall back to the
    // archive, just as a missing value does.
    const Case cases[] = {
        {std::nullopt, "Архивирование"},
        {"Диски", "Диски"},
        {"Очередь", "Очередь"},
        {"Настройки", "Настройки"},
        {"Настрои\xCC\x86ки", "Настройки"},
        {"диски", "Архивирование"},
        {" Очередь", "Архивирование"},
        {"Overview", "Архивирование"},
    };
    for (const Case& c : cases) {
        ScriptedAppModel model;
        // For nullopt the key stays absent, so the first case covers a first run and not an empty
        // stored text.
        if (c.stored) model.defaults().set("vandrelRoute", *c.stored);
        ShellState state;
        // The stored text is read when the model is set, so it has to be in the defaults before
        // this call.
        state.setModel(&model);
        EXPECT_EQ(state.route(), c.shown) << c.stored.value_or("(none)");
        // The index has to point at the shown text in the list, after a fallback too, where it is
        // the archive's index 0.
        EXPECT_EQ(state.routes()[state.routeIndex()], c.shown);
        // Flushing first lets a pending write land, so the comparison below would catch one.
        model.defaultsWriter().flush();
        // The optional is compared as a whole: an absent key must stay absent, and the decomposed
        // spelling must keep its own bytes although it was recognised.
        EXPECT_EQ(model.defaults().string("vandrelRoute"), c.stored) << "a read rewrites nothing";
    }

    ScriptedAppModel model;
    ShellState state;
    state.setModel(&model);
    EXPECT_EQ(state.routes(), QStringList({"Архивирование", "Очередь", "Диски", "Каталог", "Настройки"}));
    EXPECT_EQ(state.screenSource(), "qrc:/Vandrel/Screens/ArchiveScreen.qml");
    // The spy starts after setModel, so the count below covers just the selections that follow.
    QSignalSpy routeChanged(&state, &ShellState::routeChanged);
    // Of these five calls the first alone changes the route. "Catalog" and the lower-case text
    // match no route, and 7 and -1 lie outside the indexes 0 to 4. Hence one signal and the
    // catalog still shown.
    state.selectRoute("Каталог");
    state.selectRoute("Catalog");
    state.selectRoute("каталог");
    state.selectRouteAt(7);
    state.selectRouteAt(-1);
    EXPECT_EQ(state.route(), "Каталог");
    EXPECT_EQ(state.screenSource(), "qrc:/Vandrel/Screens/CatalogScreen.qml");
    EXPECT_EQ(routeChanged.count(), 1);
    model.defaultsWriter().flush();
    EXPECT_EQ(model.defaults().string("vandrelRoute"), "Каталог");
    // Index 1 is the queue in the list order checked above, and choosing by index stores the route
    // just as choosing by text does.
    state.selectRouteAt(1);
    model.defaultsWriter().flush();
    EXPECT_EQ(model.defaults().string("vandrelRoute"), "Очередь");
    // The decomposed spelling is accepted, but the composed raw value of the route is what gets
    // stored, not the caller's bytes.
    state.selectRoute("Настрои\xCC\x86ки");
    model.defaultsWriter().flush();
    EXPECT_EQ(model.defaults().string("vandrelRoute"), "Настройки") << "stored as the raw value";
}

// A stored text that is no route shows the archive and stays until a route is chosen; the
// archive chosen then is stored although it was shown already.
TEST(ShellStateTest, StoredNonRouteStaysUntilChosen) {
    ScriptedAppModel model;
    model.defaults().set("vandrelRoute", "Overview");
    ShellState state;
    state.setModel(&model);
    QSignalSpy routeChanged(&state, &ShellState::routeChanged);
    // The fallback already shows the archive, so the route does not change and no signal is due.
    // The write still has to happen: returning early on an equal route would leave "Overview" in
    // the defaults.
    state.selectRoute("Архивирование");
    EXPECT_EQ(routeChanged.count(), 0);
    model.defaultsWriter().flush();
    EXPECT_EQ(model.defaults().string("vandrelRoute"), "Архивирование");
}

// The flags work without a model and independently of each other, and a signal marks a real change
// of value.
TEST(ShellStateTest, SheetFlags) {
    ShellState state;
    QSignalSpy wizard(&state, &ShellState::driveWizardChanged);
    QSignalSpy attention(&state, &ShellState::attentionSheetChanged);
    EXPECT_FALSE(state.driveWizard());
    EXPECT_FALSE(state.attentionSheet());
    state.setDriveWizard(true);
    // Setting the same value again is silent, so the wizard signals once for two calls, while the
    // attention flag goes up and down and signals twice.
    state.setDriveWizard(true);
    state.setAttentionSheet(true);
    state.setAttentionSheet(false);
    EXPECT_TRUE(state.driveWizard());
    EXPECT_EQ(wizard.count(), 1);
    EXPECT_EQ(attention.count(), 2);
}

// One model is walked through the states in turn. The getters are read right after each setter
// with no event loop between, so the presenter has to follow the model synchronously.
TEST(ShellPresenterTest, GateAndBannerFollowTheModel) {
    ScriptedAppModel model;
    model.setIsBootstrapping(true);
    ShellPresenter presenter;
    presenter.setModel(&model);
    // While the start-up check runs, neither rule holds, although this model is already unpaired
    // and not bypassed.
    EXPECT_FALSE(presenter.showGate());
    EXPECT_FALSE(presenter.showBanner());
    model.setIsBootstrapping(false);
    EXPECT_TRUE(presenter.showGate()) << "never paired, not bypassed";
    model.setCatalogGateBypassed(true);
    EXPECT_FALSE(presenter.showGate());
    EXPECT_TRUE(presenter.showBanner());
    CatalogSyncSettings settings;
    settings.enabled = false;
    model.setCatalogSyncSettings(settings);
    EXPECT_TRUE(presenter.showBanner()) << "present but not enabled";
    settings.enabled = true;
    model.setCatalogSyncSettings(settings);
    EXPECT_FALSE(presenter.showBanner());
    // With the settings removed and the bypass off, having been paired once is what keeps the gate
    // away and raises the banner.
    model.setCatalogSyncSettings(std::nullopt);
    model.setCatalogGateBypassed(false);
    model.setCatalogEverPaired(true);
    EXPECT_FALSE(presenter.showGate());
    EXPECT_TRUE(presenter.showBanner());

    EXPECT_TRUE(presenter.connectEnabled());
    model.setCatalogSyncBusy(true);
    EXPECT_FALSE(presenter.connectEnabled());
    // The call is made although the control is disabled, so connectCatalog has to check the busy
    // state itself and not rely on the button.
    presenter.connectCatalog();
    EXPECT_EQ(model.calls(), Calls{}) << "disabled while the catalog is busy";
    model.setCatalogSyncBusy(false);
    // The bypass is set again to give the connection something to clear. The recorded call carries
    // the flag's value at that moment, which proves the order: clear first, then connect.
    model.setCatalogGateBypassed(true);
    presenter.connectCatalog();
    EXPECT_EQ(model.calls(), Calls{"connectCatalogDevice bypassed:false"}) << "the bypass cleared first";
    // The cleared bypass has to reach the user defaults too, or the next start would bring it
    // back.
    model.defaultsWriter().flush();
    EXPECT_EQ(model.defaults().flag("catalogGateBypassed"), false);
}

// A never-paired computer that bypassed the gate and presses "Подключить" sees the gate again.
TEST(ShellPresenterTest, ConnectBringsTheGateBack) {
    ScriptedAppModel model;
    // The fresh model is not bootstrapping and was not paired, so the bypass alone is what raises
    // the banner here.
    model.setCatalogGateBypassed(true);
    ShellPresenter presenter;
    presenter.setModel(&model);
    EXPECT_TRUE(presenter.showBanner());
    presenter.connectCatalog();
    // Connecting clears the bypass, and with no pairing and no enabled catalog the gate is the
    // rule that then holds.
    EXPECT_TRUE(presenter.showGate());
    EXPECT_FALSE(presenter.showBanner());
}

// Fixture with a model still in start-up and a forwarder that delivers mounts to it. Showing a
// layout starts the task and attaches to the forwarder, so the tests can watch the calls and the
// attachments together.
class StartUpTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        model_.setIsBootstrapping(true);
        // Presenters reach the forwarder through this pointer, so it is set before a layout is
        // shown; the attachment counts in the tests depend on it.
        model_.systemEvents = &forwarder_;
    }
    void TearDown() override {
        // A check still held is let go and run out here, so that no coroutine stays suspended on
        // the model when the members are destroyed.
        model_.releaseBootstrap();
        settle();
    }

    ScriptedAppModel model_;
    // Declared after model_ because it is built from the model's mount delivery; swapping the two
    // members would use the model before it exists.
    SystemEventForwarder forwarder_{model_.mountDelivery()};
};

TEST_F(StartUpTaskTest, StepsInOrderWithAnEngine) {
    // The engine token is what adds the last step, reloadProjectArchiveLocations; without it the
    // list ends at startQueueMonitor, as in HostHooks.
    model_.giveEngineToken();
    ShellPresenter presenter;
    presenter.setModel(&model_);
    QSignalSpy finished(&presenter, &ShellPresenter::startUpTaskFinished);
    presenter.layoutShown();
    settle();
    // The queue monitor has to come after "bootstrap done" and not merely after "bootstrap": the
    // task waits for the check to end before it goes on.
    EXPECT_EQ(model_.calls(), (Calls{"startServiceAccess", "bootstrap", "bootstrap done", "startQueueMonitor",
                                     "reloadProjectArchiveLocations"}));
    EXPECT_TRUE(model_.bootstrapStarted);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(forwarder_.attachedCount(), 1);
    // A presenter attaches once however often it is shown. If the count rose to 2 here, the single
    // layoutHidden below would leave the forwarder attached.
    presenter.layoutShown();
    EXPECT_EQ(forwarder_.attachedCount(), 1) << "a second show changes nothing";
    presenter.layoutHidden();
    EXPECT_EQ(forwarder_.attachedCount(), 0);
}

// Back from the gate (or a second window): the check is not started again; the other steps
// run again. Without an engine the locations are not reloaded.
TEST_F(StartUpTaskTest, NoSecondCheck) {
    ShellPresenter first;
    first.setModel(&model_);
    first.layoutShown();
    settle();
    first.layoutHidden();
    // Dropping the first presenter's calls leaves just what the second one does in the list below.
    model_.clearCalls();
    ShellPresenter second;
    second.setModel(&model_);
    second.layoutShown();
    settle();
    // No "bootstrap" appears, because the check has already run, and no reload of locations,
    // because this model has no engine token.
    EXPECT_EQ(model_.calls(), (Calls{"startServiceAccess", "startQueueMonitor"}));

    // Still bootstrapping, but started elsewhere: skipped too.
    ScriptedAppModel other;
    // Here isBootstrapping is still true, so bootstrapStarted is the one thing that can hold the
    // check back. In the first half the check had both started and ended.
    other.setIsBootstrapping(true);
    other.bootstrapStarted = true;
    ShellPresenter third;
    third.setModel(&other);
    third.layoutShown();
    settle();
    EXPECT_EQ(other.calls(), (Calls{"startServiceAccess", "startQueueMonitor"}));
}

// The layout goes while the check runs: the check runs to its end, the later steps are
// skipped; a layout that comes back does not start the check again.
TEST_F(StartUpTaskTest, HiddenWhileTheCheckRuns) {
    // The check now stops between "bootstrap" and "bootstrap done", which gives the test a moment
    // in which to take the layout away.
    model_.holdBootstrap();
    // Owned through a pointer so that the presenter can be destroyed while its check is still
    // suspended.
    auto presenter = std::make_unique<ShellPresenter>();
    presenter->setModel(&model_);
    presenter->layoutShown();
    settle();
    EXPECT_EQ(model_.calls(), (Calls{"startServiceAccess", "bootstrap"}));
    presenter->layoutHidden();
    // The check must not need the presenter any longer. After the release the list gains
    // "bootstrap done" and nothing else: no queue monitor is started for a layout that has gone.
    presenter.reset();
    model_.releaseBootstrap();
    settle();
    EXPECT_EQ(model_.calls(), (Calls{"startServiceAccess", "bootstrap", "bootstrap done"}));
    // The end of the check clears the flag although no layout is left to see it; otherwise the
    // model would stay in start-up for good.
    EXPECT_FALSE(model_.isBootstrapping());
}

// The host's hooks: the steps wait for readyForStartUp, the check for beforeStartUpCheck;
// the host hears of each task that ran its steps.
class GatedHost : public ShellHost {
public:
    // Both hooks finish at once, so the log records when the task asks and does not hold it up.
    QCoro::Task<> readyForStartUp() override {
        log.push_back("ready?");
        co_return;
    }
    QCoro::Task<> beforeStartUpCheck() override {
        log.push_back("check?");
        co_return;
    }
    void startUpTaskFinished() override { log.push_back("finished"); }
    Calls log;
};

TEST_F(StartUpTaskTest, HostHooks) {
    GatedHost host;
    ShellPresenter presenter;
    presenter.setModel(&model_);
    // The host has to be set before the layout is shown, since the task asks its first hook at the
    // start.
    presenter.setHost(&host);
    presenter.layoutShown();
    settle();
    // The host and the model keep separate lists, so the test proves the order within each but not
    // how the hooks fall between the model's calls.
    EXPECT_EQ(host.log, (Calls{"ready?", "check?", "finished"}));
    EXPECT_EQ(model_.calls(), (Calls{"startServiceAccess", "bootstrap", "bootstrap done", "startQueueMonitor"}));
}

// Events behind the gate: with no layout attached, mounts (one per mount point) and unmounts
// wait and arrive in order at the next attach; sleep and wake are dropped (sleep let go at
// once). Two attached layouts get each event once.
TEST_F(StartUpTaskTest, SystemEventsHeldBehindTheGate) {
    // Six events leave four held: the second mount of /media/a and the second unmount fold into
    // the ones before them, while the mount without a path and /media/b keep their own places.
    forwarder_.volumeMounted("/media/a");
    forwarder_.volumeMounted("/media/a");
    forwarder_.volumeUnmounted();
    forwarder_.volumeUnmounted();
    forwarder_.volumeMounted(std::nullopt);
    forwarder_.volumeMounted("/media/b");
    int released = 0;
    // The callback is what lets the system go to sleep, so it has to be called even when nobody is
    // attached to handle the event.
    forwarder_.willSleep([&] { ++released; });
    forwarder_.didWake();
    EXPECT_EQ(released, 1) << "an undelivered will-sleep lets the system go at once";
    EXPECT_EQ(forwarder_.heldCount(), 4u);
    EXPECT_EQ(model_.calls(), Calls{});

    // With start-up already over, the check is skipped and "bootstrap" is missing from the list
    // below.
    model_.setIsBootstrapping(false);
    ShellPresenter main;
    main.setModel(&model_);
    main.layoutShown();
    EXPECT_EQ(forwarder_.heldCount(), 0u);
    // This is read before settle, so the held events and the first two steps all run inside
    // layoutShown itself. The events come first, in their order of arrival, ahead of
    // startServiceAccess.
    EXPECT_EQ(model_.calls(), (Calls{"handleVolumeMounted(/media/a)", "handleVolumeUnmounted",
                                     "handleVolumeMounted(none)", "handleVolumeMounted(/media/b)",
                                     "startServiceAccess", "startQueueMonitor"}));
    settle();
    model_.clearCalls();

    ShellPresenter acceptance;
    acceptance.setModel(&model_);
    acceptance.layoutShown();
    settle();
    model_.clearCalls();
    // Delivery goes to the shared model, not to each layout, so two attachments still give one
    // call per event.
    forwarder_.volumeMounted("/media/c");
    forwarder_.volumeUnmounted();
    EXPECT_EQ(model_.calls(), (Calls{"handleVolumeMounted(/media/c)", "handleVolumeUnmounted"})) << "once with two";
    // One layout remains, so /media/d goes straight through. After the second one leaves, /media/e
    // is held: the last call stays /media/d and the held count becomes 1.
    main.layoutHidden();
    forwarder_.volumeMounted("/media/d");
    acceptance.layoutHidden();
    forwarder_.volumeMounted("/media/e");
    EXPECT_EQ(model_.calls().back(), "handleVolumeMounted(/media/d)");
    EXPECT_EQ(forwarder_.heldCount(), 1u);
}

// Sleep and wake reach the model's handler only with an engine, and only while attached.
TEST(SystemEventForwarderTest, SleepAndWakeWithAnEngine) {
    ScriptedAppModel model;
    SystemEventForwarder engineLess(model);
    // Attached but without an engine: the sleep is still released, so a missing engine cannot keep
    // the system awake, and the model gets no call.
    engineLess.attach();
    int released = 0;
    engineLess.willSleep([&] { ++released; });
    engineLess.didWake();
    settle();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(model.calls(), Calls{}) << "no engine: nothing runs";

    model.giveEngineToken();
    SystemEventForwarder forwarder(model, [](auto, auto) { return nullptr; });
    // There is an engine now but no attachment yet. The release comes at once, taking the count
    // from 1 to 2, and this sleep leaves no entry in the model's calls at the end.
    forwarder.willSleep([&] { ++released; });
    EXPECT_EQ(released, 2);
    forwarder.attach();
    // Attached and with an engine, the event goes to the model's handler, and the third release is
    // counted once the coroutines have run.
    forwarder.willSleep([&] { ++released; });
    forwarder.didWake();
    settle();
    EXPECT_EQ(released, 3);
    EXPECT_EQ(model.calls(), (Calls{"handleSleepOrWake(sleep)", "handleSleepOrWake(wake)"}));
    forwarder.detach();
    // A surplus detach stops at zero. A negative count would make the next attach look like no
    // attachment at all.
    forwarder.detach();
    EXPECT_EQ(forwarder.attachedCount(), 0);
}

// Hosted by the layout by sections, the alert names that layout's controls; the usual
// window shows the model's text as it is.
TEST(ShellDialogsPresenterTest, AlertInTheLayoutBySections) {
    ScriptedAppModel model;
    ShellDialogsPresenter dialogs;
    dialogs.setModel(&model);
    // The same message stays in the model throughout; the presenter rewords it when it is read, so
    // switching the layout needs no new error.
    model.setErrorMessage("Папка не найдена. Нажмите «Свериться с Dropbox».");
    EXPECT_EQ(dialogs.alertMessage(), "Папка не найдена. Нажмите «Свериться с Dropbox».");
    QSignalSpy changed(&dialogs, &ShellDialogsPresenter::changed);
    dialogs.setSectionsLayout(true);
    // At least one signal is enough: bound texts have to be read again after the switch, and how
    // often it is sent does not matter.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(dialogs.alertMessage(), "Папка не найдена. В разделе «Источники» нажмите «Обновить каталог».");
}

TEST(ShellDialogsPresenterTest, AlertAndConfirmations) {
    ScriptedAppModel model;
    ShellDialogsPresenter dialogs;
    dialogs.setModel(&model);
    // With nothing pending in the model, all five dialogs are closed.
    EXPECT_FALSE(dialogs.alertShown() || dialogs.startShown() || dialogs.moveShown() || dialogs.retireShown() ||
                 dialogs.commitShown());

    model.setErrorMessage(std::string());
    EXPECT_TRUE(dialogs.alertShown()) << "an empty message raises the alert too";
    EXPECT_EQ(dialogs.alertMessage(), "");
    EXPECT_EQ(dialogs.alertTitle(), "Требуется внимание");
    EXPECT_EQ(dialogs.alertButton(), "Понятно");
    // Closing clears the message in the model, and the alert goes because its source is gone.
    dialogs.closeAlert();
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(dialogs.alertShown());

    // The track is read at the press.
    model.setPendingPlaybackTrack(MediaTrack::video);
    model.setShowContinuousQueueConfirmation(true);
    EXPECT_EQ(dialogs.startTitle(), "Начать архивирование «Видео»?");
    // The track changes while the dialog is open. The title follows it, and accepting continues
    // the photo queue, as the list at the end shows.
    model.setPendingPlaybackTrack(MediaTrack::photo);
    EXPECT_EQ(dialogs.startTitle(), "Начать архивирование «Фото»?");
    dialogs.acceptStart();
    EXPECT_FALSE(model.showContinuousQueueConfirmation());
    dialogs.acceptStart();  // closed: nothing more

    model.setRetargetTrack(MediaTrack::video);
    model.setShowRetargetConfirmation(true);
    // No destination has been set up for this track, so the title uses its general wording in
    // place of a disk name.
    EXPECT_EQ(dialogs.moveTitle(), "Перенести не начатые проекты на «текущий диск»?");
    // Closing lowers the flag without a call; the move in the final list comes from the acceptance
    // further down.
    dialogs.closeMove();
    EXPECT_FALSE(model.showRetargetConfirmation());
    model.setShowRetargetConfirmation(true);
    dialogs.acceptMove();

    ArchiveVolumeSnapshot disk;
    disk.volumeUUID = "UUID-1";
    disk.displayName = "Архив";
    // This dialog has no flag of its own: a pending disk opens it, and clearing that disk closes
    // it.
    model.setVolumePendingForget(disk);
    EXPECT_TRUE(dialogs.retireShown());
    EXPECT_EQ(dialogs.retireTitle(), "Отметить диск «Архив» как выбывший?");
    dialogs.closeRetire();
    EXPECT_FALSE(model.volumePendingForget()) << "dismissed: no disk forgotten";
    // The dismissal took the disk away, so it is set again for the acceptance.
    model.setVolumePendingForget(disk);
    dialogs.acceptRetire();
    EXPECT_FALSE(model.volumePendingForget());
    dialogs.acceptRetire();  // no disk pending: no call

    model.setShowQueueCommitConfirmation(true);
    // Without a queue preparation the count reads 0 and takes the noun form for zero.
    EXPECT_EQ(dialogs.commitTitle(), "Поставить в очередь 0 съёмок?");
    dialogs.acceptCommit();
    EXPECT_FALSE(model.showQueueCommitConfirmation());

    // Checked once at the end, so the list also proves what made no call: three dismissals and two
    // repeated acceptances. Four accepted confirmations give four calls.
    EXPECT_EQ(model.calls(),
              (Calls{"continueQueue(photo)", "moveNotStartedProjects(video)", "forgetArchiveDisk(UUID-1)", "commitQueue"}));
}

}  // namespace
}  // namespace vandrel::test
