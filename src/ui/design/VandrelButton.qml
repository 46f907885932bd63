// A Basic Button in one of the three looks: 0 primary, 1 secondary, 2 header. The paints come
// from VandrelTheme.buttonFill/buttonOutline by state (enabled, pressed = down, focused =
// visualFocus); the outline is centred on the edge. Primary and secondary buttons are 28 px
// high with 12 px at the sides and one line of label that shrinks to 11 px before it is
// elided; the header button keeps the caller's font, padding and height. The label is in
// `labelColor` while enabled. Return and Enter click the button that holds the focus, as
// Space does, and go no further.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design

Button {
    id: control

    property int buttonStyle: 1
    property color labelColor: VandrelTheme.textPrimary
    readonly property bool styledLabel: buttonStyle !== 2

    leftPadding: styledLabel ? 12 : 0
    rightPadding: styledLabel ? 12 : 0
    topPadding: 0
    bottomPadding: 0
    implicitHeight: styledLabel ? 28 : implicitContentHeight
    Layout.maximumHeight: styledLabel ? 28 : implicitHeight
    Accessible.name: text
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Text {
        objectName: "buttonLabel"
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? control.labelColor : VandrelTheme.textDisabled
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        elide: control.styledLabel ? Text.ElideRight : Text.ElideNone
        fontSizeMode: control.styledLabel ? Text.HorizontalFit : Text.FixedSize
        minimumPixelSize: 11
    }

    background: Item {
        Rectangle {
            objectName: "fill"
            anchors.fill: parent
            radius: 8
            color: VandrelTheme.buttonFill(control.buttonStyle, control.enabled, control.down)
        }

        Rectangle {
            objectName: "outline"

            readonly property real lineWidth: VandrelTheme.buttonOutlineWidth(control.buttonStyle, control.enabled,
                                                                               control.visualFocus)

            anchors.fill: parent
            anchors.margins: -lineWidth / 2
            radius: 8 + lineWidth / 2
            color: "transparent"
            border.width: lineWidth
            border.color: VandrelTheme.buttonOutline(control.buttonStyle, control.enabled, control.visualFocus)
        }
    }
}
