// One group of the duplicate folders, a slice of their group box on the destinations screen:
// the group's name, then one row per copy: its path (one line, elided in the middle,
// selectable, whole on hover), the statistics line, "Показать в файловом менеджере" (always
// enabled) and "Оставить эту…", enabled while the copy may be kept alone and no resolution
// runs, with its help on hover; it emits keepRequested for the section's confirmation.
import QtQuick
import Vandrel.Design
import Vandrel.Sections

// The copies' rows are made by a repeater in this file's context, so the ids resolve; the
// linter does not follow ids into a delegate.
// qmllint disable unqualified

Item {
    id: root

    required property DestinationsViewPresenter presenter
    required property string name
    required property var copies

    signal keepRequested(string name, string path)

    implicitHeight: column.height + 8

    // The box's sides; its top and bottom belong to the section's heading and the screen.
    Rectangle {
        anchors.fill: parent
        color: VandrelTheme.panelBackground
    }

    Rectangle {
        width: 1
        height: parent.height
        color: VandrelTheme.border
    }

    Rectangle {
        x: parent.width - 1
        width: 1
        height: parent.height
        color: VandrelTheme.border
    }

    Column {
        id: column

        x: 16
        y: 4
        width: root.width - 32
        spacing: 6

        Text {
            objectName: "groupName"
            width: parent.width
            text: root.name
            textFormat: Text.PlainText
            font: VandrelTheme.bodyEmphasized
            color: VandrelTheme.textPrimary
            elide: Text.ElideMiddle
        }

        Repeater {
            model: root.copies

            Item {
                id: copy

                required property var modelData

                objectName: "duplicateCopy"
                width: column.width
                implicitHeight: Math.max(texts.height, buttons.height)

                Column {
                    id: texts

                    width: Math.max(0, copy.width - buttons.width - 8)
                    spacing: 2

                    ElidedPath {
                        objectName: "copyPath"
                        width: parent.width
                        path: copy.modelData.path
                    }

                    Text {
                        objectName: "copyStats"
                        width: parent.width
                        text: copy.modelData.stats
                        textFormat: Text.PlainText
                        font: VandrelTheme.micro
                        color: VandrelTheme.textSecondary
                        elide: Text.ElideRight
                    }
                }

                Row {
                    id: buttons

                    x: copy.width - width
                    spacing: 8

                    VandrelSecondaryButton {
                        objectName: "revealCopy"
                        text: "Показать в файловом менеджере"
                        font: VandrelTheme.caption
                        Accessible.name: text + " " + copy.modelData.path
                        onClicked: root.presenter.reveal(copy.modelData.path)
                    }

                    // The help shows on hover of a disabled button too: the handler sits on
                    // an enabled item around it.
                    Item {
                        implicitWidth: keepButton.implicitWidth
                        implicitHeight: keepButton.implicitHeight

                        HoverHandler {
                            id: keepHover
                        }

                        VandrelSecondaryButton {
                            id: keepButton

                            objectName: "keepCopy"
                            text: "Оставить эту…"
                            font: VandrelTheme.caption
                            enabled: copy.modelData.canKeep && !root.presenter.duplicateResolutionPending
                            Accessible.name: text + " " + copy.modelData.path
                            Accessible.description: copy.modelData.keepHelp
                            onClicked: root.keepRequested(root.name, copy.modelData.path)
                        }

                        VandrelToolTip {
                            text: copy.modelData.keepHelp
                            shown: keepHover.hovered
                        }
                    }
                }
            }
        }
    }
}
