// A flat disclosure: a header row (a chevron that points down while expanded, then the title)
// over its content, with no panel behind. It owns its expansion and starts collapsed, so a
// disclosure made anew is collapsed; the content (a Component) is created only while
// expanded.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design

Column {
    id: root

    property string title
    property bool expanded: false
    property Component content

    spacing: 4

    AbstractButton {
        id: header

        objectName: "collapsibleHeader"
        width: parent.width
        padding: 2
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: root.title
        Accessible.description: root.expanded ? "раскрыто" : "свёрнуто"
        onClicked: root.expanded = !root.expanded

        contentItem: RowLayout {
            spacing: 8

            VandrelSymbol {
                objectName: "chevron"
                name: "chevron.right"
                size: 10
                color: VandrelTheme.textSecondary
                rotation: root.expanded ? 90 : 0
            }

            Text {
                objectName: "collapsibleTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font: VandrelTheme.body
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
            }
        }

        background: Rectangle {
            color: "transparent"
            radius: 4
            border.width: header.visualFocus ? 2 : 0
            border.color: VandrelTheme.accent
        }
    }

    Loader {
        objectName: "collapsibleContent"
        width: parent.width
        visible: active
        active: root.expanded
        sourceComponent: root.content
    }
}
