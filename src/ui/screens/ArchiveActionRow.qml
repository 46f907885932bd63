// The archive screen's action row: the primary button of the stage (Ctrl+Return while it is
// enabled; its help as tooltip and accessible description), then the queue-new-shoots and the
// check-again buttons when shown.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

RowLayout {
    id: row

    required property ArchiveScreenPresenter presenter

    Layout.fillWidth: true
    spacing: 12

    VandrelPrimaryButton {
        id: primary

        objectName: "primaryButton"
        text: row.presenter.primaryTitle
        enabled: row.presenter.primaryEnabled
        Accessible.description: row.presenter.primaryHelp
        onClicked: row.presenter.performPrimaryAction()

        Shortcut {
            sequences: ["Ctrl+Return", "Ctrl+Enter"]
            enabled: primary.enabled && primary.visible
            onActivated: row.presenter.performPrimaryAction()
        }

        VandrelToolTip {
            text: row.presenter.primaryHelp
            shown: row.presenter.primaryHelp !== "" && (primary.hovered || primary.visualFocus)
        }
    }

    VandrelSecondaryButton {
        id: queueButton

        objectName: "queueButton"
        visible: row.presenter.queueButtonTitle !== ""
        text: row.presenter.queueButtonTitle
        Accessible.description: row.presenter.queueButtonHelp
        onClicked: row.presenter.queueNewShoots()

        VandrelToolTip {
            text: row.presenter.queueButtonHelp
            shown: queueButton.hovered || queueButton.visualFocus
        }
    }

    VandrelSecondaryButton {
        id: checkAgainButton

        objectName: "checkAgainButton"
        visible: row.presenter.checkAgainVisible
        text: "Свериться с Dropbox"
        Accessible.description: row.presenter.checkAgainHelp
        onClicked: row.presenter.checkAgain()

        VandrelToolTip {
            text: row.presenter.checkAgainHelp
            shown: checkAgainButton.hovered || checkAgainButton.visualFocus
        }
    }

    Item {
        Layout.fillWidth: true
    }
}
