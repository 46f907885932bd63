#pragma once
// ShellHost: what the program hosting the shell adds to its start-up task. The window host
// gives one to every shell window (ShellWindow's `host`); tests and the acceptance of the
// shell alone run without one.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace vandrel {

class ShellHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by the program hosting the shell")

public:
    using QObject::QObject;

    // Awaited by every start-up task before its first step (the window host waits there for
    // its first frame); a layout that goes meanwhile skips every step.
    virtual QCoro::Task<> readyForStartUp() { co_return; }
    // Awaited by the one start-up task that runs the start-up check, after it claimed the
    // check (bootstrapStarted) and just before it (the window host waits there for its
    // in-flight work lock).
    virtual QCoro::Task<> beforeStartUpCheck() { co_return; }
    // A start-up task has run its steps (the queue monitor started).
    virtual void startUpTaskFinished() {}
};

}  // namespace vandrel
