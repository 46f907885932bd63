// The updates card's content: the manifest address being edited (the screen's, which the
// screen takes from the model when it is made, so folding the card keeps what was typed) with
// "Проверить", the offer's two buttons and release notes while a
// verified newer version is offered, and the note on safe installation.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: card

    // The screen's presenter, shared by its cards.
    required property SettingsSystemPresenter presenter
    // The address as typed; written into the model only by "Проверить". Typing replaces the
    // caller's binding, so the caller follows updateFeedChanged to keep it.
    required property string updateFeed

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        TextField {
            objectName: "feedField"
            Layout.fillWidth: true
            Layout.maximumWidth: 420
            text: card.updateFeed
            placeholderText: "Адрес манифеста обновлений (https://…)"
            Accessible.name: "Адрес манифеста обновлений"
            onTextEdited: card.updateFeed = text
        }

        VandrelSecondaryButton {
            objectName: "checkButton"
            text: "Проверить"
            Accessible.name: text
            onClicked: card.presenter.checkUpdateFeed(card.updateFeed)
        }
    }

    RowLayout {
        objectName: "offerRow"
        visible: card.presenter.offerVisible
        spacing: 8

        VandrelSecondaryButton {
            objectName: "downloadPageButton"
            text: "Открыть страницу загрузки"
            Accessible.name: text
            onClicked: card.presenter.openDownloadPage()
        }

        VandrelPrimaryButton {
            objectName: "installButton"
            text: "Установить безопасно"
            Accessible.name: text
            onClicked: card.presenter.installOffer()
        }
    }

    Text {
        objectName: "releaseNotes"
        Layout.fillWidth: true
        visible: card.presenter.offerVisible && card.presenter.releaseNotes !== ""
        text: card.presenter.releaseNotes
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    Text {
        Layout.fillWidth: true
        text: "Обновление ставится только между файлами: незавершённые части не теряются."
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }
}
