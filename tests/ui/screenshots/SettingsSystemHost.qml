// One of the settings screen's system cards on its own, as the screen shows it open: a panel
// with the card's title and summary over its content, on the canvas with the window's palette;
// the card is handed a presenter as the screen hands it its own.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Pane {
    id: host

    required property var model
    required property string kind  // "Speed", "Launch", "Maintenance", "Updates" or "About"
    readonly property var titles: ({
            "Speed": "Скорость скачивания",
            "Launch": "Запуск и восстановление",
            "Maintenance": "Обслуживание каталога и дисков",
            "Updates": "Обновления",
            "About": "О программе"
        })
    readonly property var summaries: ({
            "Speed": "speedSummary",
            "Launch": "launchSummary",
            "Maintenance": "maintenanceSummary",
            "Updates": "updateSummary",
            "About": "aboutSummary"
        })

    padding: 20
    font: VandrelTheme.body
    palette.window: VandrelTheme.canvas
    palette.windowText: VandrelTheme.textPrimary
    palette.text: VandrelTheme.textPrimary
    palette.base: VandrelTheme.panelBackground
    palette.button: VandrelTheme.control
    palette.buttonText: VandrelTheme.textPrimary
    palette.highlight: VandrelTheme.accent
    palette.highlightedText: VandrelTheme.textPrimary
    palette.placeholderText: VandrelTheme.textTertiary
    palette.mid: VandrelTheme.controlPressed
    palette.midlight: VandrelTheme.control
    palette.dark: VandrelTheme.accent
    palette.light: VandrelTheme.controlPressed

    background: Rectangle {
        color: VandrelTheme.canvas
    }

    SettingsSystemPresenter {
        id: system

        model: host.model
    }

    VandrelPanel {
        anchors.left: parent.left
        anchors.right: parent.right

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 2

            Text {
                text: host.titles[host.kind]
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
            }

            Text {
                Layout.fillWidth: true
                text: system[host.summaries[host.kind]]
                font: VandrelTheme.callout
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
            }

            Loader {
                id: card

                Layout.fillWidth: true
                Layout.topMargin: 12
                Component.onCompleted: {
                    const properties = { "presenter": system }
                    if (host.kind === "Speed")
                        properties.model = host.model
                    if (host.kind === "Updates")
                        properties.updateFeed = host.model.updateFeedURL
                    setSource("qrc:/Vandrel/Screens/" + host.kind + "Card.qml", properties)
                }
            }
        }
    }
}
