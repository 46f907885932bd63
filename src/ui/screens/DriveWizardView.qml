// Stand-in of the drive wizard sheet: it dismisses itself through `shell`.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens
import Vandrel.Shell

StandInScreen {
    id: wizard

    required property var model
    required property ShellState shell

    title: "Подключение диска"

    VandrelSecondaryButton {
        objectName: "closeWizardButton"
        text: "Закрыть"
        onClicked: wizard.shell.driveWizard = false
    }
}
