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
        ToolTip.text: row.presenter.primaryHelp
        ToolTip.visible: row.presenter.primaryHelp !== "" && (hovered || visualFocus)
        ToolTip.delay: 500
        onClicked: row.presenter.performPrimaryAction()

        Shortcut {
            sequences: ["Ctrl+Return", "Ctrl+Enter"]
            enabled: primary.enabled && primary.visible
            onActivated: row.presenter.performPrimaryAction()
        }
    }

    VandrelSecondaryButton {
        objectName: "queueButton"
        visible: row.presenter.queueButtonTitle !== ""
        text: row.presenter.queueButtonTitle
        Accessible.description: row.presenter.queueButtonHelp
        ToolTip.text: row.presenter.queueButtonHelp
        ToolTip.visible: hovered || visualFocus
        ToolTip.delay: 500
        onClicked: row.presenter.queueNewShoots()
    }

    VandrelSecondaryButton {
        objectName: "checkAgainButton"
        visible: row.presenter.checkAgainVisible
        text: "Свериться с Dropbox"
        Accessible.description: row.presenter.checkAgainHelp
        ToolTip.text: row.presenter.checkAgainHelp
        ToolTip.visible: hovered || visualFocus
        ToolTip.delay: 500
        onClicked: row.presenter.checkAgain()
    }

    Item {
        Layout.fillWidth: true
    }
}
