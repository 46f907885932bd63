// The fill of a track's disk (QueueViewPresenter's capacity card, `card`): a card titled
// `card.title` with the compact row of three metrics (58 px high, 18 px apart) and the details
// button. The button flips `showsDetails` (false when the card is made); while it holds, a
// popover 560 px wide under the button shows the panel's rows (QueueDetailRows) over the time
// line. Values are plain text.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

VandrelCardGroupBox {
    id: root

    property var card: ({})
    property bool showsDetails: false

    objectName: "capacityForecastCard"
    title: card.title || ""

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 9

        QueueMetricRow {
            objectName: "compactRow"
            Layout.fillWidth: true
            Layout.preferredHeight: 58
            metrics: root.card.metrics || []
        }

        QueueDetailsButton {
            id: detailsButton

            objectName: "detailsButton"
            text: "Подробнее о заполнении диска"
            accessibleHint: "Открывает отдельную панель; Queue не прокручивается"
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
                    ColumnLayout {
                        width: 560
                        spacing: 10

                        QueueDetailRows {
                            Layout.fillWidth: true
                            Layout.topMargin: 18
                            Layout.leftMargin: 18
                            Layout.rightMargin: 18
                            rows: root.card.rows || []
                        }

                        Text {
                            objectName: "timeLine"
                            Layout.fillWidth: true
                            Layout.leftMargin: 18
                            Layout.rightMargin: 18
                            Layout.bottomMargin: 18
                            text: root.card.timeLine || ""
                            textFormat: Text.PlainText
                            font: PlatformFonts.caption
                            color: VandrelTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }
}
