// Everything the main window presents over the working layout: the drive wizard and
// attention sheets (by the shell's flags), the error alert (above a sheet) and the four
// confirmations the screens raise through the model. ShellDialogsPresenter decides. A host
// whose screens show their own commit dialog sets showsCommitConfirmation to false.
import QtQuick
import QtQuick.Controls
import Vandrel.Design
import Vandrel.Shell

Item {
    id: dialogs

    required property QtObject model
    required property ShellState shell
    property bool showsCommitConfirmation: true
    // The layout by sections hosts the dialogs: texts name its controls.
    property bool sectionsLayout: false
    readonly property alias presenter: presenter

    ShellDialogsPresenter {
        id: presenter

        model: dialogs.model
        sectionsLayout: dialogs.sectionsLayout
    }

    Popup {
        id: driveWizard

        objectName: "driveWizardSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 700
        height: 600
        padding: 0
        modal: true
        Overlay.modal: Rectangle { color: VandrelTheme.modalScrim }
        focus: true
        closePolicy: Popup.CloseOnEscape

        readonly property bool shown: dialogs.shell.driveWizard

        onShownChanged: shown ? open() : close()
        onOpened: wizard.setSource(dialogs.shell.driveWizardSource, { model: dialogs.model, shell: dialogs.shell })
        onClosed: {
            wizard.source = ""
            dialogs.shell.driveWizard = false
        }

        background: Rectangle {
            radius: 10
            color: VandrelTheme.panelBackground
            border.color: VandrelTheme.border
        }

        Item {
            anchors.fill: parent
            Accessible.role: Accessible.Dialog
            Accessible.name: "Подключение диска"

            Loader {
                id: wizard

                anchors.fill: parent
            }
        }
    }

    AttentionSheet {
        objectName: "attentionSheet"
        model: dialogs.model
        shell: dialogs.shell
    }

    VandrelConfirmDialog {
        objectName: "startConfirmation"
        shown: presenter.startShown
        title: presenter.startTitle
        message: presenter.startMessage
        acceptText: presenter.startButton
        cancelText: presenter.cancelButton
        onAccepted: presenter.acceptStart()
        onDismissed: presenter.closeStart()
    }

    VandrelConfirmDialog {
        objectName: "moveConfirmation"
        shown: presenter.moveShown
        title: presenter.moveTitle
        message: presenter.moveMessage
        acceptText: presenter.moveButton
        cancelText: presenter.cancelButton
        onAccepted: presenter.acceptMove()
        onDismissed: presenter.closeMove()
    }

    VandrelConfirmDialog {
        objectName: "retireConfirmation"
        shown: presenter.retireShown
        title: presenter.retireTitle
        message: presenter.retireMessage
        acceptText: presenter.retireButton
        cancelText: presenter.cancelButton
        destructive: true
        onAccepted: presenter.acceptRetire()
        onDismissed: presenter.closeRetire()
    }

    VandrelConfirmDialog {
        objectName: "commitConfirmation"
        shown: dialogs.showsCommitConfirmation && presenter.commitShown
        title: presenter.commitTitle
        message: presenter.commitMessage
        acceptText: presenter.commitButton
        cancelText: presenter.cancelButton
        onAccepted: presenter.acceptCommit()
        onDismissed: presenter.closeCommit()
    }

    // Last, and above the sheets: a failing action of a sheet shows over it.
    VandrelConfirmDialog {
        objectName: "errorAlert"
        z: 10
        shown: presenter.alertShown
        title: presenter.alertTitle
        message: presenter.alertMessage
        acceptText: presenter.alertButton
        onAccepted: presenter.closeAlert()
        onDismissed: presenter.closeAlert()
    }
}
