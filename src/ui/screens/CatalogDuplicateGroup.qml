// One duplicate shoot: a card of the group's name and one row per copy (its path, the
// statistics line in its colour, "В файловом менеджере" and "Оставить эту…", enabled while
// the copy may be kept alone and no keep runs; it asks the screen to confirm).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Item {
    id: row

    required property CatalogScreenPresenter presenter
    required property string title
    required property var lines

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: card.implicitHeight + 12

    Rectangle {
        id: card

        objectName: "duplicateGroup"
        x: 20
        width: row.width - 40
        implicitHeight: column.implicitHeight + 32
        radius: 10
        color: VandrelTheme.panelBackground

        ColumnLayout {
            id: column

            x: 16
            y: 16
            width: card.width - 32
            spacing: 8

            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font: VandrelTheme.bodyEmphasized
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
            }

            // In a column of its own: the list's length changes while shown, and a positioner lets
            // go of a freed row at once where a layout would still list it.
            Column {
                objectName: "duplicateCopies"
                Layout.fillWidth: true
                spacing: 8

                Repeater {
                    model: row.lines

                    RowLayout {
                        id: copy

                        required property var modelData
                        // The presenter and the group's name come with the line (a delegate
                        // cannot reach the row by id).
                        readonly property CatalogScreenPresenter presenter: modelData.presenter

                        width: parent.width
                        spacing: 10

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1

                            TextEdit {
                                Layout.fillWidth: true
                                text: copy.modelData.text
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                font.family: "monospace"
                                font.pixelSize: VandrelTheme.caption.pixelSize
                                color: VandrelTheme.textPrimary
                                selectionColor: VandrelTheme.accent
                                wrapMode: TextEdit.NoWrap
                                clip: true
                                Accessible.name: text
                            }

                            Text {
                                Layout.fillWidth: true
                                text: copy.modelData.detail
                                textFormat: Text.PlainText
                                font: VandrelTheme.caption
                                color: VandrelTheme.color(copy.modelData.detailColor)
                                elide: Text.ElideRight
                            }
                        }

                        VandrelSecondaryButton {
                            objectName: "revealCopy"
                            text: "В файловом менеджере"
                            Accessible.name: text + " " + copy.modelData.text
                            onClicked: copy.presenter.showInFileManager(copy.modelData.lineId)
                        }

                        VandrelSecondaryButton {
                            id: keepButton

                            objectName: "keepCopy"
                            text: "Оставить эту…"
                            enabled: copy.modelData.enabled && !copy.presenter.keepPending
                            Accessible.name: text + " " + copy.modelData.text
                            Accessible.description: copy.modelData.tooltip
                            onClicked: copy.presenter.requestKeep(copy.modelData.owner, copy.modelData.lineId)

                            HoverHandler {
                                id: keepHover
                            }

                            VandrelToolTip {
                                text: copy.modelData.tooltip
                                shown: keepHover.hovered
                            }
                        }
                    }
                }
            }
        }
    }
}
