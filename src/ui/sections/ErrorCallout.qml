// An error with a way to try again: the message (plain text the user can select and copy)
// after a warning triangle, both in the warning colour, above a button titled `retryTitle`
// that emits retry(); 10 px inside, on the warning colour at 10 % opacity with 8 px corners,
// as wide as it is laid out.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Rectangle {
    id: root

    property string message
    property string retryTitle
    signal retry()

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 20
    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: Qt.rgba(VandrelTheme.warning.r, VandrelTheme.warning.g, VandrelTheme.warning.b, 0.1)

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            VandrelSymbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                name: "exclamationmark.triangle.fill"
                color: VandrelTheme.warning
                size: 14
            }

            TextEdit {
                objectName: "message"
                Layout.fillWidth: true
                text: root.message
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.Wrap
                font: VandrelTheme.body
                color: VandrelTheme.warning
                selectionColor: VandrelTheme.accent
                selectedTextColor: VandrelTheme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: root.message
            }
        }

        VandrelButton {
            objectName: "retryButton"
            text: root.retryTitle
            onClicked: root.retry()
        }
    }
}
