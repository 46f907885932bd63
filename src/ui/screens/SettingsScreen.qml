// The settings screen: a scroll column (at most 960 wide) of the title, the activity panel and
// seven cards that open and close on a click of their header, any number at a time. The seven
// view-state values below start anew whenever the shell builds the screen, and the model's
// request for the cloud source card opens it
// and clears the request. The seven cards' contents are made once with the screen, kept in a
// hidden holder and shown in their collapsible while it is open, so the headers of cards 3 to
// 7 can show the `summary` each of those cards publishes whether open or not.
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

    Item {
        id: holder

        visible: false

        SourceCard {
            id: sourceCard

            model: screen.model
            presenter: logic
        }

        CatalogCard {
            id: catalogCard

            model: screen.model
            presenter: logic
        }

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
            model: screen.model
        }

        SettingsCollapsible {
            objectName: "sourceCollapsible"
            title: "Dropbox"
            icon: "shippingbox.fill"
            subtitle: logic.sourceSummary
            expanded: screen.dropboxOpen
            onToggleRequested: screen.dropboxOpen = !screen.dropboxOpen

            card: sourceCard
            home: holder
        }

        SettingsCollapsible {
            objectName: "catalogCollapsible"
            title: logic.catalogTitle
            icon: "arrow.triangle.2.circlepath"
            subtitle: logic.catalogSummary
            expanded: screen.syncOpen
            onToggleRequested: screen.syncOpen = !screen.syncOpen

            card: catalogCard
            home: holder
        }

        SettingsCollapsible {
            objectName: "speedCollapsible"
            title: "Скорость скачивания"
            icon: "speedometer"
            subtitle: speedCard.summary
            expanded: screen.speedOpen
            onToggleRequested: screen.speedOpen = !screen.speedOpen

            card: speedCard
            home: holder
        }

        SettingsCollapsible {
            objectName: "launchCollapsible"
            title: "Запуск и восстановление"
            icon: "power"
            subtitle: launchCard.summary
            expanded: screen.launchOpen
            onToggleRequested: screen.launchOpen = !screen.launchOpen

            card: launchCard
            home: holder
        }

        SettingsCollapsible {
            objectName: "maintenanceCollapsible"
            title: "Обслуживание каталога и дисков"
            icon: "wrench.and.screwdriver.fill"
            subtitle: maintenanceCard.summary
            expanded: screen.maintenanceOpen
            onToggleRequested: screen.maintenanceOpen = !screen.maintenanceOpen

            card: maintenanceCard
            home: holder
        }

        SettingsCollapsible {
            objectName: "updatesCollapsible"
            title: "Обновления"
            icon: "arrow.down.app.fill"
            subtitle: updatesCard.summary
            expanded: screen.updatesOpen
            onToggleRequested: screen.updatesOpen = !screen.updatesOpen

            card: updatesCard
            home: holder
        }

        SettingsCollapsible {
            objectName: "aboutCollapsible"
            title: "О программе"
            icon: "info.circle.fill"
            subtitle: aboutCard.summary
            expanded: screen.aboutOpen
            onToggleRequested: screen.aboutOpen = !screen.aboutOpen

            card: aboutCard
            home: holder
        }
    }
}
