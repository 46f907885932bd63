// A card's detail panel in a fixed frame (`panelWidth` × `panelHeight`) that scrolls
// vertically with its scroll bar always shown: the rows (QueueDetailRows) 18 px inside and,
// when `footnote` is not empty, a divider and the footnote in the secondary caption style.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

ScrollView {
    id: root

    property var rows: []
    property string footnote
    property real panelWidth: 560
    property real panelHeight: 400

    objectName: "detailPanel"
    implicitWidth: panelWidth
    implicitHeight: panelHeight
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 36
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    ColumnLayout {
        id: column

        x: 18
        y: 18
        width: root.availableWidth - 36
        spacing: 10

        QueueDetailRows {
            Layout.fillWidth: true
            rows: root.rows
        }

        Rectangle {
            visible: root.footnote !== ""
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: VandrelTheme.divider
        }

        Text {
            visible: root.footnote !== ""
            Layout.fillWidth: true
            text: root.footnote
            textFormat: Text.PlainText
            font: PlatformFonts.caption
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
