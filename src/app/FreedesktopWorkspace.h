#pragma once
// The program's workspace on a freedesktop.org desktop. reveal asks the file manager on the
// session bus to show the item selected (org.freedesktop.FileManager1.ShowItems with the
// item's file URI and no start-up id); when no file manager answers (no such service, an
// error or no answer within the time-out) it opens the folder holding the item with
// xdg-open instead. open is XdgOpenWorkspace's. Neither blocks the GUI thread: the D-Bus
// call is asynchronous and its answer is handled by the calling thread's event loop.
#include <QDBusConnection>

#include "app_model/Workspace.h"

namespace vandrel {

class FreedesktopWorkspace : public XdgOpenWorkspace {
public:
    static constexpr const char* kService = "org.freedesktop.FileManager1";
    static constexpr const char* kPath = "/org/freedesktop/FileManager1";
    static constexpr const char* kInterface = "org.freedesktop.FileManager1";
    static constexpr int kTimeoutMilliseconds = 5000;

    // `bus`: the session bus unless given (tests pass a private one).
    explicit FreedesktopWorkspace(QDBusConnection bus = QDBusConnection::sessionBus());

    void reveal(const std::string& path) override;

private:
    QDBusConnection bus_;
};

}  // namespace vandrel
