// A flat disclosure inside a card: a header row (a chevron that points down while expanded,
// then the title) with no panel of its own, and below it the content, a Component created only
// while expanded. The caller owns `expanded`; a click on the header, or Return, Enter or
// Space while it holds the focus, emits toggleRequested().
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design

ColumnLayout {
    id: root

    property string title
    property bool expanded: false
    property Component content

    signal toggleRequested

    Layout.fillWidth: true
    spacing: 8

    AbstractButton {
        id: header

        objectName: "flatCollapsibleHeader"
        Layout.fillWidth: true
        padding: 2
        Accessible.role: Accessible.Button
        Accessible.name: root.title
        Accessible.description: root.expanded ? "раскрыто" : "свёрнуто"
        Keys.onReturnPressed: root.toggleRequested()
        Keys.onEnterPressed: root.toggleRequested()
        onClicked: root.toggleRequested()

        contentItem: RowLayout {
            spacing: 6

            VandrelSymbol {
                objectName: "chevron"
                name: "chevron.right"
                size: 10
                color: VandrelTheme.textSecondary
                rotation: root.expanded ? 90 : 0
            }

            Text {
                objectName: "flatCollapsibleTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font: VandrelTheme.bodyEmphasized
                color: VandrelTheme.textPrimary
                wrapMode: Text.Wrap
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
        objectName: "flatCollapsibleContent"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        visible: active
        active: root.expanded
        sourceComponent: root.content
    }
}
