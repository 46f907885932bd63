// The queue section's screen: its title in a screen bar over one scrolling column, 20 px
// inside: the project in transfer (while there is one) and the summary card of the filter
// (the active queue's totals or the selected track's disk fill, while there is one), 14 px
// apart, above the cards of the filter's projects (AdaptiveQueueResults).
// The content is compact below 1050 px of width. Lays out and binds only: its presenter
// (QueueViewPresenter) decides what the cards show.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

Item {
    id: root

    required property QtObject model
    required property ShellState shell
    readonly property string title: logic.screenTitle
    readonly property bool compactLayout: width < 1050
    readonly property QueueViewPresenter presenter: logic

    Accessible.role: Accessible.Pane
    Accessible.name: title

    QueueViewPresenter {
        id: logic

        model: root.model
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VandrelLocalScreenBar {
            objectName: "screenBar"
            title: root.title
        }

        AdaptiveQueueResults {
            objectName: "queueResults"
            Layout.fillWidth: true
            Layout.fillHeight: true
            leftMargin: 20
            rightMargin: 20
            clip: true
            presenter: logic
            compactLayout: root.compactLayout
        }
    }
}
