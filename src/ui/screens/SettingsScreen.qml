// The settings screen: a scroll column (at most 960 wide) of the title, the activity panel and
// seven cards that open and close on a click of their header, any number at a time. The eight
// view-state values below start anew whenever the shell builds the screen; `updateFeed` takes
// the model's address at creation, and the model's request for the cloud source card opens it
// and clears the request. Cards 1 and 2 are made while open; cards 3 to 7 are made with the
// screen (their headers show the `summary` each card publishes) and shown in their card while
// it is open.
pragma ComponentBehavior: Bound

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
    property string updateFeed: ""

    // Where a card made with the screen is shown while its collapsible is open; it goes back
    // to the hidden holder when the collapsible closes.
    component CardSlot: Item {
        id: slot

        required property Item card
        required property Item home

        implicitHeight: card.implicitHeight
        Component.onCompleted: {
            card.parent = slot
            card.width = Qt.binding(() => slot.width)
        }
        Component.onDestruction: card.parent = home
    }

    clip: true
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 40
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    Accessible.role: Accessible.Pane
    Accessible.name: "Настройки"

    Component.onCompleted: updateFeed = screen.model ? screen.model.updateFeedURL : ""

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

    Item {
        id: holder

        visible: false

        SpeedCard {
            id: speedCard

            model: screen.model
            shell: screen.shell
        }

        LaunchCard {
            id: launchCard

            model: screen.model
            shell: screen.shell
        }

        MaintenanceCard {
            id: maintenanceCard

            model: screen.model
            shell: screen.shell
        }

        UpdatesCard {
            id: updatesCard

            model: screen.model
            shell: screen.shell
        }

        AboutCard {
            id: aboutCard

            model: screen.model
            shell: screen.shell
        }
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
            Layout.fillWidth: true
            model: screen.model
        }

        VandrelCollapsible {
            objectName: "sourceCollapsible"
            Layout.fillWidth: true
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

        VandrelCollapsible {
            objectName: "catalogCollapsible"
            Layout.fillWidth: true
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

        VandrelCollapsible {
            objectName: "speedCollapsible"
            Layout.fillWidth: true
            title: "Скорость скачивания"
            icon: "speedometer"
            subtitle: speedCard.summary
            expanded: screen.speedOpen
            onToggleRequested: screen.speedOpen = !screen.speedOpen

            content: Component {
                CardSlot {
                    card: speedCard
                    home: holder
                }
            }
        }

        VandrelCollapsible {
            objectName: "launchCollapsible"
            Layout.fillWidth: true
            title: "Запуск и восстановление"
            icon: "power"
            subtitle: launchCard.summary
            expanded: screen.launchOpen
            onToggleRequested: screen.launchOpen = !screen.launchOpen

            content: Component {
                CardSlot {
                    card: launchCard
                    home: holder
                }
            }
        }

        VandrelCollapsible {
            objectName: "maintenanceCollapsible"
            Layout.fillWidth: true
            title: "Обслуживание каталога и дисков"
            icon: "wrench.and.screwdriver.fill"
            subtitle: maintenanceCard.summary
            expanded: screen.maintenanceOpen
            onToggleRequested: screen.maintenanceOpen = !screen.maintenanceOpen

            content: Component {
                CardSlot {
                    card: maintenanceCard
                    home: holder
                }
            }
        }

        VandrelCollapsible {
            objectName: "updatesCollapsible"
            Layout.fillWidth: true
            title: "Обновления"
            icon: "arrow.down.app.fill"
            subtitle: updatesCard.summary
            expanded: screen.updatesOpen
            onToggleRequested: screen.updatesOpen = !screen.updatesOpen

            content: Component {
                CardSlot {
                    card: updatesCard
                    home: holder
                }
            }
        }

        VandrelCollapsible {
            objectName: "aboutCollapsible"
            Layout.fillWidth: true
            title: "О программе"
            icon: "info.circle.fill"
            subtitle: aboutCard.summary
            expanded: screen.aboutOpen
            onToggleRequested: screen.aboutOpen = !screen.aboutOpen

            content: Component {
                CardSlot {
                    card: aboutCard
                    home: holder
                }
            }
        }
    }
}
