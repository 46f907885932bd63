// The queue section's column of project cards (QueueResultCard), 10 px apart and 4 px inside
// at the top and bottom, built as they scroll into view (delegates reused, nothing cached
// outside the view); `header` is what the screen puts above the cards. No card takes the
// focus by itself. Escape closes the file list holding the focus, else the first open one,
// while no menu or popover of the column is open.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Sections

ListView {
    id: column

    property QueueViewPresenter presenter: null
    property bool compactLayout: false
    // Menus of the cards and their file rows open now.
    property int openMenus: 0

    objectName: "queueResults"
    model: presenter ? presenter.results : null
    spacing: 10
    bottomMargin: 4
    cacheBuffer: 0
    currentIndex: -1
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
    }

    // The job of the card that holds the focus, "" for none.
    function focusedJob() {
        for (let item = column.Window.activeFocusItem; item; item = item.parent) {
            if (item.objectName === "queueResultCard")
                return (item as QueueResultCard).jobID
        }
        return ""
    }

    function collapseForEscape() {
        if (!column.presenter)
            return false
        const target = column.presenter.escapeTarget(column.focusedJob())
        if (target === "")
            return false
        column.presenter.showFiles(target, false)
        return true
    }

    Shortcut {
        sequence: "Escape"
        enabled: column.visible && column.openMenus === 0 && column.presenter !== null
                 && column.presenter.hasExpandedCards
        onActivated: column.collapseForEscape()
    }

    delegate: QueueResultCard {
        width: column.width - column.leftMargin - column.rightMargin
        presenter: column.presenter
        compactLayout: column.compactLayout
        onMenuOpened: column.openMenus += 1
        onMenuClosed: column.openMenus = Math.max(0, column.openMenus - 1)
    }
}
