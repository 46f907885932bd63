/*
 * Finds the folder panel's popup with one walk over the window's item tree, then walks that
 * popup's subtree again before each frame, because the panel makes new text items as folders are
 * opened.
 */
#include "app/window/FolderPanelPlainText.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace vandrel {

void FolderPanelPlainText::watch(QQuickWindow& window) {
    QList<QQuickItem*> items{window.contentItem()};
    while (!items.isEmpty() && !panel_) {
        QQuickItem* item = items.takeLast();
        // The popup item of Qt's panel: its owner is the panel's implementation.
        if (item->inherits("QQuickPopupItem") && item->parent() && item->parent()->inherits("QQuickFolderDialogImpl"))
            panel_ = item;
        items.append(item->childItems());
    }
    if (!panel_) return;
    makePlain();
    // afterAnimating comes on the GUI thread before the scene graph synchronises, so a format
    // changed here already shows in that frame.
    connect(&window, &QQuickWindow::afterAnimating, this, &FolderPanelPlainText::makePlain);
}

void FolderPanelPlainText::makePlain() {
    if (!panel_) return;
    QList<QQuickItem*> items{panel_.data()};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeLast();
        if (item->inherits("QQuickText") && item->property("textFormat").toInt() != Qt::PlainText)
            item->setProperty("textFormat", int(Qt::PlainText));
        items.append(item->childItems());
    }
}

}  // namespace vandrel
