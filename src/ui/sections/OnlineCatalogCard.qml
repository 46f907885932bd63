// The online catalog card's content: the status line, what is sent, the action area (the
// pending code with its two buttons, the four buttons of enabled sync, or the connect
// button), the progress line while an operation runs (its place kept while none does), the
// result line, the last operations in a closed flat disclosure, and the revoke confirmation.
// The screen owns whether that confirmation is shown (`revokeConfirmationShown`): "Отозвать
// доступ…" asks for it by revokeRequested(), every close reports revokeClosed(). Lays out and
// binds only.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

// The history's rows are made by the flat disclosure's loader in this file's context, so the
// ids resolve; the linter does not follow ids into a component assigned to a property.
// qmllint disable unqualified

ColumnLayout {
    id: card

    required property SettingsViewPresenter presenter
    property bool revokeConfirmationShown: false
    property bool historyExpanded: false

    signal revokeRequested
    signal revokeClosed

    Layout.fillWidth: true
    spacing: 10

    SymbolLabel {
        objectName: "catalogStatus"
        symbol: card.presenter.catalogStatusSymbol
        text: card.presenter.catalogStatusText
        color: VandrelTheme.color(card.presenter.catalogStatusTone)
    }

    Text {
        Layout.fillWidth: true
        text: "Передаются только UUID и наклейка диска, файловая система, названия полностью проверенных проектов, количество файлов, объём и дата проверки. Видео, Dropbox tokens, bookmarks, .partial и checkpoints не отправляются."
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        objectName: "pairingArea"
        Layout.fillWidth: true
        visible: card.presenter.catalogVariant === "pairing"
        spacing: 8

        RowLayout {
            spacing: 12

            Text {
                text: "Код подтверждения"
                textFormat: Text.PlainText
                font: VandrelTheme.body
                color: VandrelTheme.textSecondary
            }

            TextEdit {
                objectName: "userCode"
                text: card.presenter.userCode
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font.family: "monospace"
                // The title-3 size.
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: VandrelTheme.textPrimary
                selectionColor: VandrelTheme.accent
                selectedTextColor: VandrelTheme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: "Код подтверждения " + text
            }
        }

        VandrelSecondaryButton {
            objectName: "openApprovalPageButton"
            text: "Открыть страницу подтверждения"
            onClicked: card.presenter.reopenApprovalPage()
        }

        VandrelSecondaryButton {
            objectName: "pollApprovalButton"
            text: "Проверить подтверждение"
            enabled: !card.presenter.catalogBusy
            onClicked: card.presenter.pollCatalog()
        }
    }

    Flow {
        objectName: "enabledSyncArea"
        Layout.fillWidth: true
        visible: card.presenter.catalogVariant === "enabledSync"
        enabled: !card.presenter.catalogBusy
        spacing: 8

        VandrelSecondaryButton {
            objectName: "uploadCatalogButton"
            text: "Отправить изменения сейчас"
            onClicked: card.presenter.uploadCatalog()
        }

        VandrelSecondaryButton {
            objectName: "rotateCatalogKeyButton"
            text: "Заменить ключ устройства"
            onClicked: card.presenter.rotateCatalogKey()
        }

        VandrelSecondaryButton {
            objectName: "disableCatalogButton"
            text: "Отключить на этом компьютере"
            onClicked: card.presenter.disableCatalogLocally()
        }

        VandrelSecondaryButton {
            objectName: "revokeCatalogButton"
            text: "Отозвать доступ…"
            labelColor: VandrelTheme.danger
            onClicked: card.revokeRequested()
        }
    }

    VandrelPrimaryButton {
        objectName: "connectCatalogButton"
        visible: card.presenter.catalogVariant === "connect"
        enabled: !card.presenter.catalogBusy
        text: "Подключить этот компьютер…"
        onClicked: card.presenter.connectCatalog()
    }

    // The progress line keeps its place while no operation runs, so that the lines and cards
    // below it stay where they are as operations start and end.
    Item {
        Layout.fillWidth: true
        implicitHeight: Math.max(16, progressText.implicitHeight)

        RowLayout {
            objectName: "catalogProgress"
            anchors.fill: parent
            visible: card.presenter.catalogBusy
            spacing: 8

            BusyIndicator {
                padding: 0
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                running: card.presenter.catalogBusy
                Accessible.name: "Безопасная операция с каталогом…"
            }

            Text {
                id: progressText

                text: "Безопасная операция с каталогом…"
                textFormat: Text.PlainText
                font: VandrelTheme.callout
                color: VandrelTheme.textSecondary
            }
        }
    }

    Text {
        objectName: "catalogResultLine"
        Layout.fillWidth: true
        visible: text !== ""
        text: card.presenter.catalogResultLine
        textFormat: Text.PlainText
        font: VandrelTheme.callout
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    VandrelCollapsibleFlat {
        objectName: "catalogHistory"
        visible: card.presenter.catalogOperationsShown
        title: "Последние операции"
        expanded: card.historyExpanded
        onToggleRequested: card.historyExpanded = !card.historyExpanded
        // A column, not a layout: operations come and go while shown, and a positioner lets go of
        // a freed row at once where a layout would still list it.
        content: Column {
            objectName: "catalogOperationRows"
            spacing: 4

            Repeater {
                model: card.presenter.catalogOperations

                RowLayout {
                    id: operation

                    required property string event
                    required property string value

                    objectName: "catalogOperation"
                    width: parent.width
                    spacing: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: operation.event + ": " + operation.value

                    Text {
                        Layout.fillWidth: true
                        text: operation.event
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                        wrapMode: Text.WrapAnywhere
                    }

                    Text {
                        text: operation.value
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: 11
                        color: VandrelTheme.textSecondary
                    }
                }
            }
        }
    }

    VandrelConfirmDialog {
        objectName: "revokeConfirmation"
        shown: card.revokeConfirmationShown
        title: "Отозвать доступ этого компьютера?"
        message: "Локальная отправка выключится до сетевого запроса. Каталог на сервере не удаляется, очередь и Dropbox не изменяются."
        acceptText: "Отключить и отозвать доступ"
        cancelText: "Отмена"
        destructive: true
        onAccepted: card.presenter.confirmCatalogRevoke()
        onDismissed: card.revokeClosed()
    }
}
