// The updates card's content: the manifest address being edited (taken from the model when
// the card is made) with "Проверить", the offer's two buttons and release notes while a
// verified newer version is offered, and the note on safe installation.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: card

    required property var model
    required property QtObject shell
    readonly property string summary: logic.updateSummary
    // The address as typed; written into the model only by "Проверить".
    property string updateFeed: ""

    Component.onCompleted: updateFeed = card.model ? card.model.updateFeedURL : ""

    spacing: 12

    SettingsSystemPresenter {
        id: logic

        model: card.model
    }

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
            onClicked: logic.checkUpdateFeed(card.updateFeed)
        }
    }

    RowLayout {
        objectName: "offerRow"
        visible: logic.offerVisible
        spacing: 8

        VandrelSecondaryButton {
            objectName: "downloadPageButton"
            text: "Открыть страницу загрузки"
            Accessible.name: text
            onClicked: logic.openDownloadPage()
        }

        VandrelPrimaryButton {
            objectName: "installButton"
            text: "Установить безопасно"
            Accessible.name: text
            onClicked: logic.installOffer()
        }
    }

    Text {
        objectName: "releaseNotes"
        Layout.fillWidth: true
        visible: logic.offerVisible && logic.releaseNotes !== ""
        text: logic.releaseNotes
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
