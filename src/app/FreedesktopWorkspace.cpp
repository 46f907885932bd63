/*
 * Reveals an item through an asynchronous D-Bus call whose completion handler opens the containing
 * folder on an error, or through the base class at once when there is no bus connection.
 */
#include "app/FreedesktopWorkspace.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>

namespace vandrel {

FreedesktopWorkspace::FreedesktopWorkspace(QDBusConnection bus) : bus_(std::move(bus)) {}

void FreedesktopWorkspace::reveal(const std::string& path) {
    if (!bus_.isConnected()) {
        XdgOpenWorkspace::reveal(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ShowItems"));
    call << QStringList{QString::fromStdString(localFileURI(path))} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kTimeoutMilliseconds));
    // The handler keeps its own copy of path, because reveal has returned by the time the answer
    // arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* finished) {
        if (finished->isError()) launchOpener(containingFolder(path));
        // The watcher has no parent, so this is what frees it; deleteLater because it is still
        // emitting the signal.
        finished->deleteLater();
    });
}

}  // namespace vandrel
