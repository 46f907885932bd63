// A banner in a tone (VandrelTone): the tone's symbol, a title, an optional selectable
// detail ("" for none) and an optional action button (actionTitle "" for none) that emits
// actionTriggered(); the tone's colour at 0.1 behind and at 0.35 around, radius 8.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Rectangle {
    id: root

    property int tone: VandrelTone.Info
    property string title
    property string detail
    property string actionTitle
    readonly property color toneColor: VandrelTheme.toneColor(tone)

    signal actionTriggered

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 24
    Layout.fillWidth: true
    radius: 8
    color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.1)
    border.width: 1
    border.color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.35)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        VandrelSymbol {
            objectName: "toneSymbol"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            name: VandrelTheme.toneSymbol(root.tone)
            color: root.toneColor
            size: 16
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 3

            Text {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font: VandrelTheme.bodyEmphasized
                color: VandrelTheme.textPrimary
                wrapMode: Text.Wrap
            }

            TextEdit {
                objectName: "detail"
                Layout.fillWidth: true
                visible: root.detail !== ""
                text: root.detail
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font: VandrelTheme.callout
                color: VandrelTheme.textSecondary
                selectionColor: VandrelTheme.accent
                selectedTextColor: VandrelTheme.textPrimary
                wrapMode: TextEdit.Wrap
                Accessible.name: root.detail
            }
        }

        Item {
            Layout.minimumWidth: 8
        }

        VandrelSecondaryButton {
            Layout.alignment: Qt.AlignTop
            visible: root.actionTitle !== ""
            text: root.actionTitle
            onClicked: root.actionTriggered()
        }
    }
}
