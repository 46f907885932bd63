// The queue screen's tools panel, 560 × 440 with its own scroll (the bar always shown): the
// title, the speed limit with "Изменить в Настройках" (the panel closes and the settings
// section opens), the monitoring line (its dot, its time, the monitor's error in the warning
// colour), a divider and the eight explanations. Texts from outside are plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

ScrollView {
    id: panel

    property QueueViewPresenter presenter: null
    readonly property var monitoring: presenter ? presenter.monitoring : ({})

    objectName: "queueToolsPanel"
    implicitWidth: 560
    implicitHeight: 440
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 32
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    ColumnLayout {
        id: column

        x: 16
        y: 16
        width: panel.availableWidth - 32
        spacing: 10

        VandrelSectionTitle {
            title: "Фильтры и пояснения"
            subtitle: "Локальные параметры просмотра Queue"
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Text {
                text: "Лимит скорости"
                textFormat: Text.PlainText
                font: VandrelTheme.body
                color: VandrelTheme.textSecondary
            }

            Text {
                objectName: "bandwidthText"
                Layout.fillWidth: true
                text: panel.presenter ? panel.presenter.bandwidthText : ""
                textFormat: Text.PlainText
                font: VandrelTheme.body
                color: VandrelTheme.textSecondary
                elide: Text.ElideRight
            }

            VandrelSecondaryButton {
                objectName: "openSettingsButton"
                text: "Изменить в Настройках"
                onClicked: if (panel.presenter) panel.presenter.openSettings()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Rectangle {
                objectName: "monitoringDot"
                implicitWidth: 7
                implicitHeight: 7
                radius: 3.5
                color: VandrelTheme.color(panel.monitoring.dotTone || "success")
            }

            Text {
                objectName: "monitoringText"
                text: panel.monitoring.text || ""
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
            }

            Text {
                objectName: "monitoringError"
                Layout.fillWidth: true
                visible: text !== ""
                text: panel.monitoring.error || ""
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.warning
                wrapMode: Text.Wrap
            }

            Item {
                Layout.fillWidth: true
                visible: (panel.monitoring.error || "") === ""
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: VandrelTheme.divider
        }

        Repeater {
            model: panel.presenter ? panel.presenter.explanations : []

            delegate: Text {
                required property string modelData

                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                font: VandrelTheme.body
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
}
