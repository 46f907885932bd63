// The project in transfer (QueueViewPresenter's `activeTransfer`, `card`): a box titled
// "Сейчас происходит", 244 px high when `compactLayout`, else 268, holding the summary (at most
// 176 px, cut at its bottom), a divider and the details button. The summary: the status title
// with its symbol and the speed (116 px, right-aligned); the project (cut at the end); the
// file (cut in the middle); the progress bar; the three metrics; the live activity's status
// line in its tone. Long texts shrink to 0.72 of their size, then are cut on one line, with a
// tooltip of the whole text. The button flips `showsDetails` (false when the card is made);
// while it holds, a popover under the button shows the detail rows, scrolling in a fixed
// 560 × 340 frame, and a new card value updates it in place. No animation; outside texts are
// plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

Rectangle {
    id: root

    property var card: ({})
    property bool compactLayout: false
    property bool showsDetails: false
    readonly property var activity: card.activity || ({})

    objectName: "activeTransferCard"
    Layout.fillWidth: true
    Layout.preferredHeight: compactLayout ? 244 : 268
    implicitHeight: compactLayout ? 244 : 268
    radius: 10
    color: VandrelTheme.panelBackground
    border.width: 1
    border.color: VandrelTheme.border
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: "Сейчас происходит"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        Text {
            Layout.fillWidth: true
            text: "Сейчас происходит"
            textFormat: Text.PlainText
            font: VandrelTheme.sectionTitle
            color: VandrelTheme.textPrimary
            elide: Text.ElideRight
            Accessible.ignored: true
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 9

            Item {
                objectName: "summary"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.maximumHeight: 176
                clip: true

                ColumnLayout {
                    width: parent.width
                    spacing: 7

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12

                        VandrelSymbol {
                            objectName: "headerSymbol"
                            name: root.card.headerSymbol || ""
                            size: 15
                            color: VandrelTheme.accent
                        }

                        Text {
                            objectName: "statusTitle"
                            Layout.fillWidth: true
                            Layout.minimumWidth: 10
                            text: root.card.statusTitle || ""
                            textFormat: Text.PlainText
                            font: PlatformFonts.headline
                            color: VandrelTheme.textPrimary
                            wrapMode: Text.NoWrap
                            maximumLineCount: 1
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: Math.floor(PlatformFonts.headline.pixelSize * 0.78)
                            elide: Text.ElideRight
                        }

                        Text {
                            objectName: "speed"
                            Layout.preferredWidth: 116
                            Layout.minimumWidth: 116
                            Layout.maximumWidth: 116
                            horizontalAlignment: Text.AlignRight
                            text: root.card.speed || ""
                            textFormat: Text.PlainText
                            font: PlatformFonts.headline
                            color: VandrelTheme.textPrimary
                            maximumLineCount: 1
                            elide: Text.ElideLeft
                            Accessible.role: Accessible.StaticText
                            Accessible.name: "Текущая скорость " + text
                        }
                    }

                    QueueCardLine {
                        objectName: "projectLine"
                        Layout.fillWidth: true
                        text: root.card.projectName || ""
                        font.family: PlatformFonts.callout.family
                        font.pixelSize: PlatformFonts.callout.pixelSize
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }

                    QueueCardLine {
                        objectName: "fileLine"
                        Layout.fillWidth: true
                        text: root.card.fileName || ""
                        font.family: "monospace"
                        font.pixelSize: VandrelTheme.body.pixelSize
                        elide: Text.ElideMiddle
                        Accessible.name: "Текущий файл " + text
                    }

                    ProgressBar {
                        objectName: "progressBar"
                        Layout.fillWidth: true
                        from: 0
                        to: root.card.progressTotal || 1
                        value: root.card.progressValue || 0
                        Accessible.name: "Прогресс текущего архива"
                        Accessible.description: root.card.progressText || ""
                    }

                    QueueMetricRow {
                        objectName: "metricsRow"
                        Layout.fillWidth: true
                        metrics: root.card.metrics || []
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6

                        VandrelSymbol {
                            objectName: "activitySymbol"
                            name: root.activity.symbol || ""
                            size: 14
                            color: VandrelTheme.color(root.activity.tone || "textSecondary")
                        }

                        QueueCardLine {
                            objectName: "activityLine"
                            Layout.fillWidth: true
                            text: root.activity.title || ""
                            toolTipText: root.activity.detail || ""
                            font.family: PlatformFonts.callout.family
                            font.pixelSize: PlatformFonts.callout.pixelSize
                            font.weight: Font.DemiBold
                            color: VandrelTheme.color(root.activity.tone || "textSecondary")
                            elide: Text.ElideRight
                            Accessible.name: toolTipText
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: VandrelTheme.divider
            }

            QueueDetailsButton {
                id: detailsButton

                objectName: "detailsButton"
                text: "Подробнее о текущей загрузке"
                accessibleHint: "Открывает отдельную панель с полным path, checkpoint, последним байтом и техническим состоянием; Queue не прокручивается"
                onClicked: root.showsDetails = !root.showsDetails

// The panel is made (while open) in this file's context, so `root` resolves; the
// linter does not follow ids into a component assigned to a property.
// qmllint disable unqualified
                VandrelPopover {
                    objectName: "detailsPopover"
                    margins: 8
                    anchorItem: detailsButton
                    shown: root.showsDetails
                    onDismissed: root.showsDetails = false

                    content: Component {
                        QueueDetailPanel {
                            panelHeight: 340
                            rows: root.card.details || []
                            footnote: "Сеть заполняет ограниченный RAM-буфер, один writer последовательно пишет HDD, а content_hash проверяется после загрузки. Получаемая часть станет durable только после fsync/checkpoint. Dropbox остаётся read-only."
                        }
                    }
                }
            }
        }
    }
}
