// The disk folder rename plan: its title row with "Привести к нынешним именам" (disabled and
// "Переименовываем…" while a run is busy), the summary, the first eight steps and the count
// of the rest. The card is the confirmation: the button renames at once.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Item {
    id: row

    required property CatalogScreenPresenter presenter
    required property string title
    required property string stateText
    required property string detail
    required property bool flag
    required property var lines

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: card.implicitHeight + 8

    Rectangle {
        id: card

        objectName: "renamePlan"
        x: 20
        width: row.width - 40
        implicitHeight: column.implicitHeight + 32
        radius: 10
        color: VandrelTheme.panelBackground
        border.color: VandrelTheme.divider
        border.width: 1

        ColumnLayout {
            id: column

            x: 16
            y: 16
            width: card.width - 32
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                Text {
                    Layout.fillWidth: true
                    text: "Имена папок на дисках"
                    textFormat: Text.PlainText
                    font: VandrelTheme.sectionTitle
                    color: VandrelTheme.textPrimary
                }

                VandrelPrimaryButton {
                    objectName: "renameButton"
                    text: row.stateText
                    enabled: !row.flag
                    Accessible.name: text
                    onClicked: row.presenter.applyRenamePlan()
                }
            }

            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
            }

            // In a column of its own: the list's length changes while shown, and a positioner lets
            // go of a freed row at once where a layout would still list it.
            Column {
                objectName: "renameSteps"
                Layout.fillWidth: true
                spacing: 8

                Repeater {
                    model: row.lines

                    RowLayout {
                        id: step

                        required property var modelData

                        width: parent.width
                        spacing: 10

                        VandrelSymbol {
                            name: "folder"
                            size: 14
                            color: VandrelTheme.accent
                        }

                        Text {
                            Layout.fillWidth: true
                            text: step.modelData.text
                            textFormat: Text.PlainText
                            font: VandrelTheme.body
                            color: VandrelTheme.textPrimary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }

                        Text {
                            text: step.modelData.detail
                            textFormat: Text.PlainText
                            font: VandrelTheme.caption
                            color: VandrelTheme.textTertiary
                        }
                    }
                }
            }

            Text {
                visible: row.detail !== ""
                text: row.detail
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textTertiary
            }
        }
    }
}
