#pragma once
// The page an interface benchmark draws: QML text made into an item with its initial
// properties and shown in an offscreen window of the given size. A page that cannot be made
// ends the program with its errors.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vandrel::benchsupport {

struct ShownPage {
    std::unique_ptr<QObject> root;
    std::unique_ptr<QQuickWindow> window;
};

inline ShownPage showPage(QQmlEngine& engine, const char* qml, const QVariantMap& properties, QSize size) {
    QQmlComponent component(&engine);
    component.setData(qml, QUrl("qrc:/bench/Page.qml"));
    ShownPage page{std::unique_ptr<QObject>(component.createWithInitialProperties(properties)),
                   std::make_unique<QQuickWindow>()};
    if (!page.root) {
        for (const auto& e : component.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        std::exit(1);
    }
    page.window->resize(size);
    auto* item = qobject_cast<QQuickItem*>(page.root.get());
    item->setParentItem(page.window->contentItem());
    item->setSize(QSizeF(size));
    page.window->show();
    return page;
}

}  // namespace vandrel::benchsupport
