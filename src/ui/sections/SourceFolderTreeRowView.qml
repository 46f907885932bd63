// One folder of the source folder tree: indented by its depth, at least 30 px high (28 when
// `compactLayout`), 7 px between its items: the expand chevron (14 px wide, shown for every
// folder), the include checkbox (the state's symbol in the state's colour, 15 px; disabled
// while locked), a blue folder, then the name on one line with the state chip beside it and
// the path below (monospaced, secondary), both elided. The whole row is hovered as one and its
// tooltip is "path • state". Lays out and binds: FolderTreeItems.h decided every value.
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
    required property string stateText
    required property string symbol
    required property string tone
    required property string hint
    required property bool locked
    required property bool expanded
    required property string toolTip
    required property string chevronLabel
    required property string checkLabel
    property bool compactLayout: false
    readonly property color toneColor: VandrelTheme.color(tone)

    signal expandToggled()
    signal includeToggled()

    implicitHeight: Math.max(compactLayout ? 28 : 30, content.implicitHeight)
    implicitWidth: content.implicitWidth + indent

    // The list's background colour, opaque (its tint over the card): unseen, but the software
    // renderer then treats each row as one covered band while the list scrolls instead of
    // adding up every text's and symbol's rectangle. Clear of the list's rounded corners.
    Rectangle {
        x: 8
        width: parent.width - 8
        height: parent.height
        color: Qt.tint(VandrelTheme.panelBackground,
                       Qt.rgba(VandrelTheme.canvas.r, VandrelTheme.canvas.g, VandrelTheme.canvas.b, 0.3))
    }

    HoverHandler {
        id: hover
    }

    VandrelToolTip {
        objectName: "rowToolTip"
        text: row.toolTip
        shown: hover.hovered
    }

    RowLayout {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: row.indent
        anchors.verticalCenter: parent.verticalCenter
        spacing: 7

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

            objectName: "includeButton"
            Layout.preferredWidth: 18
            Layout.preferredHeight: 20
            padding: 0
            enabled: !row.locked
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: row.checkLabel
            Accessible.description: row.hint
            Keys.onReturnPressed: check.clicked()
            Keys.onEnterPressed: check.clicked()
            contentItem: Item {
                VandrelSymbol {
                    objectName: "includeSymbol"
                    anchors.centerIn: parent
                    name: row.symbol
                    color: row.toneColor
                    opacity: check.enabled ? 1 : 0.5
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
            onClicked: row.includeToggled()
        }

        VandrelSymbol {
            name: "folder.fill"
            color: VandrelTheme.accent
            size: 15
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1

            RowLayout {
                Layout.fillWidth: true
                spacing: 6

                Text {
                    id: nameText

                    objectName: "folderName"
                    Layout.fillWidth: true
                    // Rounded up: a layout that rounds the width down would elide a name
                    // that fits.
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: row.name
                    textFormat: Text.PlainText
                    font: VandrelTheme.body
                    color: VandrelTheme.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                Rectangle {
                    objectName: "stateChip"
                    Layout.preferredWidth: chipText.implicitWidth + 10
                    Layout.preferredHeight: chipText.implicitHeight + 2
                    radius: height / 2
                    color: Qt.rgba(row.toneColor.r, row.toneColor.g, row.toneColor.b, 0.12)

                    Text {
                        id: chipText

                        objectName: "stateText"
                        anchors.centerIn: parent
                        text: row.stateText
                        textFormat: Text.PlainText
                        font: VandrelTheme.micro
                        color: row.toneColor
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                }
            }

            Text {
                objectName: "folderPath"
                Layout.fillWidth: true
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
