// The setup page of the drive wizard: the intent's title, the track, the disk's name, the
// archive folder with its connection, the retarget banner, and "Назад" / the continue button.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: page

    required property DriveWizardState wizard
    readonly property var setup: wizard.setup

    spacing: 12

    component RowLabel: Text {
        Layout.preferredWidth: 110
        Layout.minimumWidth: 110
        textFormat: Text.PlainText
        font: VandrelTheme.body
        color: VandrelTheme.textPrimary
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        VandrelSymbol {
            name: page.setup.symbol
            color: VandrelTheme.textPrimary
            size: 18
        }

        Text {
            objectName: "setupTitle"
            Layout.fillWidth: true
            text: page.setup.title
            textFormat: Text.PlainText
            font: VandrelTheme.sectionTitle
            color: VandrelTheme.textPrimary
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    RowLayout {
        spacing: 12

        RowLabel {
            text: "Содержимое"
        }

        VandrelTrackPicker {
            objectName: "trackPicker"
            track: page.wizard.track
            onTrackChosen: raw => page.wizard.chooseTrack(raw)
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        RowLabel {
            text: "Название"
        }

        TextField {
            objectName: "nameField"
            Layout.fillWidth: true
            Layout.maximumWidth: 360
            text: page.wizard.name
            placeholderText: "например, Видеоархив 2026"
            font: VandrelTheme.body
            color: VandrelTheme.textPrimary
            placeholderTextColor: VandrelTheme.textTertiary
            Accessible.name: "Название"
            onTextEdited: page.wizard.name = text
            background: Rectangle {
                radius: 6
                color: VandrelTheme.control
                border.width: parent.activeFocus ? 2 : 1
                border.color: parent.activeFocus ? VandrelTheme.accent : VandrelTheme.border
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        RowLabel {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 5
            text: "Диск"
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            VandrelSecondaryButton {
                objectName: "diskButton"
                text: page.setup.diskButtonTitle
                onClicked: page.wizard.chooseDestination()
            }

            RowLayout {
                Layout.fillWidth: true
                visible: page.setup.hasIdentity
                spacing: 6

                VandrelStatusDot {
                    objectName: "diskDot"
                    color: VandrelTheme.color(page.setup.dotColor || "textTertiary")
                }

                Text {
                    objectName: "diskPath"
                    Layout.fillWidth: true
                    text: page.setup.path
                    textFormat: Text.PlainText
                    font: VandrelTheme.callout
                    color: VandrelTheme.textPrimary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    Accessible.name: text
                }
            }

            Text {
                objectName: "diskStatus"
                Layout.fillWidth: true
                visible: page.setup.hasIdentity
                text: page.setup.statusLine
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                elide: Text.ElideRight
                Accessible.name: text
            }

            Text {
                objectName: "diskHint"
                Layout.fillWidth: true
                visible: !page.setup.hasIdentity
                text: "Выберите папку архива на внешнем диске, например «RAW video/2026»."
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
                Accessible.name: text
            }
        }
    }

    DriveWizardBanner {
        objectName: "retargetBanner"
        spec: page.setup.retargetBanner
        onActionTriggered: page.wizard.retargetQueue()
    }

    Item {
        Layout.fillHeight: true
    }

    RowLayout {
        Layout.fillWidth: true

        VandrelSecondaryButton {
            objectName: "backButton"
            text: "Назад"
            onClicked: page.wizard.back()
        }

        Item {
            Layout.fillWidth: true
        }

        VandrelPrimaryButton {
            objectName: "continueButton"
            text: page.setup.continueTitle
            enabled: page.setup.continueEnabled
            onClicked: page.wizard.continueFromSetup()
        }
    }
}
