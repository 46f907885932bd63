// The launch and recovery card's content: three switches that show the model's values and
// call its commands (a refused change snaps back), and the note on manual pauses.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: card

    // The screen's presenter, shared by its cards.
    required property SettingsSystemPresenter presenter

    spacing: 12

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
        checked: card.presenter.launchAtLogin
        onToggled: {
            card.presenter.setLaunchAtLogin(checked)
            checked = Qt.binding(() => card.presenter.launchAtLogin)
        }
    }

    LaunchSwitch {
        objectName: "autoResumeSwitch"
        text: "Автоматически продолжать очередь после перезапуска и подключения диска"
        checked: card.presenter.autoResume
        onToggled: {
            card.presenter.setAutoResume(checked)
            checked = Qt.binding(() => card.presenter.autoResume)
        }
    }

    LaunchSwitch {
        objectName: "preventSleepSwitch"
        text: "Не давать компьютеру уснуть, пока идёт копирование или сканирование"
        checked: card.presenter.preventSleep
        onToggled: {
            card.presenter.setPreventSleep(checked)
            checked = Qt.binding(() => card.presenter.preventSleep)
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
