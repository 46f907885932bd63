// The drive wizard sheet, 700 × 600: the header with "Отмена" (also Escape), the page of the
// current step and nothing below it. One DriveWizardState per presentation decides; it runs
// the sheet's appearance once the view is built. The intent page is here: three cards, each a
// focusable button over its whole rectangle (Enter, Space).
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens
import Vandrel.Shell

Rectangle {
    id: wizard

    required property var model
    required property ShellState shell
    readonly property DriveWizardState wizardState: logic

    implicitWidth: 700
    implicitHeight: 600
    color: VandrelTheme.canvas
    Accessible.role: Accessible.Dialog
    Accessible.name: "Подключение архивного диска"

    DriveWizardState {
        id: logic

        model: wizard.model
        shell: wizard.shell
    }

    Component.onCompleted: logic.appear()

    Shortcut {
        sequence: "Escape"
        onActivated: logic.dismiss()
    }

    component IntentCard: AbstractButton {
        id: card

        required property var modelData
        required property int index
        required property DriveWizardState wizard

        Layout.fillWidth: true
        padding: 16
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: modelData.title
        Accessible.description: modelData.detail
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: card.wizard.chooseIntent(card.index)

        background: Rectangle {
            radius: 10
            color: card.down ? VandrelTheme.control : VandrelTheme.panelBackground
            border.width: card.visualFocus ? 2 : 1
            border.color: card.visualFocus ? VandrelTheme.accent : VandrelTheme.border
        }

        contentItem: RowLayout {
            spacing: 12

            Item {
                Layout.preferredWidth: 30
                Layout.preferredHeight: 20

                VandrelSymbol {
                    anchors.centerIn: parent
                    name: card.modelData.symbol
                    color: VandrelTheme.accent
                    size: 20
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3

                Text {
                    Layout.fillWidth: true
                    text: card.modelData.title
                    textFormat: Text.PlainText
                    font: VandrelTheme.sectionTitle
                    color: VandrelTheme.textPrimary
                    wrapMode: Text.Wrap
                }

                Text {
                    Layout.fillWidth: true
                    text: card.modelData.detail
                    textFormat: Text.PlainText
                    font: VandrelTheme.callout
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }

            VandrelSymbol {
                name: "chevron.right"
                color: VandrelTheme.textTertiary
                size: 14
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            Layout.fillWidth: true

            Text {
                objectName: "wizardTitle"
                Layout.fillWidth: true
                text: "Подключение архивного диска"
                textFormat: Text.PlainText
                font.family: VandrelTheme.screenTitle.family
                font.pixelSize: VandrelTheme.screenTitle.pixelSize
                font.bold: true
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            VandrelSecondaryButton {
                objectName: "cancelButton"
                text: "Отмена"
                onClicked: logic.dismiss()
            }
        }

        ColumnLayout {
            objectName: "intentStep"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: logic.step === "intent"
            spacing: 12

            Text {
                Layout.fillWidth: true
                text: "Что это за диск?"
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Repeater {
                model: logic.intentCards

                IntentCard {
                    objectName: "intentCard" + index
                    wizard: logic
                }
            }

            Text {
                Layout.fillWidth: true
                text: "Ни один вариант не запускает запись: сначала проверка, потом отдельное подтверждение на экране «Архивирование»."
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
                Accessible.name: text
            }

            Item {
                Layout.fillHeight: true
            }
        }

        DriveWizardSetupStep {
            objectName: "setupStep"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: logic.step === "setup"
            wizard: logic
        }

        DriveWizardCheckStep {
            objectName: "checkStep"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: logic.step === "check"
            wizard: logic
            model: wizard.model
        }

        DriveWizardReplacementStep {
            objectName: "replacementStep"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: logic.step === "replacement"
            wizard: logic
            model: wizard.model
        }
    }
}
