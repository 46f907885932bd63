// The window half of the program (see AppHost.h).
#include "app/window/AppHost.h"

#include "app/FreedesktopNotificationCenter.h"
#include "app/FreedesktopWorkspace.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <QApplication>
#include <QQmlComponent>
#include <QSocketNotifier>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdlib>
#include <stdexcept>

#include <QCoro/QCoroSignal>

#include "app/CallbackRelay.h"
#include "app/RunnerReport.h"
#include "app/window/FileDialogSaveLocationChooser.h"
#include "app/window/FolderDialogPicker.h"
#include "app/window/WindowPresence.h"
#include "app_model/AppModel.h"
#include "app_model/ContinuousSleep.h"
#include "app_model/SystemEventForwarder.h"
#include "engine/InFlightWorkLock.h"
#include "store/StoreCore.h"
#include "ui/shell/ShellHost.h"

// Statically linked QML plugins must be imported by name, or their types are not registered with
// the engine.
Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_SectionsPlugin)

namespace vandrel::app {

namespace {

constexpr const char* kShellWindowURL = "qrc:/Vandrel/Shell/ShellWindow.qml";

// The window's root by layout.
QString windowRootURL(WindowLayout layout) {
    switch (layout) {
        case WindowLayout::shell: return QStringLiteral("qrc:/Vandrel/Shell/VandrelShell.qml");
        case WindowLayout::sections: return QStringLiteral("qrc:/Vandrel/Sections/SectionedLayout.qml");
    }
    // Reached only for a value outside the enumerators. The switch has no default, so compilers
    // can warn when a new layout is not handled.
    return QStringLiteral("qrc:/Vandrel/Shell/VandrelShell.qml");
}
constexpr auto kWorkLockRetry = std::chrono::seconds(1);

// The write end of the pipe the SIGTERM handler writes one byte to.
volatile sig_atomic_t terminateWriteEnd = -1;

// Runs in signal context, where only async-signal-safe calls such as write are allowed; the real
// work happens in the event loop. errno is restored so the interrupted code does not see a changed
// value. The pipe does not block, and a byte lost to a full pipe does no harm because unread ones
// already wake the loop.
void onTerminateSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminateWriteEnd, &byte, 1);
    errno = saved;
}

}  // namespace

// What the host adds to the shells' start-up tasks: the first frame before their steps, the
// work lock before the start-up check; the first task to finish is announced.
class AppHost::StartUpHost : public ShellHost {
public:
    explicit StartUpHost(AppHost& host) : host_(host) {}

    QCoro::Task<> readyForStartUp() override {
        QPointer<AppHost> host(&host_);
        // The flag is tested first because the signal is emitted once: a shell that asks after the
        // first frame would otherwise wait forever.
        if (!host_.firstFrameShown_) co_await qCoro(&host_, &AppHost::firstFrameShown);
    }
    QCoro::Task<> beforeStartUpCheck() override {
        QPointer<AppHost> host(&host_);
        if (!host_.workLockSettled_) co_await qCoro(&host_, &AppHost::workLockSettledChanged);
    }
    void startUpTaskFinished() override {
        // Several shells may report here, but only the first report is announced.
        if (host_.firstTaskFinished_) return;
        host_.firstTaskFinished_ = true;
        emit host_.firstTaskFinished();
    }

private:
    AppHost& host_;
};

AppHost::AppHost(AppModelEnvironment environment, WindowLayout layout) : layout_(layout) {
    // Both launch checks read the arguments before the environment is moved into the model below.
    const bool launchMode = isLaunchModeInvocation(environment.arguments);
    ordinaryLaunch_ = isOrdinaryLaunch(environment.arguments);
    model_ = std::make_unique<AppModel>(std::move(environment), launchMode);
    // One forwarder for the process (sleep and wake only with an engine); the shells'
    // working layouts attach to it.
    systemEvents_ = std::make_unique<SystemEventForwarder>(*model_);
    // The model gets a plain pointer; the forwarder itself belongs to this host.
    model_->systemEvents = systemEvents_.get();
    startUpHost_ = std::make_unique<StartUpHost>(*this);
    engine_.addImportPath("qrc:/");
    acceptance_ = std::make_unique<AcceptanceWindowHost>(
        [this] { return createShellWindow(QString::fromUtf8(kAcceptanceWindowTitle)); });
}

