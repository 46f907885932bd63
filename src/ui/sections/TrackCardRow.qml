// A labelled row of a track card: the label in the caption font, secondary colour, in a column
// of 150 px, and the value beside it (plain text, wrapped up to `maximumLines` and elided at
// the tail; monospaced when asked), or the item given as a child in its place. With
// `tabularFigures` its digits are all of one width: the caption font's own where they are
// (Qt 6.4 cannot ask a font for tabular figures), else the monospaced font's.
import QtQuick
import Vandrel.Design

Item {
    id: root

    property string label
    property string value
    property bool monospaced: false
    property bool tabularFigures: false
    // Whether the caption font's ten digits share one advance.
    readonly property bool captionDigitsEven: {
        const zero = captionMetrics.advanceWidth("0")
        return "123456789".split("").every(digit => captionMetrics.advanceWidth(digit) === zero)
    }
    readonly property bool monospacedFont: monospaced || (tabularFigures && !captionDigitsEven)
    property int maximumLines: 1
    property string valueName
    default property alias replacement: place.data

    width: parent ? parent.width : 0
    implicitHeight: Math.max(labelText.height, place.children.length > 0 ? place.childrenRect.height : valueText.height)

    FontMetrics {
        id: captionMetrics

        font: VandrelTheme.caption
    }

    Text {
        id: labelText

        width: Math.min(150, root.width / 3)
        text: root.label
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    Item {
        id: place

        x: labelText.width + 8
        width: root.width - x
        height: childrenRect.height
    }

    Text {
        id: valueText

        objectName: root.valueName
        x: place.x
        width: place.width
        visible: place.children.length === 0
        text: root.value
        textFormat: Text.PlainText
        font.family: root.monospacedFont ? "monospace" : VandrelTheme.caption.family
        font.pixelSize: VandrelTheme.caption.pixelSize
        color: VandrelTheme.textPrimary
        wrapMode: root.maximumLines > 1 ? Text.Wrap : Text.NoWrap
        maximumLineCount: root.maximumLines
        elide: root.monospaced ? Text.ElideMiddle : Text.ElideRight
    }
}
