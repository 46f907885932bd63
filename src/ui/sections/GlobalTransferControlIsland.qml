// The transfer control island at the end of the header, 300 × 34: the video queue's status
// (150 px), the one main button (96 × 28) and the menu of further commands behind a 28 × 28
// "ellipsis" button. The space bar presses the main button while it is enabled, unless the
// item with the focus uses the space bar itself (text fields; buttons and check boxes while
// they show keyboard focus, not merely kept after a click): then the key stays with that
// item. The presenter decides every text and enabled state and gives the commands.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Vandrel.Design
import Vandrel.Sections

Rectangle {
    id: root

    required property GlobalHeaderPresenter presenter
    readonly property T.Control focusedControl: root.Window.activeFocusItem as T.Control

    implicitWidth: 300
    implicitHeight: 34
    radius: 8
    color: VandrelTheme.control
    border.width: 1
    border.color: VandrelTheme.border
    Accessible.role: Accessible.Grouping
    Accessible.name: "Управление Video Queue"

    Shortcut {
        objectName: "spaceShortcut"
        sequence: "Space"
        context: Qt.WindowShortcut
        enabled: root.presenter.buttonEnabled
                 && !root.presenter.takesSpace(root.Window.activeFocusItem,
                                               root.focusedControl !== null && root.focusedControl.visualFocus)
        onActivated: root.presenter.playControl()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 4

        Item {
            objectName: "islandStatus"
            Layout.preferredWidth: 150
            Layout.maximumWidth: 150
            Layout.fillHeight: true
            Accessible.role: Accessible.StaticText
            Accessible.name: "Состояние Video Queue: " + root.presenter.statusText

            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 4

                VandrelSymbol {
                    id: statusSymbol

                    anchors.verticalCenter: parent.verticalCenter
                    name: root.presenter.statusSymbol
                    size: 12
                    color: VandrelTheme.color(root.presenter.statusColor)
                }

                Text {
                    objectName: "statusText"
                    width: parent.width - statusSymbol.width - parent.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.presenter.statusText
                    textFormat: Text.PlainText
                    font: VandrelTheme.captionEmphasized
                    color: VandrelTheme.color(root.presenter.statusColor)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
            }
        }

        VandrelHeaderButton {
            id: mainButton

            objectName: "mainButton"
            Layout.preferredWidth: 96
            Layout.maximumWidth: 96
            implicitHeight: 28
            text: root.presenter.buttonTitle
            enabled: root.presenter.buttonEnabled
            Accessible.name: "Глобальное управление Video Queue: " + root.presenter.buttonTitle
            Accessible.description: root.presenter.buttonHint
            onClicked: root.presenter.playControl()

            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 8)
                    spacing: 4

                    VandrelSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.presenter.buttonSymbol
                        size: 11
                        color: mainButton.enabled ? VandrelTheme.textPrimary : VandrelTheme.textDisabled
                    }

                    Text {
                        objectName: "buttonLabel"
                        width: Math.min(implicitWidth, 96 - 8 - 11 - 4)
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.presenter.buttonTitle
                        textFormat: Text.PlainText
                        font: VandrelTheme.captionEmphasized
                        color: mainButton.enabled ? VandrelTheme.textPrimary : VandrelTheme.textDisabled
                        maximumLineCount: 1
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: Math.floor(VandrelTheme.captionEmphasized.pixelSize * 0.86)
                        elide: Text.ElideRight
                    }
                }
            }

            VandrelToolTip {
                text: root.presenter.buttonTitle + " — единая команда для Video Queue"
                shown: mainButton.hovered || mainButton.visualFocus
            }
        }

        Button {
            id: menuButton

            objectName: "menuButton"
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            padding: 0
            Accessible.name: "Дополнительные команды Video Queue"
            Accessible.description: "Дополнительные команды очереди"
            Keys.onReturnPressed: menuButton.clicked()
            Keys.onEnterPressed: menuButton.clicked()
            onClicked: menu.open()

            background: Rectangle {
                radius: 6
                color: menuButton.down ? VandrelTheme.controlPressed : "transparent"
                border.width: menuButton.visualFocus ? 1 : 0
                border.color: VandrelTheme.accent
            }

            contentItem: Item {
                VandrelSymbol {
                    anchors.centerIn: parent
                    name: "ellipsis"
                    size: 11
                    color: VandrelTheme.textSecondary
                }
            }

            VandrelToolTip {
                text: "Дополнительные команды очереди"
                shown: menuButton.hovered || menuButton.visualFocus
            }

            Menu {
                id: menu

                objectName: "islandMenu"
                y: menuButton.height + 4

                MenuItem {
                    objectName: "openQueueItem"
                    text: "Открыть очередь"
                    Accessible.name: text
                    onTriggered: root.presenter.openQueue()
                }

                MenuSeparator {}

                MenuItem {
                    objectName: "downloadNextItem"
                    text: "Скачать только 1 следующий файл"
                    enabled: root.presenter.downloadNextEnabled
                    Accessible.name: text
                    onTriggered: root.presenter.downloadNextFile()
                }

                // "Остановить после текущего файла" is added and removed (stopItem) as the
                // presenter lists it: a hidden item would keep its place in the menu.
                property MenuItem stopItem: null

                function syncStopItem() {
                    if (root.presenter.stopAfterCurrentListed && !stopItem) {
                        stopItem = stopItemComponent.createObject(root)
                        addItem(stopItem)
                    } else if (!root.presenter.stopAfterCurrentListed && stopItem) {
                        removeItem(stopItem)
                        stopItem = null
                    }
                }

                Component.onCompleted: syncStopItem()

                Connections {
                    target: root.presenter

                    function onIslandChanged() {
                        menu.syncStopItem()
                    }
                }
            }

            Component {
                id: stopItemComponent

                MenuItem {
                    objectName: "stopAfterCurrentItem"
                    text: "Остановить после текущего файла"
                    Accessible.name: text
                    onTriggered: root.presenter.stopAfterCurrentFile()
                }
            }
        }
    }
}