// The explicit order does not depend on how the members are declared. The tray and the windows
// were given the model, and the windows also the start-up host, so they go while both still exist.
AppHost::~AppHost() {
    callbackRelay_.reset();
    tray_.reset();
    windows_.clear();
    systemEvents_.reset();
}

QQuickWindow* AppHost::createShellWindow(const QString& title) {
    QQmlComponent component(&engine_, QUrl(QString::fromUtf8(kShellWindowURL)));
    // Initial properties are set before the component completes, so the QML can use the model,
    // host and root from the start. The unique_ptr owns the object until the cast succeeds; on
    // failure it destroys the object and the exception carries the component's errors.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{"model", QVariant::fromValue<QObject*>(model_.get())},
                                               {"host", QVariant::fromValue<QObject*>(startUpHost_.get())},
                                               {"root", windowRootURL(layout_)}}));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!window) throw std::runtime_error("окно не создано: " + component.errorString().toStdString());
    object.release();
    window->setTitle(title);
    // Qt Quick may emit frameSwapped from its render thread; naming this object as context brings
    // the lambda to the host's thread. The connection ends after one frame of this window, and the
    // flag covers the other windows, so whichever draws first releases the start-up tasks.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            if (firstFrameShown_) return;
            firstFrameShown_ = true;
            emit firstFrameShown();
        },
        Qt::SingleShotConnection);
    windows_.emplace_back(window);
    return window;
}

void AppHost::start() {
    mainWindow_ = createShellWindow(QString::fromUtf8(kMainWindowTitle));
    mainWindow_->show();
    // With a tray, closing the last window leaves the program running and the tray item offers the
    // way back. Without one nothing could reopen it, so the last close quits; Qt's own quit on
    // last close is switched off in runWindowApplication.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<TrayItem>(
            *model_, [this] { showMainWindow(); }, [this] { quitNow(); });
    } else {
        connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] { quitNow(); });
    }
    // The main window is activated after 100 ms, and the acceptance window is tried only at 1500
    // ms, when a main window already on screen makes presentWindow do nothing.
    if (model_->dualAcceptanceUserMode) {
        QTimer::singleShot(100, this, [this] {
            if (mainWindow_) mainWindow_->requestActivate();
        });
        QTimer::singleShot(1500, this, [this] { acceptance_->presentWindow(); });
    }
    // Only an ordinary launch listens for callback URLs, and only if a socket path is available.
    if (ordinaryLaunch_) {
        if (const auto socket = callbackSocketPath())
            callbackRelay_ = std::make_unique<CallbackRelayServer>(
                *socket, [oauth = model_->oauth](const std::string& url) { oauth->handleCallbackURL(url); });
    }
    if (model_->core) {
        // The returned task may be dropped: a QCoro task starts at once and keeps running without
        // its handle.
        takeWorkLock();
    } else {
        workLockSettled_ = true;
    }
}

void AppHost::showMainWindow() {
    if (!mainWindow_) return;
    // show() does nothing for a window that is already visible, so raising and activating follow
    // to bring it forward.
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->requestActivate();
}

// _exit skips destructors and exit handlers, ~AppHost included. Whatever must survive has to be
// written before it, as the pending defaults are here.
void AppHost::quitNow() {
    model_->defaultsWriter().flush();
    ::_exit(0);
}

