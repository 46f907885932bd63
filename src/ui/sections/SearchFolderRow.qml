// One folder found by the reservation tree's search: the check box (checked like the tree's
// row of the same folder), the name and below it the path (monospaced, secondary), each on one
// line, elided, and "Показать". Lays out and binds only.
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
    required property bool checked

    signal checkToggled()
    signal show()

    implicitHeight: Math.max(28, content.implicitHeight)
    implicitWidth: content.implicitWidth

    HoverHandler {
        id: hover
    }

    VandrelToolTip {
        objectName: "resultToolTip"
        text: row.pathDisplay
        shown: hover.hovered
    }

    RowLayout {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        AbstractButton {
            id: check

            objectName: "resultCheckButton"
            Layout.preferredWidth: 18
            Layout.preferredHeight: 20
            padding: 0
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.CheckBox
            Accessible.checkable: true
            Accessible.checked: row.checked
            Accessible.name: row.name
            Keys.onReturnPressed: check.clicked()
            Keys.onEnterPressed: check.clicked()
            contentItem: Item {
                VandrelSymbol {
                    objectName: "resultCheckSymbol"
                    anchors.centerIn: parent
                    name: row.checked ? "checkmark.square.fill" : "square"
                    color: VandrelTheme.textPrimary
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

        // A plain column: cheaper to lay out than a layout; as wide as the row leaves it, its
        // preferred width the longer text's.
        Column {
            Layout.fillWidth: true
            Layout.preferredWidth: Math.max(nameText.implicitWidth, pathText.implicitWidth)
            spacing: 1

            Text {
                id: nameText

                objectName: "resultName"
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

                objectName: "resultPath"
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

        VandrelSecondaryButton {
            objectName: "showResultButton"
            text: "Показать"
            Accessible.name: "Показать " + row.name
            onClicked: row.show()
        }
    }
}
