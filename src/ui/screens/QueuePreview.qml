// Section 8 of the archive screen: the next five projects of the selected track with their
// counters and status, the marker where they stop fitting on the disk, and the way to the
// whole queue from six projects on.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

VandrelPanel {
    id: panel

    required property ArchiveScreenPresenter presenter
    readonly property var preview: presenter.queuePreview

    objectName: "queuePreview"
    Accessible.role: Accessible.Grouping
    Accessible.name: "Дальше в очереди"

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        RowLayout {
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
                text: "Дальше в очереди"
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
                Accessible.name: text
            }

            VandrelSecondaryButton {
                objectName: "showAllButton"
                visible: text !== ""
                text: panel.preview.showAllTitle ?? ""
                onClicked: panel.presenter.openQueue()
            }
        }

        Text {
            objectName: "previewEmpty"
            Layout.fillWidth: true
            visible: text !== ""
            text: panel.preview.emptyText ?? ""
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
            Accessible.name: text
        }

        // In a column of its own: the list's length changes while shown, and a positioner lets go
        // of a freed row at once where a layout would still list it.
        Column {
            objectName: "previewRows"
            visible: previewRows.count > 0
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                id: previewRows

                model: panel.preview.rows ?? []

                ColumnLayout {
                    id: entry

                    required property var modelData

                    width: parent.width
                    spacing: 0

                    RowLayout {
                        objectName: "overflowMarker"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4
                        visible: entry.modelData.markerBefore
                        spacing: 10

                        VandrelDashedRule {}

                        Text {
                            text: "дальше на этот диск не поместится · подготовьте следующий"
                            textFormat: Text.PlainText
                            font: VandrelTheme.caption
                            color: VandrelTheme.warning
                            Accessible.name: text
                        }

                        VandrelDashedRule {}
                    }

                    RowLayout {
                        objectName: "previewRow:" + entry.modelData.id
                        Layout.fillWidth: true
                        Layout.topMargin: 3
                        Layout.bottomMargin: 3
                        spacing: 12
                        Accessible.role: Accessible.Row
                        Accessible.name: entry.modelData.projectName + ", " + entry.modelData.status

                        VandrelStatusDot {
                            color: VandrelTheme.color(entry.modelData.tone)
                        }

                        Text {
                            objectName: "rowName"
                            Layout.fillWidth: true
                            text: entry.modelData.projectName
                            textFormat: Text.PlainText
                            color: VandrelTheme.textPrimary
                            elide: Text.ElideRight
                        }

                        Text {
                            objectName: "rowCounter"
                            text: entry.modelData.counter
                            textFormat: Text.PlainText
                            // Caption size in the fixed-pitch family: digits line up row to row.
                            font.family: VandrelTheme.metricValue.family
                            font.pixelSize: VandrelTheme.caption.pixelSize
                            color: VandrelTheme.textSecondary
                        }

                        Text {
                            objectName: "rowStatus"
                            Layout.preferredWidth: 160
                            horizontalAlignment: Text.AlignRight
                            text: entry.modelData.status
                            textFormat: Text.PlainText
                            font: VandrelTheme.caption
                            color: VandrelTheme.color(entry.modelData.tone)
                            elide: Text.ElideLeft
                        }
                    }
                }
            }
        }
    }
}
