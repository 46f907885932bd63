// The window's tooltip, a child of the item it explains with `visible` bound by the caller
// (hover, focus), shown after 500 ms. Its label is plain text: a name from the catalog, the
// cloud or a disk shows as the characters it holds, markup and image tags included, and
// nothing is fetched. The style's attached tooltip reads its text as possibly rich, so the
// window uses this one only.
import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Design

ToolTip {
    id: tip

    delay: 500

    contentItem: Text {
        objectName: "toolTipLabel"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        color: tip.palette.toolTipText
        wrapMode: Text.Wrap
    }
}
