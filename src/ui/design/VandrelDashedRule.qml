// A dashed rule across the full width: 1 px high, the border colour, 4 px dashes and gaps.
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Vandrel.Design

Shape {
    id: root

    implicitHeight: 1
    Layout.fillWidth: true
    Accessible.ignored: true

    ShapePath {
        strokeColor: VandrelTheme.border
        strokeWidth: 1
        strokeStyle: ShapePath.DashLine
        dashPattern: [4, 4]
        dashOffset: 0
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        miterLimit: 10
        fillColor: "transparent"
        startX: 0
        startY: 0.5

        PathLine {
            x: root.width
            y: 0.5
        }
    }
}
