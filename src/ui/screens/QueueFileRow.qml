// One loaded file of an expanded project: its symbol, name (elided in the middle), size and
// status word (200 wide, trailing). The context menu (right click, the Menu key or Shift+F10)
// asks the screen to offer "Показать в файловом менеджере", which it does only for a
// revealable file.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

FocusScope {
    id: row

    required property string name
    required property string sizeText
    required property string statusText
    required property string statusColor
    required property string symbol
    required property string symbolColor
    required property bool revealable

    signal contextMenuRequested(Item anchor, real x, real y)

    implicitHeight: 22
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: name + ", " + statusText

    Keys.onMenuPressed: row.contextMenuRequested(row, 0, row.height)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            row.contextMenuRequested(row, 0, row.height)
            event.accepted = true
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => row.contextMenuRequested(row, eventPoint.position.x, eventPoint.position.y)
    }

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "transparent"
        border.width: row.activeFocus ? 1 : 0
        border.color: VandrelTheme.accent
    }

    RowLayout {
        anchors.fill: parent
        spacing: 12

        VandrelSymbol {
            objectName: "fileSymbol"
            name: row.symbol
            color: VandrelTheme.color(row.symbolColor)
            size: 11
        }

        Text {
            objectName: "fileName"
            Layout.fillWidth: true
            text: row.name
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textPrimary
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }

        Text {
            objectName: "fileSize"
            text: row.sizeText
            textFormat: Text.PlainText
            font: VandrelTheme.caption  // the system font's digits are tabular
            color: VandrelTheme.textSecondary
        }

        Text {
            objectName: "fileStatus"
            Layout.preferredWidth: 200
            Layout.maximumWidth: 200
            horizontalAlignment: Text.AlignRight
            text: row.statusText
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.color(row.statusColor)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
