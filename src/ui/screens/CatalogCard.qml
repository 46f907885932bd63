// The online catalog card: why it exists, the banners of an unavailable server and of a code
// to confirm, the command row of the sync state (disabled while a catalog command runs), the
// last command's message, the four latest sends and, below, the service access section.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: card

    required property var model
    required property SettingsPresenter presenter
    readonly property bool busy: card.model ? card.model.catalogSyncBusy : false

    spacing: 12

    Text {
        Layout.fillWidth: true
        text: "Зачем: чтобы с любого компьютера и с телефона видеть, какой проект на каком диске лежит, и чтобы второй компьютер не качал то, что уже заархивирован первый. На сервер уходят сведения о дисках: наклейка, файловая система, папки съёмок, число файлов, объём и дата проверки. Ни содержимого файлов, ни ключей доступа."
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    VandrelBanner {
        objectName: "serverUnavailableBanner"
        visible: card.model ? card.model.catalogServerUnavailable : false
        tone: VandrelTone.Warning
        title: "Сервер каталога сейчас недоступен"
        detail: card.presenter.catalogUnavailableDetail
    }

    VandrelBanner {
        objectName: "authorizationBanner"
        visible: card.presenter.authorizationTitle !== ""
        tone: VandrelTone.Info
        title: card.presenter.authorizationTitle
        detail: "Страница подтверждения уже открыта. После подтверждения нажмите «Проверить подтверждение»."
        actionTitle: "Проверить подтверждение"
        onActionTriggered: card.presenter.pollCatalogAuthorization()
    }

    RowLayout {
        objectName: "catalogButtons"
        Layout.fillWidth: true
        spacing: 12

        VandrelSecondaryButton {
            visible: card.presenter.catalogButtons === "enabledSync"
            enabled: !card.busy
            text: "Отправить изменения сейчас"
            onClicked: card.presenter.uploadCatalogNow()
        }

        VandrelSecondaryButton {
            visible: card.presenter.catalogButtons === "enabledSync"
            enabled: !card.busy
            text: "Заменить ключ устройства"
            onClicked: card.presenter.rotateCatalogDeviceKey()
        }

        VandrelSecondaryButton {
            visible: card.presenter.catalogButtons === "enabledSync"
            enabled: !card.busy
            text: "Отключить на этом компьютере"
            onClicked: card.presenter.revokeCatalogDevice()
        }

        VandrelSecondaryButton {
            visible: card.presenter.catalogButtons === "recheckServer"
            enabled: !card.busy
            text: "Проверить сервер ещё раз"
            onClicked: card.presenter.connectCatalogDevice()
        }

        VandrelPrimaryButton {
            visible: card.presenter.catalogButtons === "connectDevice"
            enabled: !card.busy
            text: "Подключить устройство…"
            onClicked: card.presenter.connectCatalogDevice()
        }

        Item {
            Layout.fillWidth: true
        }
    }

    TextEdit {
        objectName: "catalogMessage"
        Layout.fillWidth: true
        visible: text !== ""
        text: card.presenter.catalogMessage
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        font: VandrelTheme.callout
        color: VandrelTheme.textSecondary
        selectionColor: VandrelTheme.accent
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ColumnLayout {
        objectName: "catalogHistory"
        Layout.fillWidth: true
        visible: card.presenter.historyRows.length > 0
        spacing: 8

        Text {
            Layout.topMargin: 4
            text: "Последние отправки"
            textFormat: Text.PlainText
            font: VandrelTheme.bodyEmphasized
            color: VandrelTheme.textPrimary
        }

        // In a column of its own: the list's length changes while shown, and a positioner lets go
        // of a freed row at once where a layout would still list it.
        Column {
            objectName: "catalogHistoryRows"
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: card.presenter.historyRows

                RowLayout {
                    id: entry

                    required property var modelData

                    width: parent.width

                    Text {
                        text: entry.modelData.createdAt
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textTertiary
                    }

                    Text {
                        text: entry.modelData.event
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textPrimary
                    }

                    Text {
                        text: entry.modelData.records
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textSecondary
                    }

                    Text {
                        visible: entry.modelData.errorCode !== ""
                        text: entry.modelData.errorCode
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.warning
                    }

                    Item {
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }

    ServiceAccessSection {
        Layout.fillWidth: true
        model: card.model
        presenter: card.presenter
    }
}
