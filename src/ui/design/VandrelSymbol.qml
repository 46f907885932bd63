// A symbol of our own glyph table, tinted, in a square of `size` logical pixels. A name
// without a glyph draws nothing and warns; an empty name draws nothing. The glyph's path is
// scaled from its 24 × 24 grid by the path itself, so a symbol is one item in the scene (a
// list scrolling many symbols moves one node each).
import QtQuick
import QtQuick.Shapes
import Vandrel.Design

Shape {
    id: root

    property string name
    property color color: VandrelTheme.textPrimary
    property real size: 16

    implicitWidth: size
    implicitHeight: size
    antialiasing: true
    Accessible.ignored: true

    ShapePath {
        scale: Qt.size(root.size / 24, root.size / 24)
        fillColor: root.color
        fillRule: ShapePath.OddEvenFill
        strokeWidth: -1
        strokeColor: "transparent"

        PathSvg {
            path: VandrelTheme.symbolPath(root.name)
        }
    }
}
