// A screen's bar: the screen header on the canvas, 20 px at the sides and 44 px high (16 and
// 40 when compactLayout), a 1 px divider along the bottom; one accessible element.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Rectangle {
    id: root

    property bool compactLayout: false
    property string title
    property string subtitle
    default property alias trailing: header.trailing

    implicitWidth: header.implicitWidth + 2 * (compactLayout ? 16 : 20)
    implicitHeight: compactLayout ? 40 : 44
    Layout.fillWidth: true
    Layout.maximumHeight: implicitHeight
    color: VandrelTheme.canvas
    Accessible.role: Accessible.Pane
    Accessible.name: title

    VandrelScreenHeader {
        id: header

        anchors.fill: parent
        anchors.leftMargin: root.compactLayout ? 16 : 20
        anchors.rightMargin: root.compactLayout ? 16 : 20
        compactLayout: root.compactLayout
        title: root.title
        subtitle: root.subtitle
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: VandrelTheme.divider
    }
}
