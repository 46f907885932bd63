// The panel of the running long task, drawn only while ActivityPanelPresenter says so: a
// spinner, the phase title, the elapsed clock and the remaining time, "Отменить" for the
// three cancellable tasks; the progress line (three lines at most); a bar, determinate when a
// fraction is known.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design

VandrelPanel {
    id: root

    property QtObject model
    readonly property ActivityPanelPresenter presenter: logic

    visible: logic.visible
    padding: 16
    Accessible.role: Accessible.Grouping
    Accessible.name: logic.title

    ActivityPanelPresenter {
        id: logic

        model: root.model
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            BusyIndicator {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                padding: 0
                running: logic.visible
                Accessible.name: logic.title
            }

            Text {
                objectName: "activityTitle"
                Layout.fillWidth: true
                text: logic.title
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
            }

            Row {
                spacing: 8

                Text {
                    objectName: "elapsed"
                    anchors.verticalCenter: parent.verticalCenter
                    text: logic.elapsedText
                    textFormat: Text.PlainText
                    font: VandrelTheme.metricValue
                    color: VandrelTheme.textSecondary
                }

                Text {
                    objectName: "remaining"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: logic.remainingText !== ""
                    text: logic.remainingText
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textTertiary
                }
            }

            VandrelSecondaryButton {
                objectName: "cancelButton"
                visible: logic.cancelAvailable
                text: "Отменить"
                onClicked: logic.cancel()
            }
        }

        Text {
            objectName: "progressLine"
            Layout.fillWidth: true
            text: logic.progressLine
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }

        ProgressBar {
            objectName: "progressBar"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: logic.barValue
            indeterminate: !logic.determinate
            Accessible.name: logic.title
        }
    }
}
