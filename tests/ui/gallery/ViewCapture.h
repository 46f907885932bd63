#pragma once
// Drawing a QML page and saving it as a PNG for people to look at (the galleries): the
// warnings logged while the page draws are counted, and a view is shown until it has drawn
// a few frames, sized to its root item, drawn again and grabbed.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QStringList>

#include <cstdio>
#include <functional>

namespace vandrel::test {

// Every warning (or worse) logged after countPageWarnings(); each message is echoed to stderr.
inline QStringList& pageWarnings() {
    static QStringList list;
    return list;
}
inline bool& countingPageWarnings() {
    static bool counting = false;
    return counting;
}
inline void recordPageMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    if (countingPageWarnings() && type != QtDebugMsg && type != QtInfoMsg) pageWarnings().push_back(text);
}
// Installs the handler; counting starts with countPageWarnings() (once the application stands:
// its own start-up notes are not the page's).
inline void installPageMessageHandler() { qInstallMessageHandler(recordPageMessage); }
inline void countPageWarnings() { countingPageWarnings() = true; }

// Shows the view, lets it draw three frames, runs `settle` (may be empty), sizes the window to
// the root item, draws three more frames and saves the grab to `path`. False when the window
// cannot be grabbed or saved.
inline bool drawAndSave(QGuiApplication& app, QQuickView& view, const QString& path,
                        const std::function<void()>& settle = {}) {
    view.show();
    view.requestActivate();
    int frames = 0;
    const auto counter = QObject::connect(&view, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    QElapsedTimer waited;
    waited.start();
    const auto drawFrames = [&](qint64 limitMs) {
        frames = 0;
        while (frames < 3 && waited.elapsed() < limitMs) {
            app.processEvents(QEventLoop::AllEvents, 50);
            view.update();
        }
    };
    drawFrames(20'000);
    if (settle) settle();
    // The page's final size (the view follows the root item only as it first sizes it).
    view.resize(view.rootObject()->size().toSize());
    drawFrames(40'000);
    QObject::disconnect(counter);
    const QImage image = view.grabWindow();
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not grab or save the window as %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s: %dx%d, device pixel ratio %.1f\n", qPrintable(path), image.width(), image.height(),
                image.devicePixelRatio());
    return true;
}

}  // namespace vandrel::test
