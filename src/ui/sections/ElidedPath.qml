// A path on one line in the caption font, monospaced: elided in the middle while it does not
// hold the focus, whole (scrolled to the caret) while it does, so the user can select and
// copy all of it; the whole path is also its tooltip on hover. Plain text throughout.
import QtQuick
import Vandrel.Design

TextInput {
    id: root

    property string path

    readOnly: true
    selectByMouse: true
    clip: true
    font.family: "monospace"
    font.pixelSize: VandrelTheme.caption.pixelSize
    color: VandrelTheme.textPrimary
    selectionColor: VandrelTheme.accent
    selectedTextColor: VandrelTheme.textPrimary
    text: activeFocus ? path : metrics.elidedText
    Accessible.role: Accessible.StaticText
    Accessible.name: path

    TextMetrics {
        id: metrics

        font: root.font
        text: root.path
        elide: Qt.ElideMiddle
        elideWidth: Math.max(0, root.width)
    }

    HoverHandler {
        id: hover
    }

    VandrelToolTip {
        text: root.path
        shown: hover.hovered && root.path !== ""
    }
}
