// One item of the queue list, drawn as its slice of its project's panel (the first item opens
// the panel, the last closes it and leaves the 8 px gap to the next project): the project's
// header (chevron, status dot, name, detail line with the disks, progress bar, status word and
// the actions button) or, while the project is expanded, its last error, the busy line, the
// page-load error, a file (QueueFileRow) or the load-more button. Every item is a drop target
// for a dragged project (its payload: the job id as plain text); the header is the drag
// source. What is shown comes decided from QueueScreenPresenter's items.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Item {
    id: row

    required property string kind
    required property string jobID
    required property string projectName
    required property bool opensPanel
    required property bool closesPanel
    required property string title
    required property string detail
    required property var locations
    required property string dotColor
    required property real progress
    required property string status
    required property string statusColor
    required property bool expanded
    required property var menu
    required property string fileID
    required property string symbol
    required property string symbolColor
    required property bool revealable

    readonly property bool isHeader: kind === "header"
    readonly property int topPad: opensPanel ? 12 : (kind === "loadMore" ? 8 : 4)
    readonly property int bottomPad: (closesPanel ? 12 : 0) + (isHeader && expanded && !closesPanel ? 4 : 0)
    readonly property int indent: kind === "file" || kind === "loadMore" ? 26 : 0

    signal toggleRequested(string jobID)
    signal loadMoreRequested(string jobID)
    // A payload dropped onto this item's project.
    signal jobDropped(string text, string jobID)
    signal menuRequested(Item anchor, string jobID, var items)
    signal fileMenuRequested(Item anchor, real x, real y, string jobID, string fileID, bool revealable)

    implicitHeight: topPad + content.implicitHeight + bottomPad + (closesPanel ? 8 : 0)

    // The panel's slice: a rounded panel taller than the slice, cut at the edges the slice
    // shares with its neighbours.
    Item {
        id: slice

        width: parent.width
        height: parent.height - (row.closesPanel ? 8 : 0)
        clip: true

        Rectangle {
            y: row.opensPanel ? 0 : -20
            width: parent.width
            height: parent.height + (row.opensPanel ? 0 : 20) + (row.closesPanel ? 0 : 20)
            radius: 10
            color: VandrelTheme.panelBackground
            border.width: dropArea.containsDrag ? 2 : 1
            border.color: dropArea.containsDrag ? VandrelTheme.accent : VandrelTheme.border
        }
    }

    DropArea {
        id: dropArea

        anchors.fill: slice
        keys: ["text/plain"]
        onDropped: drop => {
            if (!drop.hasText) {
                drop.accepted = false
                return
            }
            drop.acceptProposedAction()
            row.jobDropped(drop.text, row.jobID)
        }
    }

    Item {
        id: content

        x: 12 + row.indent
        y: row.topPad
        width: row.width - 24 - row.indent
        implicitHeight: row.isHeader ? headerItem.implicitHeight
                      : row.kind === "file" ? fileRow.implicitHeight
                      : row.kind === "loading" ? busy.implicitHeight
                      : row.kind === "loadMore" ? loadMoreButton.implicitHeight
                      : errorText.implicitHeight

        Item {
            id: headerItem

            visible: row.isHeader
            width: parent.width
            objectName: "queueHeader"
            implicitHeight: 36
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: row.projectName
            Accessible.description: row.status
            Accessible.onPressAction: row.toggleRequested(row.jobID)
            Drag.dragType: Drag.Automatic
            Drag.supportedActions: Qt.MoveAction
            Drag.mimeData: { "text/plain": row.jobID }
            Keys.onSpacePressed: row.toggleRequested(row.jobID)
            Keys.onReturnPressed: row.toggleRequested(row.jobID)
            Keys.onMenuPressed: row.menuRequested(menuButton, row.jobID, row.menu)

            TapHandler {
                objectName: "headerTap"
                onTapped: row.toggleRequested(row.jobID)
            }

            DragHandler {
                id: dragHandler

                target: null
                onActiveChanged: if (active) headerItem.Drag.active = true
            }

            Rectangle {
                anchors.fill: parent
                anchors.margins: -4
                radius: 6
                color: "transparent"
                border.width: headerItem.activeFocus ? 2 : 0
                border.color: VandrelTheme.accent
            }

            RowLayout {
                anchors.fill: parent
                spacing: 12

                Item {
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12

                    VandrelSymbol {
                        objectName: "chevron"
                        anchors.centerIn: parent
                        name: "chevron.right"
                        size: 11
                        color: VandrelTheme.textTertiary
                        rotation: row.expanded ? 90 : 0
                    }
                }

                VandrelStatusDot {
                    objectName: "statusDot"
                    color: VandrelTheme.color(row.dotColor)
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Text {
                        objectName: "projectName"
                        Layout.fillWidth: true
                        text: row.title
                        textFormat: Text.PlainText
                        font: VandrelTheme.bodyEmphasized
                        color: VandrelTheme.textPrimary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }

                    Item {
                        Layout.fillWidth: true
                        implicitHeight: detailLine.implicitHeight
                        clip: true

                        Row {
                            id: detailLine

                            spacing: 6

                            Text {
                                objectName: "detailText"
                                text: row.detail
                                textFormat: Text.PlainText
                                font: VandrelTheme.caption
                                color: VandrelTheme.textSecondary
                            }

                            Repeater {
                                model: row.locations

                                Text {
                                    required property var modelData

                                    objectName: "locationText"
                                    text: modelData.text
                                    textFormat: Text.PlainText
                                    font: VandrelTheme.caption
                                    color: VandrelTheme.color(modelData.color)
                                }
                            }
                        }
                    }
                }

                ProgressBar {
                    objectName: "progressBar"
                    visible: row.progress >= 0
                    Layout.preferredWidth: 90
                    from: 0
                    to: 1
                    value: Math.max(0, row.progress)
                    palette.dark: VandrelTheme.accent
                    palette.midlight: VandrelTheme.control
                }

                Text {
                    objectName: "statusWord"
                    Layout.preferredWidth: 150
                    Layout.maximumWidth: 150
                    horizontalAlignment: Text.AlignRight
                    text: row.status
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.color(row.statusColor)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                Item {
                    Layout.preferredWidth: 30
                    Layout.preferredHeight: 1
                }
            }

            ToolButton {
                id: menuButton

                objectName: "menuButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                padding: 4
                focusPolicy: Qt.TabFocus
                Accessible.name: "Действия: " + row.projectName
                onClicked: row.menuRequested(menuButton, row.jobID, row.menu)

                contentItem: VandrelSymbol {
                    name: "ellipsis.circle"
                    size: 18
                    color: menuButton.hovered ? VandrelTheme.textPrimary : VandrelTheme.textSecondary
                }

                background: Rectangle {
                    radius: 6
                    color: menuButton.down ? VandrelTheme.controlPressed : "transparent"
                    border.width: menuButton.visualFocus ? 2 : 0
                    border.color: VandrelTheme.accent
                }
            }
        }

        TextEdit {
            id: errorText

            visible: row.kind === "lastError" || row.kind === "pageError"
            width: parent.width
            objectName: row.kind === "lastError" ? "lastError" : "pageError"
            text: row.title
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: VandrelTheme.caption
            color: row.kind === "lastError" ? VandrelTheme.danger : VandrelTheme.warning
            selectionColor: VandrelTheme.accent
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            id: busy

            visible: row.kind === "loading"
            implicitHeight: 20

            BusyIndicator {
                objectName: "filesLoading"
                padding: 0
                width: 20
                height: 20
                running: busy.visible
                palette.dark: VandrelTheme.textSecondary
            }
        }

        QueueFileRow {
            id: fileRow

            visible: row.kind === "file"
            width: parent.width
            name: row.title
            sizeText: row.detail
            statusText: row.status
            statusColor: row.statusColor
            symbol: row.symbol
            symbolColor: row.symbolColor
            revealable: row.revealable
            onContextMenuRequested: (anchor, x, y) => row.fileMenuRequested(anchor, x, y, row.jobID, row.fileID,
                                                                            row.revealable)
        }

        Item {
            visible: row.kind === "loadMore"
            implicitHeight: loadMoreButton.implicitHeight

            VandrelSecondaryButton {
                id: loadMoreButton

                objectName: "loadMore"
                text: row.title
                Accessible.name: text + ": " + row.projectName
                onClicked: row.loadMoreRequested(row.jobID)
            }
        }
    }
}
