#pragma once
// FolderPanelPlainText: keeps every text of Qt's own folder panel (QtQuick.Dialogs, drawn in
// a window of ours) plain. The panel shows folder and disk names through Qt Quick texts of
// the automatic format, which draw a name that looks like markup (a disk labelled
// "<h1>Gamma<hr>") as markup; names from outside are shown as typed.
//
// Contract:
// - watch(window) finds the popup of Qt's folder panel open in `window` (none: nothing is
//   watched, as with a desktop's own panel) and, before each frame of that window is drawn,
//   sets every text under it that is not plain to plain: the entries and path buttons the
//   panel makes as it lists a folder are plain in the first frame that shows them.
// - The watch ends with this object or when the panel or the window goes away.
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

namespace vandrel {

class FolderPanelPlainText final : public QObject {
public:
    void watch(QQuickWindow& window);

private:
    void makePlain();

    QPointer<QQuickItem> panel_;
};

}  // namespace vandrel
