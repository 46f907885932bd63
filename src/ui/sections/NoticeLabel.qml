// A symbol before plain text that wraps, both in `color`, 6 px apart, the symbol at the first
// line's height. Placed by hand: its height is the wrapped text's at the width it is given,
// so a positioner puts whatever follows below all of its lines.
import QtQuick
import Vandrel.Design

Item {
    id: root

    property string symbol
    property string text
    property color color: VandrelTheme.textSecondary
    property font font: VandrelTheme.body

    implicitWidth: 20 + label.implicitWidth
    implicitHeight: Math.max(label.height, 16)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    VandrelSymbol {
        y: 1
        name: root.symbol
        color: root.color
        size: 14
    }

    Text {
        id: label

        objectName: "labelText"
        x: 20
        width: Math.max(0, root.width - x)
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: root.color
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}
