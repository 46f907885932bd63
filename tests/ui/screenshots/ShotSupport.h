#pragma once
// What the offscreen screenshot programs share: every message printed and the warnings among
// them counted, and a view grabbed after enough frames for short animations to end.
#include <QCoreApplication>
#include <QImage>
#include <QQuickView>
#include <QString>

#include <cstdio>

namespace vandrel::test {

inline int& shotWarningCount() {
    static int count = 0;
    return count;
}

inline void recordShotMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    if (type != QtDebugMsg && type != QtInfoMsg) ++shotWarningCount();
}

// Shows the view, lets its work and `frames` frames pass (each grab renders one), and saves
// the last grab; whether it was saved.
inline bool saveShot(QQuickView& view, const QString& file, int frames = 1) {
    view.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QImage image;
    for (int i = 0; i < frames; ++i) {
        image = view.grabWindow();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (image.isNull() || !image.save(file)) return false;
    std::printf("%s: %dx%d\n", qPrintable(file), image.width(), image.height());
    return true;
}

}  // namespace vandrel::test
