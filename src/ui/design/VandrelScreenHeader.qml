// A screen's title and subtitle (two lines at most) with a trailing slot (the default
// property); at least 44 px high, 40 when compactLayout.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Item {
    id: root

    property bool compactLayout: false
    property string title
    property string subtitle
    default property alias trailing: slot.data

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(compactLayout ? 40 : 44, row.implicitHeight)

    RowLayout {
        id: row

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Text {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font: VandrelTheme.screenTitle
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
            }

            Text {
                Layout.fillWidth: true
                visible: root.subtitle !== ""
                text: root.subtitle
                textFormat: Text.PlainText
                font: VandrelTheme.callout
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        Item {
            Layout.minimumWidth: 12
        }

        Row {
            id: slot

            spacing: 8
        }
    }
}
