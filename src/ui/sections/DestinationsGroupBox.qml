// A group box of the destinations screen: an optional title ("" for none) in the section-title
// font over the content, 16 px inside, on the panel background with a 1 px border and 10 px
// corners. The content goes in as children of a column (10 px apart) as wide as the box;
// the box is as high as the column, so text that wraps pushes what follows down.
import QtQuick
import Vandrel.Design

Rectangle {
    id: root

    property string title
    default property alias content: body.data

    implicitHeight: column.height + 32
    radius: 10
    color: VandrelTheme.panelBackground
    border.width: 1
    border.color: VandrelTheme.border
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Column {
        id: column

        x: 16
        y: 16
        width: root.width - 32
        spacing: 12

        Text {
            width: parent.width
            visible: root.title !== ""
            text: root.title
            textFormat: Text.PlainText
            font: VandrelTheme.sectionTitle
            color: VandrelTheme.textPrimary
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }

        Column {
            id: body

            width: parent.width
            spacing: 10
        }
    }
}
