// One loaded file of an expanded project card, 32 px high, 8 px inside: its inclusion
// checkbox (no visible label), its state symbol, its name (monospaced, elided in the middle,
// the whole path as its tooltip), a spinner while its inclusion changes, the download's bar
// for the current file, its size, its status and its menu (QueueFileMenu, made at its first
// opening: fileMenu()). Drawn at 0.58 when verified or left out. Lays out and binds: the
// presenter decided every value (QueueResultItems.h).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

Item {
    id: row

    required property string fileID
    required property string name
    required property string displayPath
    required property bool included
    required property bool checkable
    required property bool pending
    required property string symbol
    required property string tone
    required property bool dimmed
    required property bool showsProgress
    required property double progress
    required property string sizeText
    required property string statusText
    required property string statusTone
    required property string menu
    required property bool localActions
    readonly property bool menuOpen: menuLoader.item !== null && (menuLoader.item as QueueFileMenu).opened

    signal includeChanged(bool included)
    signal reveal()
    signal revealPartial()
    signal open()

    implicitHeight: 33
    opacity: dimmed ? 0.58 : 1

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.bottomMargin: 1
        spacing: 8

        CheckBox {
            id: check

            objectName: "includeBox"
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            padding: 0
            checked: row.included
            enabled: row.checkable
            Accessible.name: "Включить файл " + row.name
            indicator: VandrelCheckIndicator {
                control: check
                x: (check.width - width) / 2
                y: (check.height - height) / 2
            }
            onToggled: {
                const wanted = check.checked
                check.checked = Qt.binding(() => row.included)  // the model decides
                row.includeChanged(wanted)
            }
        }

        VandrelSymbol {
            objectName: "fileSymbol"
            Layout.preferredWidth: 16
            name: row.symbol
            color: VandrelTheme.color(row.tone)
            size: 12
        }

        Text {
            id: nameText

            objectName: "fileName"
            Layout.fillWidth: true
            text: row.name
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: VandrelTheme.body.pixelSize
            color: VandrelTheme.textPrimary
            elide: Text.ElideMiddle
            maximumLineCount: 1

            HoverHandler {
                id: nameHover
            }

            VandrelToolTip {
                text: row.displayPath
                shown: nameHover.hovered
            }
        }

        // The spinner is made only for the rows that show it: a scroll makes rows by the
        // dozen, nearly all without it.
        Loader {
            active: row.pending
            visible: active
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16

            sourceComponent: BusyIndicator {
                objectName: "fileSpinner"
                padding: 0
                running: true
            }
        }

        ProgressBar {
            objectName: "fileProgress"
            visible: row.showsProgress
            Layout.preferredWidth: 88
            from: 0
            to: 1
            value: row.progress
            Accessible.name: "Загрузка файла " + row.name
        }

        Text {
            objectName: "fileSize"
            Layout.preferredWidth: 126
            horizontalAlignment: Text.AlignRight
            text: row.sizeText
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Text {
            objectName: "fileStatus"
            Layout.preferredWidth: 154
            horizontalAlignment: Text.AlignRight
            text: row.statusText
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.color(row.statusTone)
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Button {
            id: menuButton

            objectName: "fileMenuButton"
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            padding: 0
            Accessible.name: "Действия для " + row.name
            Keys.onReturnPressed: menuButton.clicked()
            Keys.onEnterPressed: menuButton.clicked()
            onClicked: row.fileMenu().open()

            background: Rectangle {
                radius: 6
                color: menuButton.down ? VandrelTheme.controlPressed : "transparent"
                border.width: menuButton.visualFocus ? 1 : 0
                border.color: VandrelTheme.accent
            }

            contentItem: Item {
                VandrelSymbol {
                    anchors.centerIn: parent
                    name: "ellipsis"
                    size: 11
                    color: VandrelTheme.textSecondary
                }
            }
        }
    }

    // The row's actions menu (QueueFileMenu), made at the first call and kept for the row's
    // life (a scroll makes rows by the dozen, none with a menu up front); the menu button opens
    // it through here.
    function fileMenu() {
        if (!menuLoader.item)
            menuLoader.setSource("QueueFileMenu.qml", { row: row, button: menuButton })
        return menuLoader.item as QueueFileMenu
    }

    Loader {
        id: menuLoader

        objectName: "fileMenuLoader"
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: VandrelTheme.listFill(VandrelTheme.divider)
    }
}
