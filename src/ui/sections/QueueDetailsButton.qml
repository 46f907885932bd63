// The button that opens a card's detail panel: the symbol "info.circle" and the label in the
// accent colour, no background; a click, Space or Return on focus emits clicked().
import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Design

AbstractButton {
    id: control

    property string accessibleHint

    focusPolicy: Qt.StrongFocus
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight + 4
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: accessibleHint
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Row {
        spacing: 5

        VandrelSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "info.circle"
            size: 14
            color: VandrelTheme.accent
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font.family: PlatformFonts.callout.family
            font.pixelSize: PlatformFonts.callout.pixelSize
            color: VandrelTheme.accent
            font.underline: control.visualFocus
        }
    }
}
