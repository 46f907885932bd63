// One line of a card whose text may be long: plain text that shrinks to 0.72 of its size and
// is then cut (`elide`, set by the user), with a tooltip of `toolTipText` (the whole text by
// default) while the pointer rests on it.
import QtQuick
import Vandrel.Design

Text {
    id: line

    property string toolTipText: text

    textFormat: Text.PlainText
    color: VandrelTheme.textPrimary
    wrapMode: Text.NoWrap
    maximumLineCount: 1
    fontSizeMode: Text.HorizontalFit
    minimumPixelSize: Math.max(1, Math.floor(font.pixelSize * 0.72))
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    HoverHandler {
        id: hover
    }

    VandrelToolTip {
        objectName: "lineToolTip"
        text: line.toolTipText
        shown: hover.hovered && line.toolTipText !== ""
    }
}
