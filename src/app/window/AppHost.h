#pragma once
// AppHost: the window half of the program, for the ordinary start and the modes that open
// the window ("--queue-smoke", "--sources-preview", "--dropbox-login-preview",
// "--retention-preview", "--dual-acceptance-preview", "--dual-acceptance-user" and a refused
// "--acknowledge-staged-update"; all of them without an engine).
//
// runWindowApplication(arguments):
//  - without a graphical session (WindowPresence.h) writes kNoGraphicalSessionMessage on
//    standard error and returns 2, having created nothing;
//  - otherwise it reads VANDREL_WINDOW_LAYOUT once (windowLayoutChoice, WindowPresence.h)
//    and, for a value that names no layout, writes kUnknownWindowLayoutMessage on standard
//    error (the shell then opens);
//  - SIGTERM is caught (its handler writes to a pipe the event loop reads), the
//    QApplication is created ("Vandrel", desktop file name "vandrel"), then the host, which
//    builds the model (engine-less when a launch-mode switch is present), shows the main
//    window and, where the desktop has a tray, the tray item; returns when the event loop
//    ends (which the program never lets happen: see quitNow).
//
// The host:
//  - main window: the shell window of module Vandrel.Shell titled "Vandrel", 1400 × 900,
//    minimum 1040 × 700 (or what its root declares); the window manager's title bar stays.
//    Its root is the host's layout: the shell (VandrelShell) or the layout by sections
//    (Vandrel.Sections' SectionedLayout); the acceptance window has the same root;
//  - the shells' start-up tasks (ShellPresenter) begin after the first frame of the first
//    shell window shown; the one that runs the model's start-up check waits before it for
//    the in-flight work lock (taken on a worker, retried every second while a command-line
//    mode holds it, then held for the process's life; with an engine only, and a lock file
//    that cannot be used lets the task go on without it). The window never waits for them;
//  - one SystemEventForwarder for the process (the model's systemEvents): sleep and wake
//    (with an engine) and disk mounts reach the model while a shell's working layout is
//    attached;
//  - an ordinary launch (the instance) serves the sign-in callback relay
//    (CallbackRelay.h): a "vandrel://oauth/callback?…" address a later launch passes on
//    goes to the model's OAuthCoordinator::handleCallbackURL;
//  - "--dual-acceptance-user": after 0.1 s the main window is activated, after 1.5 s the
//    acceptance window is presented (AcceptanceWindowHost.h);
//  - quitting ("Выход", SIGTERM, or closing the last window where there is no tray):
//    quitNow flushes the user-defaults writer and ends the process with status 0 at once
//    (engine threads are not joined; the database is left to its journal). Closing a
//    window where a tray exists only hides it.
// GUI thread only; one host per process.
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/window/AcceptanceWindowHost.h"
#include "app/window/TrayItem.h"
#include "app/window/WindowPresence.h"
#include "support/LaunchSwitches.h"

namespace vandrel {
class AppModel;
class SystemEventForwarder;
struct AppModelEnvironment;
class InFlightWorkLock;
}  // namespace vandrel

namespace vandrel::app {

class CallbackRelayServer;

inline constexpr const char* kMainWindowTitle = "Vandrel";

int runWindowApplication(const Arguments& arguments);

class AppHost : public QObject {
    Q_OBJECT

public:
    // Needs the QApplication. Builds the model from `environment` (its arguments decide the
    // launch mode); its windows hold `layout`; shows nothing yet.
    explicit AppHost(AppModelEnvironment environment, WindowLayout layout = WindowLayout::shell);
    ~AppHost() override;

    // Shows the main window, the tray item (where a tray exists) and schedules the
    // acceptance window's steps; starts taking the in-flight work lock.
    void start();

    AppModel& model() const { return *model_; }
    WindowLayout layout() const { return layout_; }
    QQuickWindow* mainWindow() const { return mainWindow_; }
    AcceptanceWindowHost& acceptanceHost() { return *acceptance_; }
    TrayItem* tray() const { return tray_.get(); }
    // True once the in-flight work lock is held or found unusable (an engine-less model
    // never takes it: true from the start).
    bool workLockSettled() const { return workLockSettled_; }

    // A new shell window hosting the model, titled `title`, not shown; owned by the host.
    // The first frame of any of them lets the shells' start-up tasks begin. Throws std::runtime_error with QML's
    // errors when the window cannot be built.
    QQuickWindow* createShellWindow(const QString& title);
    // "Открыть Vandrel": the main window shown, raised and activated.
    void showMainWindow();
    // Flushes the user defaults and ends the process with status 0.
    [[noreturn]] void quitNow();

signals:
    void workLockSettledChanged();
    // The first shell start-up task has run its steps (the start-up check, where due, and
    // the queue monitor started); once per process.
    void firstTaskFinished();
    void firstFrameShown();

private:
    class StartUpHost;

    QCoro::Task<> takeWorkLock();

    WindowLayout layout_ = WindowLayout::shell;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<SystemEventForwarder> systemEvents_;
    std::unique_ptr<StartUpHost> startUpHost_;
    bool firstFrameShown_ = false;
    bool firstTaskFinished_ = false;
    QQmlEngine engine_;
    std::vector<std::unique_ptr<QQuickWindow>> windows_;
    QPointer<QQuickWindow> mainWindow_;
    std::unique_ptr<AcceptanceWindowHost> acceptance_;
    std::unique_ptr<TrayItem> tray_;
    std::shared_ptr<InFlightWorkLock> workLock_;
    bool workLockSettled_ = false;
    bool ordinaryLaunch_ = false;
    std::unique_ptr<CallbackRelayServer> callbackRelay_;
};

}  // namespace vandrel::app
