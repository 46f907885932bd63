// The window's tooltip, a child of the item it explains with `shown` bound by the caller
// (hover, focus), shown after 500 ms while that item stands in a window: a row a list is
// letting go of can still read as hovered, and a tooltip has no window to open in there.
// Its label is plain text: a name from the catalog, the cloud or a disk shows as the
// characters it holds, markup and image tags included, and nothing is fetched. The style's attached tooltip reads its text as possibly rich, so the
// window uses this one only.
import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Design

ToolTip {
    id: tip

    // Whether the caller wants it shown.
    property bool shown: false

    delay: 500
    visible: shown && parent !== null && parent.Window.window !== null

    contentItem: Text {
        objectName: "toolTipLabel"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        color: tip.palette.toolTipText
        wrapMode: Text.Wrap
    }
}
