// The queue section's scrolling column: the screen's state lines and cards above (the
// project in transfer, else the last transfer message or the idle line; the pause line; the
// summary card of the filter), `contentSpacing` apart, then the project cards
// (QueueResultCard), 10 px apart and 4 px inside at the bottom, built as they scroll into
// view (delegates reused, nothing cached outside the view); with an empty queue the stored
// preview (QueuePreviewPanel, made only then) or the empty state below the lines. No card
// takes the focus by itself; Tab walks the cards and their file rows in order, each scrolled
// into view as it takes the keyboard focus. Escape closes the file list holding the focus,
// else the first open one, while no menu or popover of the column is open.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

ListView {
    id: column

    property QueueViewPresenter presenter: null
    property bool compactLayout: false
    property int contentSpacing: 16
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

        readonly property var transfer: presenter ? presenter.transferBanner : ({})
        readonly property var pause: presenter ? presenter.pauseBanner : ({})

        width: view ? view.width - view.leftMargin - view.rightMargin : 0
        spacing: view ? view.contentSpacing : 16

        ActiveTransferCard {
            objectName: "activeTransferCard"
            visible: cards.presenter !== null && cards.presenter.hasActiveTransfer
            Layout.fillWidth: true
            card: cards.presenter ? cards.presenter.activeTransfer : ({})
            compactLayout: cards.view !== null && cards.view.compactLayout
        }

        // The idle line and the button it names, which starts or continues the selected
        // track's queue.
        RowLayout {
            Layout.fillWidth: true
            visible: cards.transfer.kind !== undefined && cards.transfer.kind !== "activeCard"
            spacing: 12

            QueueStatusBanner {
                objectName: "transferBanner"
                Layout.alignment: Qt.AlignVCenter
                text: cards.transfer.text || ""
                symbol: cards.transfer.symbol || ""
                tone: cards.transfer.kind === "message" ? "success" : "textSecondary"
                fillTone: cards.transfer.kind === "message" ? "success" : ""
            }

            VandrelPrimaryButton {
                objectName: "bannerActionButton"
                Layout.alignment: Qt.AlignVCenter
                visible: (cards.transfer.actionTitle || "") !== ""
                text: cards.transfer.actionTitle || ""
                enabled: cards.transfer.actionEnabled === true
                onClicked: cards.presenter.runBannerAction()
            }
        }

        QueueStatusBanner {
            objectName: "pauseBanner"
            visible: cards.pause.text !== undefined
            text: cards.pause.text || ""
            symbol: cards.pause.symbol || ""
            fillTone: "warning"
            fillOpacity: 0.14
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

    // Tab walks the cards in their order, and the card, file row or button the keyboard
    // focuses (a card or a file list may be made ahead of the view) scrolls into view.
    ListTabOrder {
        id: tabOrder

        view: column
    }

    function revealFocus() {
        tabOrder.reveal(column.Window.activeFocusItem)
    }

    function placeInTabOrder(card: Item, index: int) {
        tabOrder.place(card, index)
    }

    // The focus is revealed once the change that moved it has settled.
    Timer {
        id: revealLater

        interval: 0
        onTriggered: column.revealFocus()
    }

    Connections {
        target: column.Window.window

        function onActiveFocusItemChanged() {
            revealLater.restart()
        }
    }

    delegate: QueueResultCard {
        id: resultCard

        required property int index
        readonly property AdaptiveQueueResults view: ListView.view as AdaptiveQueueResults

        width: view ? view.width - view.leftMargin - view.rightMargin : 0
        Component.onCompleted: if (resultCard.view) resultCard.view.placeInTabOrder(resultCard, resultCard.index)
        ListView.onReused: if (resultCard.view) resultCard.view.placeInTabOrder(resultCard, resultCard.index)
        presenter: view ? view.presenter : null
        compactLayout: view !== null && view.compactLayout
        onMenuOpened: resultCard.view.openMenus += 1
        onMenuClosed: resultCard.view.openMenus = Math.max(0, resultCard.view.openMenus - 1)
    }

    // The stored preview or the empty state, while the queue is empty.
    footer: ColumnLayout {
        id: below

        readonly property AdaptiveQueueResults view: ListView.view as AdaptiveQueueResults
        readonly property QueueViewPresenter presenter: view ? view.presenter : null
        readonly property string body: presenter ? presenter.body : "results"

        width: view ? view.width - view.leftMargin - view.rightMargin : 0
        spacing: 0

        Loader {
            objectName: "previewLoader"
            Layout.fillWidth: true
            active: below.body === "preview"
            visible: active
            // Made from a component in this footer's context (`below` resolves); the linter does not
            // follow ids into a component assigned to a property.
            // qmllint disable unqualified
            sourceComponent: QueuePreviewPanel {
                presenter: below.presenter
            }
            // qmllint enable unqualified
        }

        VandrelEmptyState {
            objectName: "queueEmptyState"
            visible: below.body === "emptyState"
            title: "Queue preview ещё не подготовлен"
            systemImage: "list.bullet.clipboard"
            description: below.presenter ? below.presenter.emptyDescription : ""
        }
    }
}
