// The about card's content: what the program does, its promise about Dropbox, and the
// bundle identifier.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: card

    required property var model
    required property QtObject shell
    readonly property string summary: logic.aboutSummary

    spacing: 12

    SettingsSystemPresenter {
        id: logic

        model: card.model
    }

    Text {
        Layout.fillWidth: true
        text: "Vandrel копирует съёмки из Dropbox на набор архивных дисков и следит, чтобы каждая лежала ровно в одной копии."
        textFormat: Text.PlainText
        font: VandrelTheme.body
        color: VandrelTheme.textPrimary
        wrapMode: Text.Wrap
    }

    Text {
        Layout.fillWidth: true
        text: "Dropbox — только чтение: программа не умеет ни изменять, ни удалять облачные файлы. Запись на диск идёт во временный файл и подтверждается контрольной суммой до того, как файл получит настоящее имя."
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    Text {
        objectName: "identifierLine"
        Layout.fillWidth: true
        text: logic.identifierLine
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textTertiary
        wrapMode: Text.Wrap
    }
}
