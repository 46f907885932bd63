// The window host offscreen, in a temporary home: the ordinary start with the real engine
// (main window, first frame, the in-flight work lock the shell's first task waits for), the
// engine-less modes, the acceptance window and the tray item's menu.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "app/window/AppHost.h"
#include "app_model/AppModel.h"
#include "app_model/CoreGateway.h"
#include "cloud/KeychainTokenStore.h"
#include "engine/VandrelCore.h"
#include "platform/SecretStore.h"
#include "platform/SimulatedVolumes.h"
#include "engine/InFlightWorkLock.h"
#include "store/StoreCore.h"
#include "support/TempDir.h"

namespace vandrel::app {
namespace {

using test::distinctColours;
using test::screenshotPath;

class AppHostTest : public test::TempHomeTest {
protected:
    std::unique_ptr<AppHost> makeHost(std::vector<std::string> switches, WindowLayout layout = WindowLayout::shell) {
        AppModelEnvironment environment;
        environment.defaults = defaults_;
        environment.arguments = {"vandrel"};
        environment.arguments.insert(environment.arguments.end(), switches.begin(), switches.end());
        environment.updateSigningPublicKeyBase64 = std::optional<std::string>();
        // The program's engine, with a password store in memory for the desktop's and no
        // volumes: the disks other tests mount beside this one (a sticker naming a track, a
        // catalog-known UUID) must neither change this start's readiness line nor be adopted.
        environment.openEngine = [volumes = volumes_] {
            VandrelCoreParts parts;
            parts.volumes = volumes.get();
            parts.keychain = std::make_shared<KeychainTokenStore>(
                KeychainTokenStore::Options{std::make_shared<platform::MemorySecretStore>()});
            return std::make_shared<CoreGateway>(std::make_shared<VandrelCore>(std::move(parts)));
        };
        return std::make_unique<AppHost>(std::move(environment), layout);
    }
    // The shell windows on screen, by title.
    static QStringList visibleTitles() {
        QStringList titles;
        for (const QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible()) titles << window->title();
        titles.sort();
        return titles;
    }

    std::shared_ptr<platform::MemoryKeyValueStore> defaults_ = std::make_shared<platform::MemoryKeyValueStore>();
    std::shared_ptr<platform::SimulatedVolumes> volumes_ = std::make_shared<platform::SimulatedVolumes>();
};

// An ordinary start builds the engine and shows the main window at once; the shell's start-up
// task starts after the first frame and its check waits for the in-flight work lock, which a
// command-line mode holds here; once that lets go, the start-up check runs to its readiness line.
TEST_F(AppHostTest, OrdinaryStart) {
    std::optional<InFlightWorkLock> runner = InFlightWorkLock::tryAcquire(StoreCore::defaultDatabasePath());
    ASSERT_TRUE(runner);
    // The catalog's sign-in was passed by: after the check the working layout stays (on a
    // computer never paired the gate would take its place and end its start-up task).
    defaults_->set("catalogGateBypassed", true);
    auto host = makeHost({});
    ASSERT_TRUE(host->model().core) << host->model().errorMessage().value_or("");
    QSignalSpy finished(host.get(), &AppHost::firstTaskFinished);
    host->start();
    QQuickWindow* window = host->mainWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), "Vandrel");
    EXPECT_EQ(window->size(), QSize(1400, 900));
    EXPECT_EQ(window->minimumSize(), QSize(1040, 700));
    EXPECT_FALSE(host->model().bootstrapStarted) << "the first task waits for the first frame";

    QTRY_VERIFY_WITH_TIMEOUT(host->model().bootstrapStarted, 30000);
    ASSERT_TRUE(host->model().bootstrapStarted);  // QTRY reports to QTest, not to this test
    EXPECT_FALSE(host->workLockSettled());
    EXPECT_EQ(finished.count(), 0);
    runner.reset();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(host->workLockSettled());
    EXPECT_FALSE(InFlightWorkLock::tryAcquire(StoreCore::defaultDatabasePath())) << "held for the process's life";
    // The start-up check ran to its readiness line (a fresh home: no archive folder chosen).
    EXPECT_FALSE(host->model().isBootstrapping());
    EXPECT_EQ(host->model().activityTitle(), "Нужно выбрать папку архива");

    const QImage image = window->grabWindow();
    EXPECT_EQ(image.size(), QSize(1400, 900));
    EXPECT_GT(distinctColours(image), 4) << "the window shows more than its background";
    EXPECT_TRUE(image.save(QString::fromStdString(screenshotPath("main-window-" + QGuiApplication::platformName().toStdString()).string())));
    EXPECT_EQ(visibleTitles(), QStringList{"Vandrel"});

