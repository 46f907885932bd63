// A page title (24 px semibold) over its subtitle, with a trailing slot after a spacer.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

RowLayout {
    id: root

    property string title
    property string subtitle
    default property alias trailing: slot.data

    spacing: 12
    Layout.fillWidth: true

    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        spacing: 4

        Text {
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            font.family: VandrelTheme.body.family
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: VandrelTheme.textPrimary
            wrapMode: Text.Wrap
        }

        Text {
            Layout.fillWidth: true
            text: root.subtitle
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }

    Item {
        Layout.minimumWidth: 12
    }

    Row {
        id: slot

        Layout.alignment: Qt.AlignTop
        spacing: 8
    }
}
