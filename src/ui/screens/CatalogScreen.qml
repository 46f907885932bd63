// The catalog screen: what lies on every company disk. A column of the title, the connection
// header with the sign-out, the search field and, below it, the empty state, the disk list
// or the search results; it hosts the sign-out and keep-one-copy confirmations. Lays out and
// binds; CatalogScreenPresenter decides. Its own state: the query, the copy awaiting the
// keep-one-copy confirmation and whether the sign-out confirmation is shown.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens
import Vandrel.Shell

Rectangle {
    id: screen

    required property var model
    required property ShellState shell
    property string query: ""
    // {group: name, path: the copy to keep}, or null.
    property var confirmKeep: null
    property bool signOutConfirm: false

    color: "transparent"
    Accessible.role: Accessible.Pane
    Accessible.name: "Каталог"

    CatalogScreenPresenter {
        id: logic

        model: screen.model
        query: screen.query
        onKeepRequested: (group, path) => screen.confirmKeep = {
            "group": group,
            "path": path
        }
        onQueryCleared: screen.query = ""
    }

    Component.onCompleted: logic.appear()

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        VandrelTitle {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 20
            title: "Каталог"
            subtitle: "Что лежит на каждом диске набора. Отключённые диски читаются из каталога — подключать их не нужно."
        }

        Rectangle {
            objectName: "connectionHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            implicitHeight: 34
            radius: 8
            color: VandrelTheme.panelBackground
            border.color: VandrelTheme.border
            border.width: 1

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 10

                VandrelStatusDot {
                    color: VandrelTheme.color(logic.headerDotColor)
                }

                Text {
                    objectName: "headerStatus"
                    text: logic.headerStatus
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.color(logic.headerStatusColor)
                    Accessible.name: text
                }

                Text {
                    id: headerDetail

                    objectName: "headerDetail"
                    Layout.fillWidth: true
                    Layout.rightMargin: 12
                    text: logic.headerDetail
                    textFormat: Text.PlainText
                    font: logic.headerDetailEmphasized ? VandrelTheme.bodyEmphasized : VandrelTheme.caption
                    color: logic.headerDetailEmphasized ? VandrelTheme.textPrimary : VandrelTheme.textSecondary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    Accessible.name: text

                    HoverHandler {
                        id: detailHover
                    }

                    VandrelToolTip {
                        text: logic.headerTooltip
                        shown: detailHover.hovered && logic.headerTooltip !== ""
                    }
                }

                VandrelSecondaryButton {
                    id: signOutButton

                    objectName: "signOutButton"
                    visible: logic.connected
                    text: "Выйти из аккаунта…"
                    enabled: logic.headerButtonEnabled
                    Accessible.name: text
                    Accessible.description: "Этот компьютер отключится от каталога и снова попросит подключиться"
                    onClicked: screen.signOutConfirm = true

                    VandrelToolTip {
                        text: signOutButton.Accessible.description
                        shown: signOutButton.hovered
                    }
                }

                VandrelPrimaryButton {
                    objectName: "connectButton"
                    visible: !logic.connected
                    text: "Подключить"
                    enabled: logic.headerButtonEnabled
                    Accessible.name: text
                    onClicked: logic.connectDevice()
                }
            }
        }

        Rectangle {
            objectName: "searchRow"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            implicitHeight: 32
            radius: 8
            color: VandrelTheme.panelBackground
            border.color: screen.query !== "" ? VandrelTheme.accent : VandrelTheme.border
            border.width: 1

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 12

                VandrelSymbol {
                    name: "magnifyingglass"
                    color: VandrelTheme.textSecondary
                    size: 14
                }

                TextField {
                    id: searchField

                    objectName: "catalogSearch"
                    Layout.fillWidth: true
                    text: screen.query
                    placeholderText: "Найти папку, съёмку или файл на всех дисках"
                    placeholderTextColor: VandrelTheme.textTertiary
                    color: VandrelTheme.textPrimary
                    font: VandrelTheme.body
                    background: null
                    leftPadding: 0
                    rightPadding: 0
                    Accessible.name: "Поиск по каталогу"
                    onTextEdited: screen.query = text
                }

                BusyIndicator {
                    objectName: "searchActivity"
                    padding: 0
                    visible: logic.searchRunning
                    running: visible
                    implicitWidth: 16
                    implicitHeight: 16
                    palette.dark: VandrelTheme.accent
                    Accessible.name: "Идёт поиск"
                }

                ToolButton {
                    objectName: "clearSearch"
                    visible: screen.query !== ""
                    flat: true
                    padding: 2
                    Accessible.name: "Очистить поиск"
                    onClicked: screen.query = ""
                    background: null

                    contentItem: VandrelSymbol {
                        name: "xmark.circle.fill"
                        color: VandrelTheme.textTertiary
                        size: 14
                    }
                }
            }
        }

        VandrelEmptyState {
            objectName: "emptyState"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: logic.content === "empty"
            title: "Каталог пока пуст"
            systemImage: "externaldrive.badge.questionmark"
            description: "Подключите архивный диск и выполните полное сканирование на экране «Диски», либо подключите онлайн-каталог — тогда будет видно, что лежит на дисках других компьютеров."
        }

        CatalogDiskList {
            objectName: "diskList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: logic.content === "list"
            presenter: logic
        }

        CatalogSearchResults {
            objectName: "searchResults"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: logic.content === "results"
            presenter: logic
        }
    }

    VandrelConfirmDialog {
        objectName: "signOutConfirmation"
        shown: screen.signOutConfirm
        title: "Выйти из аккаунта каталога на этом компьютере?"
        message: "Доступ этого устройства будет отозван, и программа снова начнёт с экрана подключения. Архивы на дисках и записи каталога не меняются."
        acceptText: "Выйти"
        cancelText: "Отмена"
        destructive: true
        onAccepted: logic.signOut()
        onDismissed: screen.signOutConfirm = false
    }

    VandrelConfirmDialog {
        objectName: "keepConfirmation"
        shown: screen.confirmKeep !== null
        title: screen.confirmKeep ? logic.keepTitle(screen.confirmKeep.group) : ""
        message: screen.confirmKeep ? logic.keepMessage(screen.confirmKeep.path) : ""
        acceptText: "Оставить выбранную, остальные — в Корзину"
        cancelText: "Отмена"
        destructive: true
        onAccepted: {
            if (screen.confirmKeep)
                logic.keepOnly(screen.confirmKeep.group, screen.confirmKeep.path);
        }
        onDismissed: screen.confirmKeep = null
    }
}
