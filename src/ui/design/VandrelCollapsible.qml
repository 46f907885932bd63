// A panel with a header that folds its content: optional symbol (icon, "" for none), title,
// optional subtitle ("" for none, two lines at most) and a chevron that points down while
// expanded. The caller owns `expanded`; a click anywhere in the header row emits
// toggleRequested(). The content (a Component) is created only while expanded and fades in
// over 0.15 s while the chevron turns.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design

VandrelPanel {
    id: root

    property string title
    property color titleColor: VandrelTheme.textPrimary
    property string subtitle
    property string icon
    property bool expanded: false
    property Component content

    property bool completed: false

    signal toggleRequested

    Component.onCompleted: completed = true

    padding: 16

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        AbstractButton {
            id: header

            objectName: "collapsibleHeader"
            Layout.fillWidth: true
            padding: 0
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: root.subtitle === "" ? root.title : root.title + ", " + root.subtitle
            Accessible.description: root.expanded ? "раскрыто" : "свёрнуто"
            onClicked: root.toggleRequested()

            contentItem: RowLayout {
                spacing: 12

                Item {
                    visible: root.icon !== ""
                    implicitWidth: 22
                    implicitHeight: 18

                    VandrelSymbol {
                        anchors.centerIn: parent
                        name: root.icon
                        size: 18
                        color: VandrelTheme.accent
                    }
                }

                // Its natural width (shrinking and wrapping when the row is short); the spacer
                // takes the rest.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    spacing: 2

                    Text {
                        objectName: "collapsibleTitle"
                        Layout.fillWidth: true
                        text: root.title
                        textFormat: Text.PlainText
                        font: VandrelTheme.sectionTitle
                        color: root.titleColor
                        wrapMode: Text.Wrap
                    }

                    Text {
                        Layout.fillWidth: true
                        visible: root.subtitle !== ""
                        text: root.subtitle
                        textFormat: Text.PlainText
                        font: VandrelTheme.callout
                        color: VandrelTheme.textSecondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }

                Item {
                    objectName: "headerSpacer"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 8
                    implicitHeight: 1
                }

                VandrelSymbol {
                    objectName: "chevron"
                    name: "chevron.right"
                    size: 12
                    color: VandrelTheme.textTertiary
                    rotation: root.expanded ? 90 : 0

                    Behavior on rotation {
                        NumberAnimation {
                            duration: 150
                            easing.type: Easing.InOutQuad
                        }
                    }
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
            id: body

            objectName: "collapsibleContent"
            Layout.fillWidth: true
            Layout.topMargin: 12
            visible: active
            active: root.expanded
            sourceComponent: root.content

            // Content that was there from the start shows at once; content the user unfolds
            // fades in.
            onLoaded: if (root.completed)
                fadeIn.restart()

            NumberAnimation {
                id: fadeIn

                target: body
                property: "opacity"
                from: 0
                to: 1
                duration: 150
                easing.type: Easing.InOutQuad
            }
        }
    }
}
