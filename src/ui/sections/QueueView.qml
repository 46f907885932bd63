// The queue section's screen: its screen bar ("Очередь" and the queue's rule) over the
// content, 20 px inside and 16 px apart (16 and 12 when compact, below 1050 px of width): the
// filter bar with its tools panel, then one scrolling column (AdaptiveQueueResults) of the
// state lines, the project in transfer and the filter's summary card above the filter's
// project cards, or, with an empty queue, the stored preview or the empty state. Showing the
// screen starts the queue monitor when none runs. Lays out and binds only: its presenter
// (QueueViewPresenter) decides.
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
    readonly property int contentSpacing: compactLayout ? 12 : 16
    readonly property int contentPadding: compactLayout ? 16 : 20
    readonly property QueueViewPresenter presenter: logic

    Accessible.role: Accessible.Pane
    Accessible.name: title

    QueueViewPresenter {
        id: logic

        model: root.model
    }

    Component.onCompleted: logic.screenShown()

    Rectangle {
        anchors.fill: parent
        color: VandrelTheme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VandrelLocalScreenBar {
            objectName: "screenBar"
            title: root.title
            subtitle: "Старые архивы первыми · один поток на физический том"
        }

        ColumnLayout {
            objectName: "queueContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: root.contentPadding
            spacing: root.contentSpacing

            QueueFilterBar {
                objectName: "queueFilterBar"
                presenter: logic
            }

            AdaptiveQueueResults {
                objectName: "queueResults"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                presenter: logic
                compactLayout: root.compactLayout
                contentSpacing: root.contentSpacing
            }
        }
    }
}
