// The safe updates card's content: "Проверить обновления" (enabled as the presenter says), the
// note naming the update server, and one block by the update state: a note, a progress line,
// a label, or the offer (its label, release notes as plain text, "Установить обновление…"
// and "Что изменилось") with the install confirmation, shown while the model's flag is
// raised. Lays out and binds only.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

ColumnLayout {
    id: card

    required property SettingsViewPresenter presenter
    readonly property string kind: presenter.updateBlockKind

    Layout.fillWidth: true
    spacing: 10

    VandrelSecondaryButton {
        objectName: "checkUpdatesButton"
        text: "Проверить обновления"
        enabled: card.presenter.updateCheckEnabled
        onClicked: card.presenter.checkForUpdates()
    }

    Text {
        objectName: "updateServerNote"
        Layout.fillWidth: true
        text: card.presenter.updateServerNote
        textFormat: Text.PlainText
        font: VandrelTheme.body
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    Text {
        objectName: "updateNote"
        Layout.fillWidth: true
        visible: card.kind === "note"
        text: card.presenter.updateBlockText
        textFormat: Text.PlainText
        font: VandrelTheme.body
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    RowLayout {
        objectName: "updateProgress"
        Layout.fillWidth: true
        visible: card.kind === "progress"
        spacing: 8

        BusyIndicator {
            padding: 0
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            running: parent.visible
            Accessible.name: card.presenter.updateBlockText
        }

        Text {
            objectName: "updateProgressText"
            Layout.fillWidth: true
            text: card.presenter.updateBlockText
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }

    SymbolLabel {
        objectName: "updateLabel"
        visible: card.kind === "label"
        symbol: card.presenter.updateBlockSymbol
        text: card.presenter.updateBlockText
        color: VandrelTheme.color(card.presenter.updateBlockTone)
    }

    ColumnLayout {
        objectName: "updateOffer"
        Layout.fillWidth: true
        visible: card.kind === "offer"
        spacing: 8

        SymbolLabel {
            objectName: "offerTitle"
            symbol: card.presenter.updateBlockSymbol
            text: card.presenter.updateBlockText
            color: VandrelTheme.color(card.presenter.updateBlockTone)
        }

        Text {
            objectName: "releaseNotes"
            Layout.fillWidth: true
            visible: text !== ""
            text: card.presenter.releaseNotes
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        RowLayout {
            spacing: 8

            VandrelPrimaryButton {
                objectName: "installUpdateButton"
                text: "Установить обновление…"
                onClicked: card.presenter.requestInstall()
            }

            VandrelSecondaryButton {
                objectName: "releasePageButton"
                text: "Что изменилось"
                onClicked: card.presenter.openReleasePage()
            }
        }
    }

    VandrelConfirmDialog {
        objectName: "installConfirmation"
        shown: card.presenter.installConfirmationShown
        title: card.presenter.installDialogTitle
        message: "Сначала пакет будет проверен по подписи и SHA-256. Затем приложение дождётся durable checkpoint, безопасно остановит очередь, установит обновление и перезапустится. При ошибке старая версия будет восстановлена."
        acceptText: "Скачать и установить"
        cancelText: "Позже"
        onAccepted: card.presenter.confirmInstall()
        onDismissed: card.presenter.closeInstallConfirmation()
    }
}
