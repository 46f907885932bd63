// The window's one confirmation: a modal dialog with a title, a message and one or two
// buttons, centred over the window, shown while `shown` holds. Return, Enter and Space act on
// the button that holds the focus (Tab moves it); with neither button focused, as at every
// opening, Return and Enter accept, unless the accept is `destructive`: what removes something
// or withdraws access is confirmed only by its own button, clicked or focused, and a bare
// Return leaves the dialog open. Escape or the cancel button dismiss it. A `destructive`
// accept is a neutral button with its label in the theme's danger colour. `accepted` is emitted for the accept
// button, `dismissed` at every close (after `accepted` too); the presenters' actions are
// idempotent.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vandrel.Design

Popup {
    id: dialog

    property bool shown: false
    property string title
    property string message
    property string acceptText
    // Empty: no cancel button.
    property string cancelText
    property bool destructive: false

    signal accepted()
    signal dismissed()

    function accept() {
        dialog.accepted()
        dialog.close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 440
    modal: true
    Overlay.modal: Rectangle { color: VandrelTheme.modalScrim }
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: dismissed()
    // Each opening starts with no button focused (the popup would keep the last one).
    onOpened: dialog.contentItem.forceActiveFocus()

    background: Rectangle {
        radius: 10
        color: VandrelTheme.panelBackground
        border.color: VandrelTheme.border
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 12
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        // Reached only while no button holds the focus: a focused button takes Return and
        // Enter as its own click (VandrelButton) and they go no further.
        Keys.onReturnPressed: if (!dialog.destructive) dialog.accept()
        Keys.onEnterPressed: if (!dialog.destructive) dialog.accept()

        Label {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            text: dialog.title
            textFormat: Text.PlainText
            font: VandrelTheme.bodyEmphasized
            color: VandrelTheme.textPrimary
            wrapMode: Text.Wrap
        }

        Label {
            objectName: "dialogMessage"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialog.message
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 8
            spacing: 8

            VandrelSecondaryButton {
                objectName: "cancelButton"
                visible: dialog.cancelText !== ""
                text: dialog.cancelText
                onClicked: dialog.close()
            }

            VandrelButton {
                objectName: "acceptButton"
                text: dialog.acceptText
                font: VandrelTheme.buttonLabel
                // Danger on the accent fill would not read: a destructive accept is neutral.
                buttonStyle: dialog.destructive ? 1 : 0
                labelColor: dialog.destructive ? VandrelTheme.danger : VandrelTheme.textPrimary
                onClicked: dialog.accept()
            }
        }
    }
}