    // The check started the model's loops: a host that goes ends them, on the event loop.
    host.reset();
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The window's modes run without an engine and wait for no lock; a window that shows a
// second shell finds the start-up check started (the host announces the first task once).
TEST_F(AppHostTest, EngineLessModes) {
    for (const char* mode : {"--queue-smoke", "--sources-preview", "--dropbox-login-preview", "--retention-preview",
                             "--dual-acceptance-preview", "--acknowledge-staged-update"}) {
        SCOPED_TRACE(mode);
        defaults_->set("catalogGateBypassed", true);  // the working layout, not the gate
        auto host = makeHost({mode});
        EXPECT_FALSE(host->model().core);
        QSignalSpy finished(host.get(), &AppHost::firstTaskFinished);
        host->start();
        EXPECT_TRUE(host->workLockSettled());
        EXPECT_EQ(host->model().activityTitle(), std::string(mode) == "--queue-smoke"
                                                      ? "Изолированный Queue UI smoke"
                                                      : "Изолированный acceptance profile");
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        ASSERT_EQ(finished.count(), 1);
        QQuickWindow* second = host->createShellWindow("second");
        second->show();
        QTRY_VERIFY_WITH_TIMEOUT(second->isExposed(), 30000);
        QTest::qWait(50);
        EXPECT_EQ(finished.count(), 1) << "one first task per process";
    }
}

// The window's root follows the host's layout, for the main window and any other shell
// window alike: the shell (its catalog gate's place) or the layout by sections (its sidebar),
// with the same size limits; "--queue-smoke" shows its sample in the section the model chose.
TEST_F(AppHostTest, RootPerLayout) {
    const struct {
        WindowLayout layout;
        std::vector<std::string> switches;
        const char* part;
        int selectedSection;  // -1: not the sections
        QSize minimum;        // the shell's banner (the catalog is not set up) adds its 34
    } cases[] = {
        {WindowLayout::shell, {"--queue-smoke"}, "catalogGate", -1, QSize(1040, 734)},
        {WindowLayout::sections, {"--queue-smoke"}, "sidebar", 1, QSize(1040, 700)},
        {WindowLayout::sections, {"--queue-smoke", "--overview-smoke"}, "sidebar", 0, QSize(1040, 700)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part + std::string(" ") + std::to_string(c.selectedSection));
        defaults_->set("catalogGateBypassed", true);
        auto host = makeHost(c.switches, c.layout);
        EXPECT_EQ(host->layout(), c.layout);
        QSignalSpy finished(host.get(), &AppHost::firstTaskFinished);
        host->start();
        for (QQuickWindow* window : {host->mainWindow(), host->createShellWindow("second")}) {
            ASSERT_TRUE(window);
            auto* root = window->findChild<QObject*>("windowRoot");
            ASSERT_TRUE(root);
            auto* item = root->property("item").value<QObject*>();
            ASSERT_TRUE(item);
            EXPECT_TRUE(item->findChild<QObject*>(c.part)) << c.part;
            EXPECT_EQ(window->minimumSize(), c.minimum);
            if (c.selectedSection >= 0) {
                auto* sidebar = item->findChild<QObject*>("sidebar");
                ASSERT_TRUE(sidebar);
                auto* presenter = sidebar->property("presenter").value<QObject*>();
                ASSERT_TRUE(presenter);
                EXPECT_EQ(presenter->property("selectedIndex").toInt(), c.selectedSection);
            }
        }
        // The layout runs the start-up task as the shell does.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        ASSERT_EQ(finished.count(), 1);
    }
}

// The acceptance window opens only while no own window of at least 600 × 500 is on
// screen, and at most once, even after it was closed.
TEST_F(AppHostTest, AcceptanceWindow) {
    auto host = makeHost({"--dual-acceptance-user"});
    host->start();
    AcceptanceWindowHost& acceptance = host->acceptanceHost();
    host->acceptanceHost().presentWindow();
    EXPECT_FALSE(acceptance.opened()) << "the main window is on screen";
    EXPECT_EQ(visibleTitles(), QStringList{"Vandrel"});

    host->mainWindow()->hide();
    acceptance.presentWindow();
    EXPECT_TRUE(acceptance.opened());
    QWindow* window = acceptance.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Dual-volume acceptance • Vandrel");
    EXPECT_EQ(window->size(), QSize(1400, 900));
    EXPECT_EQ(window->minimumSize(), QSize(1040, 700));
    EXPECT_EQ(visibleTitles(), QStringList{"Dual-volume acceptance • Vandrel"});
    auto* quickWindow = qobject_cast<QQuickWindow*>(window);
    ASSERT_TRUE(quickWindow);
    QTRY_VERIFY_WITH_TIMEOUT(quickWindow->isExposed(), 30000);
    const QImage image = quickWindow->grabWindow();
    EXPECT_GT(distinctColours(image), 4);
    EXPECT_TRUE(image.save(QString::fromStdString(screenshotPath("acceptance-window-" + QGuiApplication::platformName().toStdString()).string())));

    window->close();
    acceptance.presentWindow();
    EXPECT_EQ(visibleTitles(), QStringList{}) << "opened once per process";
}

// "--dual-acceptance-user" presents the acceptance window by itself 1.5 s after the start
// (here the main window is hidden before, so nothing on screen stops it).
TEST_F(AppHostTest, AcceptanceWindowOnItsOwn) {
    auto host = makeHost({"--dual-acceptance-user"});
    host->start();
    host->mainWindow()->hide();
    QTRY_VERIFY_WITH_TIMEOUT(host->acceptanceHost().opened(), 30000);
    EXPECT_EQ(visibleTitles(), QStringList{"Dual-volume acceptance • Vandrel"});
}

// The tray item's menu: the recovery message (following the model), a separator, the two
// commands, which call what they are given.
TEST_F(AppHostTest, TrayMenu) {
    auto host = makeHost({"--sources-preview"});
    int opened = 0;
    int quit = 0;
    TrayItem tray(host->model(), [&] { ++opened; }, [&] { ++quit; });
    EXPECT_EQ(tray.menuTexts(), QStringList({"Recovery ещё не запускался", "", "Открыть Vandrel", "Выход"}));
    host->model().setRecovery(RecoverySummary{2, 1, 0, 0, "Восстановлено: 2 & 1"});
    EXPECT_EQ(tray.menuTexts(), QStringList({"Восстановлено: 2 & 1", "", "Открыть Vandrel", "Выход"}));
    QMenu* menu = tray.icon().contextMenu();
    ASSERT_TRUE(menu);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_FALSE(actions[0]->isEnabled());
    actions[2]->trigger();
    actions[3]->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(quit, 1);
}

}  // namespace
}  // namespace vandrel::app
