// A card for a group of controls: the title (unless titleShown is false) in the section-title
// font above the content (12 px apart), 16 px inside, on the panel background with a 1 px
// border and 10 px corners that clip it, as wide as it is laid out. The content goes in as
// children.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Rectangle {
    id: root

    property string title
    // False for a card without a title (its content alone).
    property bool titleShown: true
    default property alias content: body.data

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 32
    radius: 10
    color: VandrelTheme.panelBackground
    border.width: 1
    border.color: VandrelTheme.border
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    // The card's own colour, opaque, inside its border and clear of its rounded corners: unseen,
    // but the software renderer then counts the card as covering the canvas below it and does
    // not paint the canvas again under the card when its content changes or scrolls.
    Rectangle {
        x: root.border.width
        y: root.radius
        width: root.width - 2 * root.border.width
        height: root.height - 2 * root.radius
        color: root.color
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Text {
            Layout.fillWidth: true
            visible: root.titleShown
            text: root.title
            textFormat: Text.PlainText
            font: VandrelTheme.sectionTitle
            color: VandrelTheme.textPrimary
            elide: Text.ElideRight
            Accessible.ignored: true
        }

        ColumnLayout {
            id: body

            Layout.fillWidth: true
            spacing: 8
        }
    }
}
