// The disks screen's status chip: the text in captionEmphasized and `color`, 7 px at the sides
// and 2 px above and below, on a capsule of the same colour at 12 %.
import QtQuick
import Vandrel.Design

Rectangle {
    id: chip

    property string text
    property color tint: VandrelTheme.textSecondary

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label

        anchors.centerIn: parent
        text: chip.text
        textFormat: Text.PlainText
        font: VandrelTheme.captionEmphasized
        color: chip.tint
        maximumLineCount: 1
    }
}
