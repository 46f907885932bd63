// Stand-in of the disks screen: the drive wizard through `shell`.
import QtQuick
import Vandrel.Design
import Vandrel.Screens
import Vandrel.Shell

StandInScreen {
    id: screen

    required property var model
    required property ShellState shell

    title: "Диски"

    VandrelSecondaryButton {
        objectName: "driveWizardButton"
        text: "Подключить диск…"
        onClicked: screen.shell.driveWizard = true
    }
}
