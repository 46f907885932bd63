// A status card of the overview: a 7 px dot in `tone` (a theme colour name) beside `eyebrow`,
// `title` (at most two lines), `detail` (at most three) and, at the bottom, the button
// `actionTitle`, whose press emits activated() (`opens`: the caller's name of where it leads). Exactly 132 px high, as wide as its grid cell,
// 16 px inside, on the panel background with a 1 px border and 10 px corners.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

Rectangle {
    id: root

    property string eyebrow
    property string title
    property string detail
    property string tone: "textSecondary"
    property string actionTitle
    property string opens

    signal activated()

    implicitHeight: 132
    Layout.preferredHeight: 132
    Layout.minimumHeight: 132
    Layout.maximumHeight: 132
    radius: 10
    color: VandrelTheme.panelBackground
    border.width: 1
    border.color: VandrelTheme.border
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: eyebrow + ": " + title

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 7

            Rectangle {
                objectName: "statusDot"
                Layout.preferredWidth: 7
                Layout.preferredHeight: 7
                radius: 3.5
                color: VandrelTheme.color(root.tone || "textSecondary")
            }

            Text {
                Layout.fillWidth: true
                text: root.eyebrow
                textFormat: Text.PlainText
                font.family: PlatformFonts.caption2.family
                font.pixelSize: PlatformFonts.caption2.pixelSize
                font.bold: true
                color: VandrelTheme.textSecondary
                elide: Text.ElideRight
            }
        }

        Text {
            objectName: "statusTitle"
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            font: PlatformFonts.headline
            color: VandrelTheme.textPrimary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        Text {
            objectName: "statusDetail"
            Layout.fillWidth: true
            text: root.detail
            textFormat: Text.PlainText
            font: PlatformFonts.caption
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }

        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 2
        }

        OverviewPlainButton {
            objectName: "statusAction"
            Layout.maximumWidth: parent.width
            text: root.actionTitle
            onClicked: root.activated()
        }
    }
}
