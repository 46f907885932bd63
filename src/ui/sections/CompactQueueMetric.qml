// A caption over a value, each on one line and as wide as it is laid out: the caption in the
// secondary colour, the value semibold, shrinking to 0.72 of its size and then cut at the
// end. One accessible element naming both.
import QtQuick
import Vandrel.Design

Item {
    id: root

    property string label
    property string value

    implicitWidth: Math.max(labelText.implicitWidth, valueText.implicitWidth)
    implicitHeight: labelText.implicitHeight + 3 + valueText.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + value

    Text {
        id: labelText

        width: root.width
        text: root.label
        textFormat: Text.PlainText
        font: PlatformFonts.caption
        color: VandrelTheme.textSecondary
        maximumLineCount: 1
        elide: Text.ElideRight
        Accessible.ignored: true
    }

    Text {
        id: valueText

        objectName: "metricValue"
        y: labelText.implicitHeight + 3
        width: root.width
        text: root.value
        textFormat: Text.PlainText
        font.family: PlatformFonts.callout.family
        font.pixelSize: PlatformFonts.callout.pixelSize
        font.weight: Font.DemiBold
        color: VandrelTheme.textPrimary
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.floor(PlatformFonts.callout.pixelSize * 0.72)
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
