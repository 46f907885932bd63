#pragma once
// The common steps of the offscreen screenshot programs: a view loaded with its initial
// properties on the canvas colour, and a view drawn, grabbed and saved as a PNG.
#include <QCoreApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickView>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>

namespace vandrel::test {

// Loads `source` into `view` (resized with the root object) at `size`, with the modules from
// the binary's resources; false when it did not load.
inline bool loadShotView(QQuickView& view, const QUrl& source, const QVariantMap& properties, QSize size) {
    view.engine()->addImportPath("qrc:/");
    view.setInitialProperties(properties);
    view.setColor(QColor(27, 27, 30));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    view.setSource(source);
    if (view.status() != QQuickView::Ready) return false;
    view.show();
    return true;
}

// Lets the view lay out and draw, then saves its pixels as `file` and prints its size.
inline bool saveShot(QQuickView& view, const QString& file) {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage image = view.grabWindow();
    if (image.isNull() || !image.save(file)) return false;
    std::printf("%s: %dx%d\n", qPrintable(file), image.width(), image.height());
    return true;
}

}  // namespace vandrel::test
