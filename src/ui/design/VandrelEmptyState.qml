// A placeholder: a large quiet symbol, a title and an optional description ("" for none),
// centred, at most 420 px wide, 24 px above and below.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Item {
    id: root

    property string title
    property string systemImage
    property string description

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + 48
    Layout.fillWidth: true
    Accessible.role: Accessible.StaticText
    Accessible.name: title

    ColumnLayout {
        id: column

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(420, root.width)
        spacing: 12

        VandrelSymbol {
            Layout.alignment: Qt.AlignHCenter
            name: root.systemImage
            size: 32
            color: VandrelTheme.textTertiary
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            font: VandrelTheme.sectionTitle
            color: VandrelTheme.textPrimary
            wrapMode: Text.Wrap
        }

        Text {
            Layout.fillWidth: true
            visible: root.description !== ""
            horizontalAlignment: Text.AlignHCenter
            text: root.description
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
