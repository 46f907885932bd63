// The settings screen: a scroll column (at most 960 wide) of the title, the activity panel and
// seven cards that open and close on a click of their header, any number at a time. The view
// state below starts anew whenever the shell builds the screen (the update address typed on
// the updates card taken from the model then), and the model's request for the cloud source
// card opens it and clears the request. One presenter of each kind serves the whole screen:
// the headers' summaries come from them, and a card's content is made only while its card is
// open (a folded card has none) and is handed the screen's presenter.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens
import Vandrel.Shell

ScrollView {
    id: screen

    required property var model
    required property ShellState shell
    property bool dropboxOpen: true
    property bool syncOpen: false
    property bool speedOpen: false
    property bool launchOpen: false
    property bool maintenanceOpen: false
    property bool updatesOpen: false
    property bool aboutOpen: false
    // The update address being edited on the updates card; kept while the card is folded.
    property string updateFeed: ""

    Component.onCompleted: updateFeed = screen.model ? screen.model.updateFeedURL : ""

    clip: true
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 40
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    Accessible.role: Accessible.Pane
    Accessible.name: "Настройки"

    Connections {
        target: screen.model
        ignoreUnknownSignals: true

        function onDropboxCardRequestedChanged() {
            if (!screen.model.dropboxCardRequested)
                return
            screen.dropboxOpen = true
            screen.model.dropboxCardRequested = false
        }
    }

    SettingsPresenter {
        id: logic

        model: screen.model
    }

    SettingsSystemPresenter {
        id: system

        objectName: "systemPresenter"
        model: screen.model
    }

    component SettingsCard: VandrelCollapsible {
        Layout.fillWidth: true
    }

    ColumnLayout {
        id: column

        objectName: "settingsColumn"
        x: 20
        y: 20
        width: Math.min(screen.availableWidth - 40, 960)
        spacing: 16

        VandrelTitle {
            title: "Настройки"
            subtitle: "Нажмите на карточку, чтобы раскрыть её."
        }

        VandrelActivityPanel {
            model: screen.model
        }

        // The cards' contents are made (while open) in this file's context, so `screen`,
        // `logic` and `system` resolve; the linter does not follow ids into a component
        // assigned to a property.
        // qmllint disable unqualified
        SettingsCard {
            objectName: "sourceCollapsible"
            title: "Dropbox"
            icon: "shippingbox.fill"
            subtitle: logic.sourceSummary
            expanded: screen.dropboxOpen
            onToggleRequested: screen.dropboxOpen = !screen.dropboxOpen

            content: Component {
                SourceCard {
                    model: screen.model
                    presenter: logic
                }
            }
        }

        SettingsCard {
            objectName: "catalogCollapsible"
            title: logic.catalogTitle
            icon: "arrow.triangle.2.circlepath"
            subtitle: logic.catalogSummary
            expanded: screen.syncOpen
            onToggleRequested: screen.syncOpen = !screen.syncOpen

            content: Component {
                CatalogCard {
                    model: screen.model
                    presenter: logic
                }
            }
        }

        SettingsCard {
            objectName: "speedCollapsible"
            title: "Скорость скачивания"
            icon: "speedometer"
            subtitle: system.speedSummary
            expanded: screen.speedOpen
            onToggleRequested: screen.speedOpen = !screen.speedOpen

            content: Component {
                SpeedCard {
                    model: screen.model
                    presenter: system
                }
            }
        }

        SettingsCard {
            objectName: "launchCollapsible"
            title: "Запуск и восстановление"
            icon: "power"
            subtitle: system.launchSummary
            expanded: screen.launchOpen
            onToggleRequested: screen.launchOpen = !screen.launchOpen

            content: Component {
                LaunchCard {
                    presenter: system
                }
            }
        }

        SettingsCard {
            objectName: "maintenanceCollapsible"
            title: "Обслуживание каталога и дисков"
            icon: "wrench.and.screwdriver.fill"
            subtitle: system.maintenanceSummary
            expanded: screen.maintenanceOpen
            onToggleRequested: screen.maintenanceOpen = !screen.maintenanceOpen

            content: Component {
                MaintenanceCard {
                    presenter: system
                }
            }
        }

        SettingsCard {
            objectName: "updatesCollapsible"
            title: "Обновления"
            icon: "arrow.down.app.fill"
            subtitle: system.updateSummary
            expanded: screen.updatesOpen
            onToggleRequested: screen.updatesOpen = !screen.updatesOpen

            content: Component {
                UpdatesCard {
                    presenter: system
                    updateFeed: screen.updateFeed
                    onUpdateFeedChanged: screen.updateFeed = updateFeed
                }
            }
        }

        SettingsCard {
            objectName: "aboutCollapsible"
            title: "О программе"
            icon: "info.circle.fill"
            subtitle: system.aboutSummary
            expanded: screen.aboutOpen
            onToggleRequested: screen.aboutOpen = !screen.aboutOpen

            content: Component {
                AboutCard {
                    presenter: system
                }
            }
        }
    // qmllint enable unqualified
    }
}
