// A one-line chip: optional symbol ("" for none) and title in `color` on a faint fill with the
// border colour, or white on the full colour when emphasized; 22 px high, radius 6.
import QtQuick
import Vandrel.Design

Item {
    id: root

    property string title
    property string systemImage
    property color color: VandrelTheme.accent
    property bool emphasized: false
    readonly property color foreground: emphasized ? "white" : root.color

    implicitWidth: content.implicitWidth + 16
    implicitHeight: 22
    Accessible.role: Accessible.StaticText
    Accessible.name: title

    Rectangle {
        objectName: "chipFill"
        anchors.fill: parent
        radius: 6
        color: root.emphasized ? root.color : Qt.rgba(root.color.r, root.color.g, root.color.b, 0.11)
        border.width: 1
        border.color: root.emphasized ? Qt.rgba(root.color.r, root.color.g, root.color.b, 0.75) : VandrelTheme.border
    }

    Row {
        id: content

        anchors.centerIn: parent
        spacing: 4

        VandrelSymbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.systemImage !== ""
            name: root.systemImage
            size: 10
            color: root.foreground
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            font: VandrelTheme.captionEmphasized
            color: root.foreground
            maximumLineCount: 1
        }
    }
}
