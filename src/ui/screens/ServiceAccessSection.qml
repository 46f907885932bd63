// The service access section of the catalog card: the switch (it writes the model's value and
// binds to it again, so a refused change snaps back), what the catalog's owner may ask, and
// the five latest answers or a line saying there were none.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: section

    required property var model
    required property SettingsPresenter presenter

    spacing: 8

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: VandrelTheme.divider
    }

    Switch {
        id: toggle

        objectName: "serviceAccessSwitch"
        text: "Разрешить сервисный доступ"
        font: VandrelTheme.body
        checked: section.model ? section.model.serviceAccessEnabled : false
        Accessible.name: text
        onToggled: {
            if (section.model)
                section.model.serviceAccessEnabled = checked
            checked = Qt.binding(() => section.model ? section.model.serviceAccessEnabled : false)
        }

        contentItem: Text {
            leftPadding: toggle.indicator.width + toggle.spacing
            text: toggle.text
            textFormat: Text.PlainText
            font: toggle.font
            color: VandrelTheme.textPrimary
            verticalAlignment: Text.AlignVCenter
        }
    }

    Text {
        Layout.fillWidth: true
        text: "Владелец каталога может спросить у этого компьютера, что происходит: текущий этап и его время, журнал событий, ошибки, очередь, диски, версии, этапы проверки. Программа только отвечает на вопросы из этого списка; в ответах бывают названия съёмок и пути папок на дисках. Команд, файлов, ключей и паролей через этот канал нет, секреты в ответе скрываются. К компьютеру никто не подключается: он сам раз в минуту спрашивает сервер. Каждый вопрос и ответ остаются в журнале каталога."
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    Text {
        objectName: "noAnswersText"
        visible: section.presenter.answerRows.length === 0
        text: "Вопросов к этому компьютеру ещё не было."
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textTertiary
    }

    ColumnLayout {
        objectName: "serviceAnswers"
        Layout.fillWidth: true
        visible: section.presenter.answerRows.length > 0
        spacing: 8

        Text {
            Layout.topMargin: 4
            text: "Последние ответы"
            textFormat: Text.PlainText
            font: VandrelTheme.bodyEmphasized
            color: VandrelTheme.textPrimary
        }

        // In a column of its own: the list's length changes while shown, and a positioner lets go
        // of a freed row at once where a layout would still list it.
        Column {
            objectName: "serviceAnswerRows"
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: section.presenter.answerRows

                RowLayout {
                    id: answer

                    required property var modelData

                    width: parent.width

                    Text {
                        Layout.alignment: Qt.AlignBaseline
                        text: answer.modelData.answeredAt
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textTertiary
                    }

                    Text {
                        Layout.alignment: Qt.AlignBaseline
                        Layout.fillWidth: !answer.modelData.refused
                        text: answer.modelData.probes
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textPrimary
                        wrapMode: Text.Wrap
                    }

                    Text {
                        Layout.alignment: Qt.AlignBaseline
                        Layout.fillWidth: true
                        visible: answer.modelData.refused
                        text: "сервер не принял"
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.warning
                    }
                }
            }
        }
    }
}
