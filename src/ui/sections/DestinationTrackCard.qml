// One track's card on the destinations screen: the track's title and symbol with the state
// chip, a divider, the folder (at most two lines, cut in the middle, selectable, whole on
// hover), the volume and the file system, the queue rows while the track has an overview
// (free, reserved, queue, with digits of one width, and the current project when there is
// one), the switched-off notice (photo only) and the button that opens the folder dialog.
// Everything shown comes from the presenter's card (`card`); one accessible element named by
// the title and the state.
import QtQuick
import Vandrel.Design
import Vandrel.Sections

DestinationsGroupBox {
    id: root

    required property DestinationsViewPresenter presenter
    required property var card

    objectName: "trackCard_" + card.track
    Accessible.name: card.accessibleName

    Item {
        width: parent.width
        implicitHeight: Math.max(titleRow.height, chip.height)

        Row {
            id: titleRow

            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - chip.width - 8)
            spacing: 8

            VandrelSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: root.card.symbol
                size: 16
                color: VandrelTheme.textPrimary
            }

            Text {
                objectName: "cardTitle"
                width: Math.min(implicitWidth, titleRow.width - 24)
                text: root.card.title
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
            }
        }

        VandrelStatusChip {
            id: chip

            objectName: "stateChip"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            title: root.card.stateText
            color: VandrelTheme.color(root.card.stateColor)
        }
    }

    Rectangle {
        width: parent.width
        height: 1
        color: VandrelTheme.divider
    }

    TrackCardRow {
        label: "Папка"

        ElidedPathLines {
            objectName: "folderPath"
            width: parent.width
            path: root.card.folder
        }
    }

    TrackCardRow {
        label: "Volume"
        value: root.card.volume
        monospaced: true
        valueName: "volumeValue"
    }

    TrackCardRow {
        label: "Файловая система"
        value: root.card.filesystem
        valueName: "filesystemValue"
    }

    TrackCardRow {
        visible: root.card.queueRowsShown
        label: "Свободно"
        value: root.card.freeText
        valueName: "freeValue"
        tabularFigures: true
    }

    TrackCardRow {
        visible: root.card.queueRowsShown
        label: "Зарезервировано Queue"
        value: root.card.reservedText
        valueName: "reservedValue"
        tabularFigures: true
    }

    TrackCardRow {
        visible: root.card.queueRowsShown
        label: "Очередь"
        value: root.card.queueText
        valueName: "queueValue"
        tabularFigures: true
    }

    TrackCardRow {
        visible: root.card.queueRowsShown && root.card.currentShown
        label: "Сейчас"
        value: root.card.currentProject
        valueName: "currentValue"
        maximumLines: 2
    }

    NoticeLabel {
        objectName: "trackOffNotice"
        width: parent.width
        visible: root.card.noticeShown
        symbol: "pause.circle"
        text: root.card.notice
        font: VandrelTheme.caption
    }

    VandrelSecondaryButton {
        objectName: "chooseFolder_" + root.card.track
        text: root.card.buttonTitle
        Accessible.name: root.card.title + ": " + text
        onClicked: root.presenter.chooseFolder(root.card.track)
    }
}
