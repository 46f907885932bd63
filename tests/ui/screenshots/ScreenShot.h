#pragma once
// What the screenshot programs share: a message handler that counts warnings, one screen (or
// a view the program made) drawn offscreen and saved as a PNG, and the programs' main loop
// over named states.
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickView>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>
#include <functional>

namespace vandrel::test {

// Warnings (and worse) logged since the count was last reset.
inline int& shotWarnings() {
    static int count = 0;
    return count;
}

inline void recordShotMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    if (type != QtDebugMsg && type != QtInfoMsg) ++shotWarnings();
}

// Lets the delegates lists build beyond their view in the background finish, so none is still
// being made when the view goes: until no object has been incubating over three passes of the
// event loop (a list rebuilt on a later turn of the loop starts its delegates only then). The
// pending ones are incubated here rather than left to the window's frames, which a loaded
// machine spaces out.
inline void settleIncubation(QQuickView& view) {
    QQmlIncubationController* incubation = view.engine()->incubationController();
    if (!incubation) return;
    for (int i = 0, idle = 0; i < 500 && idle < 3; ++i) {
        if (incubation->incubatingObjectCount() > 0) incubation->incubateFor(20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        idle = incubation->incubatingObjectCount() > 0 ? 0 : idle + 1;
    }
}

// Shows the view, lets its work and `frames` frames pass (each grab renders one), and saves
// the last grab as `file`; whether it was saved.
inline bool saveViewShot(QQuickView& view, const QString& file, int frames = 1) {
    view.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settleIncubation(view);
    QImage image;
    for (int i = 0; i < frames; ++i) {
        image = view.grabWindow();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    settleIncubation(view);  // the grab's polish may have started more of them
    view.hide();             // no frame, polish or delegate after this one
    settleIncubation(view);
    if (image.isNull() || !image.save(file)) return false;
    std::printf("%s: %dx%d\n", qPrintable(file), image.width(), image.height());
    return true;
}

// The screen at `source` with `initial` properties, drawn at `size` on the canvas colour and
// saved to `file`; whether it was.
inline bool shootScreen(const QString& source, const QVariantMap& initial, QSize size, const QString& file) {
    QQuickView view;
    view.engine()->addImportPath("qrc:/");
    view.setInitialProperties(initial);
    view.setColor(QColor(27, 27, 30));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    view.setSource(QUrl(source));
    if (view.status() != QQuickView::Ready) return false;
    return saveViewShot(view, file);
}

// The program: `<program> <out folder> [state…]`; without states, `defaults`. `shoot` draws
// one state into the folder. Exit code 1 when a state was not drawn or anything warned.
inline int runShots(int argc, char** argv, const char* program, const QStringList& defaults,
                    const std::function<bool(const QDir&, const QString&)>& shoot) {
    qInstallMessageHandler(recordShotMessage);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out folder> [state…]\n", program);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QStringList states;
    for (int i = 2; i < argc; ++i) states.push_back(QString::fromLocal8Bit(argv[i]));
    if (states.isEmpty()) states = defaults;
    shotWarnings() = 0;  // the platform's own start-up notes are not the screen's
    bool ok = true;
    for (const QString& state : states) ok = shoot(out, state) && ok;
    if (shotWarnings() > 0) std::fprintf(stderr, "%d warning(s) while drawing\n", shotWarnings());
    return ok && shotWarnings() == 0 ? 0 : 1;
}

}  // namespace vandrel::test
