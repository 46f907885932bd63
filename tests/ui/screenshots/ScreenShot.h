#pragma once
// What the screenshot programs share: a message handler that counts warnings, and one screen
// drawn offscreen (software renderer) in a view of a given size and saved as a PNG.
#include <QCoreApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickView>
#include <QString>
#include <QVariantMap>

#include <cstdio>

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
    view.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage image = view.grabWindow();
    if (image.isNull() || !image.save(file)) return false;
    std::printf("%s: %dx%d\n", qPrintable(file), image.width(), image.height());
    return true;
}

}  // namespace vandrel::test
