#pragma once
// What the screenshot programs share: a message handler that counts warnings, drawing one
// QML file over a scripted model offscreen and saving the grab, and the program's frame
// (usage, the out folder, the states, exit code 1 on a failed state or any warning).
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickView>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>
#include <functional>

namespace vandrel::test {

inline int& shotWarningCount() {
    static int count = 0;
    return count;
}

inline void recordShotMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    if (type != QtDebugMsg && type != QtInfoMsg) ++shotWarningCount();
}

// Draws `source` (a qrc address) with these initial properties at `size` and saves it.
inline bool saveShot(const QString& source, const QVariantMap& properties, const QString& file, QSize size) {
    QQuickView view;
    view.engine()->addImportPath("qrc:/");
    view.setInitialProperties(properties);
    view.setColor(QColor(27, 27, 30));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    view.setSource(QUrl(source));
    if (view.status() != QQuickView::Ready) return false;
    view.show();
    for (int i = 0; i < 40; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Lists build the delegates beyond their view in the background: let them finish, so
    // none is still being made when the view goes.
    const QQmlIncubationController* incubation = view.engine()->incubationController();
    const auto settle = [&] {
        for (int i = 0; i < 500 && incubation && incubation->incubatingObjectCount() > 0; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    settle();
    const QImage image = view.grabWindow();
    settle();  // the grab's polish may have started more of them
    if (image.isNull() || !image.save(file)) return false;
    std::printf("%s: %dx%d\n", qPrintable(file), image.width(), image.height());
    return true;
}

// The program: `<program> <out folder> [state…]`; without states, `defaults`. `shoot` draws
// one state into the folder.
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
    shotWarningCount() = 0;  // the platform's own start-up notes are not the screen's
    bool ok = true;
    for (const QString& state : states) ok = shoot(out, state) && ok;
    if (shotWarningCount() > 0) std::fprintf(stderr, "%d warning(s) while drawing\n", shotWarningCount());
    return ok && shotWarningCount() == 0 ? 0 : 1;
}

}  // namespace vandrel::test