QCoro::Task<> AppHost::takeWorkLock() {
    // The host may be destroyed while the coroutine is suspended, so this pointer is checked after
    // each wait before a member is touched. The database path is copied into the worker's lambda
    // for the same reason.
    QPointer<AppHost> self(this);
    const std::filesystem::path database = StoreCore::defaultDatabasePath();
    for (;;) {
        // Settled with the lock, or without it when its file cannot be used (nobody can
        // hold it then); not settled while another process holds it.
        auto attempt = onWorker(model_->pools(), [database]() -> std::pair<bool, std::shared_ptr<InFlightWorkLock>> {
            try {
                auto lock = InFlightWorkLock::tryAcquire(database);
                // Three outcomes: {false, null} means held elsewhere, so try again; {true, lock}
                // means acquired; {true, null} means go on without a lock.
                if (!lock) return {false, nullptr};
                return {true, std::make_shared<InFlightWorkLock>(std::move(*lock))};
            } catch (const std::exception&) {
                return {true, nullptr};
            }
        });
        auto [settled, lock] = co_await std::move(attempt);
        if (!self) co_return;
        if (settled) {
            workLock_ = std::move(lock);
            break;
        }
        auto sleep = continuousSleep(model_->timers(), kWorkLockRetry);
        co_await std::move(sleep);
        if (!self) co_return;
    }
    // The flag goes first, so a task resumed by the signal, or one that asks later, finds it set.
    workLockSettled_ = true;
    emit workLockSettledChanged();
}

int runWindowApplication(const Arguments& arguments) {
    // Checked before QApplication is built, because Qt aborts the process when it cannot connect
    // to a display. Exit code 2 stands for a window that could not be started.
    if (!hasGraphicalSession([](const char* name) { return std::getenv(name); })) {
        writeAllTo(STDERR_FILENO, std::string(kNoGraphicalSessionMessage) + "\n");
        return 2;
    }
    const WindowLayoutChoice layout = windowLayoutChoice(std::getenv(kWindowLayoutVariable));
    if (layout.unknownValue) writeAllTo(STDERR_FILENO, std::string(kUnknownWindowLayoutMessage) + "\n");
    // SIGTERM reaches the event loop through a pipe (a handler, not a blocked signal: the
    // programs the engine starts must not inherit a blocked SIGTERM).
    int terminatePipe[2] = {-1, -1};
    if (::pipe2(terminatePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        // Set before the handler is installed, so the handler never sees -1. If the pipe cannot be
        // made, SIGTERM keeps the action it had.
        terminateWriteEnd = terminatePipe[1];
        struct sigaction action {};
        action.sa_handler = onTerminateSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
    }

    // QApplication keeps references to argc and argv for its whole life, so the strings, the
    // pointer array and the count are static. storage must not change once its pointers are taken.
    static std::vector<std::string> storage(arguments.begin(), arguments.end());
    static std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Counted from storage, not argv, whose closing null pointer is not an argument.
    static int argc = static_cast<int>(storage.size());
    QApplication application(argc, argv.data());
    QApplication::setApplicationName("Vandrel");
    QGuiApplication::setDesktopFileName("vandrel");
    QGuiApplication::setQuitOnLastWindowClosed(false);

    AppModelEnvironment environment;
    environment.arguments = arguments;
    environment.workspace = std::make_shared<FreedesktopWorkspace>();
    environment.notifications = std::make_shared<FreedesktopNotificationCenter>();
    environment.saveLocationChooser = std::make_shared<FileDialogSaveLocationChooser>();
    environment.folderPicker = std::make_shared<FolderDialogPicker>();
    // Declared after the application, so it is destroyed before it; windows must not outlive
    // QApplication.
    AppHost host(std::move(environment), layout.layout);
    try {
        host.start();
    } catch (const std::exception& error) {
        writeAllTo(STDERR_FILENO, std::string("Vandrel: ") + error.what() + "\n");
        return 2;
    }
    std::unique_ptr<QSocketNotifier> onTerminate;
    if (terminatePipe[0] >= 0) {
        // A SIGTERM that arrived during start-up has left its byte in the pipe, so the notifier
        // fires as soon as the loop runs. Being declared after the host, it is destroyed first,
        // and its lambda cannot outlive the host it refers to.
        onTerminate = std::make_unique<QSocketNotifier>(terminatePipe[0], QSocketNotifier::Read);
        QObject::connect(onTerminate.get(), &QSocketNotifier::activated, &host, [&host] { host.quitNow(); });
    }
    return application.exec();
}

}  // namespace vandrel::app
