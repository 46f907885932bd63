// The launch and recovery card's content: three switches that show the model's values and
// call its commands (a refused change snaps back), and the note on manual pauses.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: card

    required property var model
    required property QtObject shell
    readonly property string summary: logic.launchSummary

    spacing: 12

    SettingsSystemPresenter {
        id: logic

        model: card.model
    }

    // A switch row with a light knob on the dark panel.
    component LaunchSwitch: Switch {
        id: launchSwitch

        Layout.fillWidth: true
        palette.window: VandrelTheme.textPrimary
        Accessible.name: launchSwitch.text
    }

    LaunchSwitch {
        objectName: "launchAtLoginSwitch"
        text: "Запускать программу при входе в систему"
        checked: logic.launchAtLogin
        onToggled: {
            logic.setLaunchAtLogin(checked)
            checked = Qt.binding(() => logic.launchAtLogin)
        }
    }

    LaunchSwitch {
        objectName: "autoResumeSwitch"
        text: "Автоматически продолжать очередь после перезапуска и подключения диска"
        checked: logic.autoResume
        onToggled: {
            logic.setAutoResume(checked)
            checked = Qt.binding(() => logic.autoResume)
        }
    }

    LaunchSwitch {
        objectName: "preventSleepSwitch"
        text: "Не давать компьютеру уснуть, пока идёт копирование или сканирование"
        checked: logic.preventSleep
        onToggled: {
            logic.setPreventSleep(checked)
            checked = Qt.binding(() => logic.preventSleep)
        }
    }

    Text {
        Layout.fillWidth: true
        text: "Пауза, поставленная вручную, важнее автопродолжения: после неё очередь ждёт вашей команды."
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }
}
