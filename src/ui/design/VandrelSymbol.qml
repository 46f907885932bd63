// A symbol of our own glyph table, tinted, in a square of `size` logical pixels. A name
// without a glyph draws nothing and warns; an empty name draws nothing.
import QtQuick
import QtQuick.Shapes
import Vandrel.Design

Item {
    id: root

    property string name
    property color color: VandrelTheme.textPrimary
    property real size: 16

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Shape {
        width: 24
        height: 24
        scale: root.size / 24
        transformOrigin: Item.TopLeft
        antialiasing: true

        ShapePath {
            fillColor: root.color
            fillRule: ShapePath.OddEvenFill
            strokeWidth: -1
            strokeColor: "transparent"

            PathSvg {
                path: VandrelTheme.symbolPath(root.name)
            }
        }
    }
}
