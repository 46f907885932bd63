// The screen of the settings section: its screen bar over a scroll view of eight cards, 16 px
// apart and 20 px inside: the interface language, the speed limit, the launch switches, the
// security notes, the online catalog, the safe updates, the advanced group (a closed flat
// disclosure, AdvancedDiagnosticsCard) and the packaging note; over them, while the model's
// flag holds, the two-disk acceptance sheet. The screen owns two flags of its own: whether the
// advanced group is open and whether the catalog's revoke confirmation is shown (both false
// at first). A switch calls the model's setter and shows what the model publishes. Lays out
// and binds only: SettingsViewPresenter decides what every card shows and enables.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

Item {
    id: root

    required property QtObject model
    required property ShellState shell
    readonly property SettingsViewPresenter presenter: logic
    readonly property string title: "Настройки"
    property bool diagnosticsExpanded: false
    property bool showCatalogRevokeConfirmation: false

    Accessible.role: Accessible.Pane
    Accessible.name: title

    component LaunchSwitch: Switch {
        id: launchSwitch

        Layout.fillWidth: true
        font: VandrelTheme.body
        palette.window: VandrelTheme.textPrimary
        palette.windowText: VandrelTheme.textPrimary
        Accessible.name: launchSwitch.text
    }

    component Note: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    SettingsViewPresenter {
        id: logic

        model: root.model
    }

    Rectangle {
        anchors.fill: parent
        color: VandrelTheme.canvas
    }

    DualAcceptanceSheet {
        objectName: "dualAcceptanceSheet"
        model: root.model
        presenter: logic
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VandrelLocalScreenBar {
            objectName: "screenBar"
            title: root.title
            subtitle: "Рабочие параметры, восстановление и безопасные обновления."
        }

        ScrollView {
            id: scroll

            objectName: "settingsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            contentHeight: content.implicitHeight + 40
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                id: content

                objectName: "settingsContent"
                x: 20
                y: 20
                width: scroll.availableWidth - 40
                spacing: 16

                VandrelCardGroupBox {
                    objectName: "languageCard"
                    title: "Язык интерфейса"

                    RowLayout {
                        spacing: 12
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Текущий язык: Русский"

                        Text {
                            text: "Текущий язык"
                            textFormat: Text.PlainText
                            font: VandrelTheme.body
                            color: VandrelTheme.textSecondary
                        }

                        Text {
                            text: "Русский"
                            textFormat: Text.PlainText
                            font: VandrelTheme.body
                            color: VandrelTheme.textPrimary
                        }
                    }

                    Note {
                        text: "В этой сборке доступен русский интерфейс. Английский вариант пока не включён; смешанные служебные термины в пользовательских сообщениях считаются ошибкой."
                    }
                }

                VandrelCardGroupBox {
                    objectName: "speedCard"
                    title: "Скорость скачивания"

                    BandwidthPickerView {
                        objectName: "bandwidthPickerView"
                        Layout.fillWidth: true
                        presenter: logic
                    }

                    Text {
                        objectName: "bandwidthDescription"
                        Layout.fillWidth: true
                        text: logic.bandwidthDescription
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    Note {
                        text: "Mbps — мегабиты в секунду. Эквивалент MB/s рассчитывается как Mbps ÷ 8. Лимит общий для всех transfer streams."
                    }
                }

                VandrelCardGroupBox {
                    objectName: "launchCard"
                    title: "Запуск и восстановление"

                    LaunchSwitch {
                        objectName: "launchAtLoginSwitch"
                        text: "Запускать при входе в систему"
                        checked: logic.launchAtLogin
                        onToggled: {
                            logic.setLaunchAtLogin(checked)
                            checked = Qt.binding(() => logic.launchAtLogin)
                        }
                    }

                    LaunchSwitch {
                        objectName: "autoResumeSwitch"
                        text: "Автоматически продолжать очередь после запуска"
                        checked: logic.autoResume
                        onToggled: {
                            logic.setAutoResume(checked)
                            checked = Qt.binding(() => logic.autoResume)
                        }
                    }

                    LaunchSwitch {
                        objectName: "preventSleepSwitch"
                        text: "Не давать компьютеру уснуть во время активной загрузки"
                        checked: logic.preventSleep
                        onToggled: {
                            logic.setPreventSleep(checked)
                            checked = Qt.binding(() => logic.preventSleep)
                        }
                    }
                }

                VandrelCardGroupBox {
                    objectName: "securityCard"
                    title: "Безопасность и доступ"

                    SymbolLabel {
                        symbol: "lock.shield.fill"
                        text: "Dropbox OAuth хранится в хранилище паролей системы; Dropbox API работает только на чтение."
                        color: VandrelTheme.success
                    }

                    SymbolLabel {
                        symbol: "key.fill"
                        text: "Хранилище паролей (Secret Service) открывается со входом в систему и не привязано к подписи программы: обновление Vandrel пароль не спрашивает."
                        color: VandrelTheme.textPrimary
                    }

                    Note {
                        text: "Программа сама не отключает firewall и не меняет его правила."
                    }

                    SelectableCaption {
                        objectName: "walNote"
                        text: logic.walNote
                        font.family: "monospace"
                    }
                }

                VandrelCardGroupBox {
                    objectName: "catalogCard"
                    title: "Онлайн-каталог архивных дисков"

                    OnlineCatalogCard {
                        objectName: "onlineCatalogCard"
                        presenter: logic
                        revokeConfirmationShown: root.showCatalogRevokeConfirmation
                        onRevokeRequested: root.showCatalogRevokeConfirmation = true
                        onRevokeClosed: root.showCatalogRevokeConfirmation = false
                    }
                }

                VandrelCardGroupBox {
                    objectName: "updatesCard"
                    title: "Безопасные обновления"

                    SafeUpdatesCard {
                        objectName: "safeUpdatesCard"
                        presenter: logic
                    }
                }

                VandrelCardGroupBox {
                    objectName: "advancedCard"
                    title: "Дополнительно"

                    AdvancedDiagnosticsCard {
                        objectName: "diagnosticsGroup"
                        presenter: logic
                        expanded: root.diagnosticsExpanded
                        onToggleRequested: root.diagnosticsExpanded = !root.diagnosticsExpanded
                    }
                }

                VandrelCardGroupBox {
                    objectName: "packagingCard"
                    title: "Упаковка"

                    Note {
                        text: "Обновления подписаны ключом Ed25519 и до установки проверяются по подписи и SHA-256."
                    }
                }
            }
        }
    }
}
