// A section's title with an optional symbol (systemImage, "" for none), an optional
// subtitle ("" for none, two lines at most) and a trailing slot; at least 32 px high.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Item {
    id: root

    property string title
    property string subtitle
    property string systemImage
    default property alias trailing: slot.data

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(32, row.implicitHeight)
    Layout.fillWidth: true

    RowLayout {
        id: row

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Item {
            visible: root.systemImage !== ""
            implicitWidth: 16
            implicitHeight: 16

            VandrelSymbol {
                anchors.centerIn: parent
                name: root.systemImage
                size: 13
                color: VandrelTheme.textSecondary
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
            }

            Text {
                Layout.fillWidth: true
                visible: root.subtitle !== ""
                text: root.subtitle
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        Item {
            Layout.minimumWidth: 8
        }

        Row {
            id: slot

            spacing: 8
        }
    }
}
