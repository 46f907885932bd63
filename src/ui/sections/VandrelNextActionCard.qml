// The overview's next step: the symbol "clock.arrow.circlepath" on an accent tint (36 × 36),
// the caption "СЛЕДУЮЩИЙ ШАГ" over `title` and `detail` (at most two lines), and the primary
// button `buttonTitle`, whose press emits activated(). 84 px high, as wide as it is laid out,
// 16 px inside, on the panel background with a 1 px accent outline and 10 px corners.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Rectangle {
    id: root

    property string title
    property string detail
    property string buttonTitle

    signal activated()

    implicitHeight: 84
    Layout.fillWidth: true
    Layout.preferredHeight: 84
    Layout.minimumHeight: 84
    Layout.maximumHeight: 84
    radius: 10
    color: VandrelTheme.panelBackground
    border.width: 1
    border.color: Qt.alpha(VandrelTheme.accent, 0.65)
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: "Следующий шаг: " + title

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        Rectangle {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 8
            color: Qt.alpha(VandrelTheme.accent, 0.14)

            VandrelSymbol {
                anchors.centerIn: parent
                name: "clock.arrow.circlepath"
                size: 20
                color: VandrelTheme.accent
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 10
            spacing: 4

            Text {
                Layout.fillWidth: true
                text: "СЛЕДУЮЩИЙ ШАГ"
                textFormat: Text.PlainText
                font.family: PlatformFonts.caption2.family
                font.pixelSize: PlatformFonts.caption2.pixelSize
                font.bold: true
                color: VandrelTheme.textSecondary
                elide: Text.ElideRight
            }

            Text {
                objectName: "nextStepTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                font: PlatformFonts.headline
                color: VandrelTheme.textPrimary
                maximumLineCount: 1
                elide: Text.ElideRight
            }

            Text {
                objectName: "nextStepDetail"
                Layout.fillWidth: true
                text: root.detail
                textFormat: Text.PlainText
                font: PlatformFonts.callout
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        VandrelPrimaryButton {
            objectName: "nextStepButton"
            text: root.buttonTitle
            onClicked: root.activated()
        }
    }
}
