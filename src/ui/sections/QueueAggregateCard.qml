// The totals of the active queue (QueueViewPresenter's aggregate card, `card`): a card titled
// "Активная очередь" with the compact row of four metrics (58 px high, 18 px apart) and the
// details button. The button flips `showsDetails` (false when the card is made); while it
// holds, a popover under the button shows the panel's rows (QueueDetailRows), scrolling in a
// fixed 560 × 400 frame. One accessible container, "Сводка активной очереди".
import QtQuick
import QtQuick.Layouts
import Vandrel.Sections

VandrelCardGroupBox {
    id: root

    property var card: ({})
    property bool showsDetails: false

    objectName: "queueAggregateCard"
    title: "Активная очередь"
    Accessible.name: "Сводка активной очереди"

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
            text: "Подробнее об объёме, диске и дубликатах"
            accessibleHint: "Открывает отдельную панель; верх Queue и карточки остаются на месте"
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
                        panelHeight: 400
                        rows: root.card.rows || []
                    }
                }
            }
        }
    }
}
