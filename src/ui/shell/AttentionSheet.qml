// Stand-in of the attention sheet until its own lands: a modal sheet shown while the
// shell's attentionSheet flag holds; a close writes the flag back. Same interface as the
// real one.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vandrel.Design

Popup {
    id: sheet

    required property var model
    required property var shell
    readonly property bool shown: shell.attentionSheet

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 680
    height: 540
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape

    onShownChanged: shown ? open() : close()
    onClosed: sheet.shell.attentionSheet = false

    background: Rectangle {
        radius: 10
        color: VandrelTheme.panelBackground
        border.color: VandrelTheme.border
    }

    contentItem: ColumnLayout {
        Accessible.role: Accessible.Dialog
        Accessible.name: "Требуют внимания"

        Label {
            text: "Требуют внимания"
            textFormat: Text.PlainText
            font: VandrelTheme.sectionTitle
        }

        Item {
            Layout.fillHeight: true
        }

        VandrelSecondaryButton {
            Layout.alignment: Qt.AlignRight
            text: "Готово"
            onClicked: sheet.close()
        }
    }
}
