// The queue section's scrolling column: the screen's cards above (the project in transfer
// and the filter's summary card, 14 px apart, 20 px from the top) and the project cards
// (QueueResultCard), 10 px apart and 4 px inside at the bottom, built as they scroll into
// view (delegates reused, nothing cached outside the view). No card takes the focus by
// itself. Escape closes the file list holding the focus, else the first open one,
// while no menu or popover of the column is open.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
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

    // The header and the cards are made in the list's own context: they reach it through
    // ListView.view.
    header: ColumnLayout {
        id: cards

        readonly property AdaptiveQueueResults view: ListView.view as AdaptiveQueueResults
        readonly property QueueViewPresenter presenter: view ? view.presenter : null

        width: view ? view.width - view.leftMargin - view.rightMargin : 0
        spacing: 14

        Item {
            Layout.preferredHeight: 6
        }

        ActiveTransferCard {
            objectName: "activeTransferCard"
            visible: cards.presenter !== null && cards.presenter.hasActiveTransfer
            Layout.fillWidth: true
            card: cards.presenter ? cards.presenter.activeTransfer : ({})
            compactLayout: cards.view !== null && cards.view.compactLayout
        }

        QueueAggregateCard {
            objectName: "queueAggregateCard"
            visible: cards.presenter !== null && cards.presenter.summaryKind === "aggregate"
            card: visible ? cards.presenter.summaryCard : ({})
        }

        CapacityForecastCard {
            objectName: "capacityForecastCard"
            visible: cards.presenter !== null && cards.presenter.summaryKind === "capacity"
            card: visible ? cards.presenter.summaryCard : ({})
        }

        Item {
            Layout.preferredHeight: 0
        }
    }

    delegate: QueueResultCard {
        id: resultCard

        readonly property AdaptiveQueueResults view: ListView.view as AdaptiveQueueResults

        width: view ? view.width - view.leftMargin - view.rightMargin : 0
        presenter: view ? view.presenter : null
        compactLayout: view !== null && view.compactLayout
        onMenuOpened: resultCard.view.openMenus += 1
        onMenuClosed: resultCard.view.openMenus = Math.max(0, resultCard.view.openMenus - 1)
    }
}
