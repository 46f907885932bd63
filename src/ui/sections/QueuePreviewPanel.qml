// The stored queue preview while the queue is empty, in a card titled "Queue preview —
// скачивание ещё не запущено": what would enter the queue and what is left out, the reasons
// (folded at first; their rows made only while open, each reason on one line with the whole
// text in its tooltip) and the save button, which raises the confirmation dialog. Only the
// dialog's "Подтверждаю очередь" saves; "Отмена", Escape or any other close only lower the
// model's flag. Lays out and binds; the presenter decides.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

VandrelCardGroupBox {
    id: panel

    property QueueViewPresenter presenter: null
    readonly property var preview: presenter ? presenter.preview : ({})

    objectName: "queuePreviewPanel"
    title: "Queue preview — скачивание ещё не запущено"

    PreviewLine {
        objectName: "eligibleLine"
        label: "Войдут в очередь"
        value: panel.preview.eligible || ""
    }

    PreviewLine {
        objectName: "excludedLine"
        label: "Исключено"
        value: panel.preview.excluded || ""
    }

    AbstractButton {
        id: disclosure

        objectName: "reasonsDisclosure"
        visible: panel.preview.hasReasons === true
        padding: 2
        text: "Причины исключения"
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.description: checked ? "раскрыто" : "свёрнуто"
        checked: panel.presenter !== null && panel.presenter.reasonsExpanded
        onClicked: panel.presenter.reasonsExpanded = !panel.presenter.reasonsExpanded

        contentItem: RowLayout {
            spacing: 6

            VandrelSymbol {
                name: "chevron.right"
                size: 10
                color: VandrelTheme.textSecondary
                rotation: disclosure.checked ? 90 : 0
            }

            Text {
                text: disclosure.text
                textFormat: Text.PlainText
                font: VandrelTheme.bodyEmphasized
                color: VandrelTheme.textPrimary
            }
        }

        background: Rectangle {
            radius: 4
            color: "transparent"
            border.width: disclosure.visualFocus ? 2 : 0
            border.color: VandrelTheme.accent
        }
    }

    Loader {
        objectName: "reasonRows"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        active: disclosure.visible && disclosure.checked
        visible: active
        sourceComponent: Column {
            spacing: 6

            Repeater {
                // The rows are made in this file's context (`panel` resolves); the linter does not follow
                // ids into a component assigned to a property.
                // qmllint disable unqualified
                model: panel.presenter ? panel.presenter.reasonRows : []
                // qmllint enable unqualified

                delegate: Item {
                    id: reasonRow

                    required property var modelData

                    objectName: "reasonRow"
                    width: parent ? parent.width : 0
                    implicitHeight: reason.implicitHeight

                    Text {
                        id: reason

                        objectName: "reasonText"
                        anchors.left: parent.left
                        anchors.right: count.left
                        anchors.rightMargin: 12
                        text: reasonRow.modelData.reason
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                        elide: Text.ElideRight

                        HoverHandler {
                            id: hover
                        }

                        VandrelToolTip {
                            shown: hover.hovered && reason.truncated
                            text: reasonRow.modelData.reason
                        }
                    }

                    Text {
                        id: count

                        anchors.right: parent.right
                        text: reasonRow.modelData.count
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textSecondary
                    }
                }
            }
        }
    }

    VandrelPrimaryButton {
        objectName: "saveQueueButton"
        text: panel.presenter ? panel.presenter.saveTitle : ""
        enabled: panel.presenter !== null && panel.presenter.saveEnabled
        onClicked: panel.presenter.requestCommit()
    }

    VandrelConfirmDialog {
        objectName: "queueCommitDialog"
        shown: panel.presenter !== null && panel.presenter.dialogShown
        title: panel.presenter ? panel.presenter.dialogTitle : ""
        message: panel.presenter ? panel.presenter.dialogMessage : ""
        acceptText: panel.presenter ? panel.presenter.dialogAcceptText : ""
        cancelText: panel.presenter ? panel.presenter.dialogCancelText : ""
        destructive: true
        onAccepted: panel.presenter.confirmCommit()
        onDismissed: if (panel.presenter) panel.presenter.dialogClosed()
    }
}
