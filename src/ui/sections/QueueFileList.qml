// The files of an expanded project card in a bounded inner list on the canvas colour (8 px
// corners, the scroll bar always shown): one QueueFileRow per file the card's search keeps,
// then "Показать ещё" ("Загружаем…" and disabled while a page loads) while a further page
// exists and the search is empty. Its rows and button reach the card through ListView.view.
// Tab walks the rows in their order.
import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Design
import Vandrel.Sections

ListView {
    id: list

    property QueueResultCard card: null

    model: card ? card.files : null
    clip: true
    currentIndex: -1
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }

    Rectangle {
        parent: list
        z: -1
        anchors.fill: parent
        radius: 8
        color: VandrelTheme.canvas
    }

    // Tab walks the rows in their order (ListTabOrder); the list holding the focus scrolls to
    // it from the queue's column.
    ListTabOrder {
        id: tabOrder

        view: list
    }

    function placeInTabOrder(row: Item, index: int) {
        tabOrder.place(row, index)
    }

    delegate: QueueFileRow {
        id: fileRow

        required property int index
        readonly property QueueFileList fileList: ListView.view as QueueFileList
        readonly property QueueResultCard owner: (ListView.view as QueueFileList) ? (ListView.view as QueueFileList).card : null

        width: ListView.view ? ListView.view.width - 10 : 0
        Component.onCompleted: if (fileRow.fileList) fileRow.fileList.placeInTabOrder(fileRow, fileRow.index)
        onIncludeChanged: wanted => {
            if (fileRow.owner)
                fileRow.owner.presenter.setFileIncluded(fileRow.owner.jobID, fileRow.fileID, wanted)
        }
        onReveal: if (fileRow.owner) fileRow.owner.presenter.revealFile(fileRow.owner.jobID, fileRow.fileID)
        onOpen: if (fileRow.owner) fileRow.owner.presenter.openFile(fileRow.owner.jobID, fileRow.fileID)
        onRevealPartial: if (fileRow.owner) fileRow.owner.presenter.revealPartial(fileRow.owner.jobID, fileRow.fileID)
        onMenuOpenChanged: {
            if (fileRow.owner)
                fileRow.menuOpen ? fileRow.owner.menuOpened() : fileRow.owner.menuClosed()
        }
    }

    footer: Item {
        id: more

        readonly property QueueResultCard owner: (ListView.view as QueueFileList) ? (ListView.view as QueueFileList).card : null
        readonly property bool offered: owner !== null && owner.moreOffered

        width: ListView.view ? ListView.view.width - 10 : 0
        height: offered ? moreButton.implicitHeight + 20 : 0
        visible: offered

        VandrelSecondaryButton {
            id: moreButton

            objectName: "loadMoreButton"
            anchors.fill: parent
            anchors.margins: 10
            text: more.owner && more.owner.loading ? "Загружаем…" : "Показать ещё"
            enabled: more.owner !== null && !more.owner.loading
            onClicked: more.owner.presenter.loadMoreFiles(more.owner.jobID)
        }
    }
}
