// A titled panel of the overview: `title` in the headline font with the button `actionTitle`
// at the right (its press emits activated()), then the content (its children), 12 px apart,
// 16 px inside, on the panel background with a 1 px border and 10 px corners. It sets no size
// of its own; the overview lays it out.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

Rectangle {
    id: root

    property string title
    property string actionTitle
    default property alias content: body.data

    signal activated()

    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 32
    radius: 10
    color: VandrelTheme.panelBackground
    border.width: 1
    border.color: VandrelTheme.border
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font: PlatformFonts.headline
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
            }

            OverviewPlainButton {
                objectName: "panelAction"
                text: root.actionTitle
                onClicked: root.activated()
            }
        }

        ColumnLayout {
            id: body

            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
        }
    }
}
