// The about card's content: what the program does, its promise about Dropbox, and the
// bundle identifier.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: card

    // The screen's presenter, shared by its cards.
    required property SettingsSystemPresenter presenter

    spacing: 12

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
        text: card.presenter.identifierLine
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textTertiary
        wrapMode: Text.Wrap
    }
}
