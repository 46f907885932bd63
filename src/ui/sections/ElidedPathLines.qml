// A path on at most two lines in the caption font, monospaced, broken anywhere: cut in the
// middle while it does not hold the focus (to what two lines of its width hold), whole while
// it does, so the user can select and copy all of it; the whole path is also its tooltip on
// hover. Plain text throughout.
import QtQuick
import Vandrel.Design

TextEdit {
    id: root

    property string path
    // Characters of the monospaced font one line holds.
    readonly property int lineChars: Math.max(1, Math.floor(width / Math.max(1, metrics.advanceWidth("0"))))

    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.WrapAnywhere
    font.family: "monospace"
    font.pixelSize: VandrelTheme.caption.pixelSize
    color: VandrelTheme.textPrimary
    selectionColor: VandrelTheme.accent
    selectedTextColor: VandrelTheme.textPrimary
    text: activeFocus ? path : elided.elidedText
    Accessible.role: Accessible.StaticText
    Accessible.name: path

    FontMetrics {
        id: metrics

        font: root.font
    }

    TextMetrics {
        id: elided

        font: root.font
        text: root.path
        elide: Qt.ElideMiddle
        elideWidth: 2 * root.lineChars * metrics.advanceWidth("0")
    }

    HoverHandler {
        id: hover
    }

    VandrelToolTip {
        text: root.path
        shown: hover.hovered && root.path !== ""
    }
}
