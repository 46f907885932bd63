// One folder of the reservation folder tree: indented by its depth, at least 30 px high (28
// when `compactLayout`), 6 px between its items: the expand chevron (14 px wide), the check
// box ("checkmark.square.fill" in the accent colour while checked, else "square" in the
// secondary colour, 15 px), a blue folder, then the name and below it the path (monospaced,
// secondary), each on one line, elided. The whole row is hovered as one and its tooltip is
// the path as plain text. Lays out and binds: FolderTreeItems.h decided every value.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

Item {
    id: row

    required property string folderID
    required property string name
    required property string pathDisplay
    required property int indent
    required property bool expanded
    required property bool checked
    required property string chevronLabel
    property bool compactLayout: false

    signal expandToggled()
    signal checkToggled()

    implicitHeight: Math.max(compactLayout ? 28 : 30, content.implicitHeight)
    implicitWidth: content.implicitWidth + indent

    HoverHandler {
        id: hover
    }

    VandrelToolTip {
        objectName: "rowToolTip"
        text: row.pathDisplay
        shown: hover.hovered
    }

    RowLayout {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: row.indent
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        AbstractButton {
            id: chevron

            objectName: "chevronButton"
            Layout.preferredWidth: 14
            Layout.preferredHeight: 20
            padding: 0
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: row.chevronLabel
            Keys.onReturnPressed: chevron.clicked()
            Keys.onEnterPressed: chevron.clicked()
            contentItem: Item {
                VandrelSymbol {
                    anchors.centerIn: parent
                    name: row.expanded ? "chevron.down" : "chevron.right"
                    color: chevron.visualFocus ? VandrelTheme.accent : VandrelTheme.textSecondary
                    size: 11
                }
            }
            onClicked: row.expandToggled()
        }

        AbstractButton {
            id: check

            objectName: "checkButton"
            Layout.preferredWidth: 18
            Layout.preferredHeight: 20
            padding: 0
            focusPolicy: Qt.StrongFocus
            checkable: false
            Accessible.role: Accessible.CheckBox
            Accessible.checkable: true
            Accessible.checked: row.checked
            Accessible.name: row.name
            Keys.onReturnPressed: check.clicked()
            Keys.onEnterPressed: check.clicked()
            contentItem: Item {
                VandrelSymbol {
                    objectName: "checkSymbol"
                    anchors.centerIn: parent
                    name: row.checked ? "checkmark.square.fill" : "square"
                    color: row.checked ? VandrelTheme.accent : VandrelTheme.textSecondary
                    size: 15
                }
            }
            background: Rectangle {
                visible: check.visualFocus
                radius: 4
                color: "transparent"
                border.width: 1
                border.color: VandrelTheme.accent
            }
            onClicked: row.checkToggled()
        }

        VandrelSymbol {
            name: "folder.fill"
            color: VandrelTheme.accent
            size: 15
        }

        // A plain column: cheaper to lay out than a layout; as wide as the row leaves it, its
        // preferred width the longer text's.
        Column {
            Layout.fillWidth: true
            Layout.preferredWidth: Math.max(nameText.implicitWidth, pathText.implicitWidth)
            spacing: 0

            Text {
                id: nameText

                objectName: "folderName"
                width: parent.width
                text: row.name
                textFormat: Text.PlainText
                font: VandrelTheme.body
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                id: pathText

                objectName: "folderPath"
                width: parent.width
                text: row.pathDisplay
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: VandrelTheme.micro.pixelSize
                color: VandrelTheme.textSecondary
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }
    }
}
