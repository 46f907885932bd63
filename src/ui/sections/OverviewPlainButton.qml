// A button of the overview's cards and panels that only navigates: its label in the caption
// font and the accent colour, no background, underlined while it holds the keyboard focus; a
// click, Space or Return on focus emits clicked().
import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Design

AbstractButton {
    id: control

    focusPolicy: Qt.StrongFocus
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight + 4
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font.family: PlatformFonts.caption.family
        font.pixelSize: PlatformFonts.caption.pixelSize
        font.underline: control.visualFocus
        color: VandrelTheme.accent
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
