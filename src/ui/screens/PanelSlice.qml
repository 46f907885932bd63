// A horizontal slice of the panel look (VandrelPanel: the panel fill, a 1 px border, corners
// of radius 10) for a panel drawn in parts, such as a list's header, rows and footer: a slice
// with `roundTop` draws the upper corners and edge, one with `roundBottom` the lower ones, every
// slice the sides. Slices placed edge to edge read as one panel. Without `bordered` only the
// fill is drawn (the catalog's shared cards, whose rows carry no edge).
import QtQuick
import Vandrel.Design

Item {
    id: slice

    property bool roundTop: false
    property bool roundBottom: false
    property bool bordered: true

    clip: true

    Rectangle {
        width: slice.width
        y: slice.roundTop ? 0 : -radius * 2
        height: slice.height + (slice.roundTop ? 0 : radius * 2) + (slice.roundBottom ? 0 : radius * 2)
        radius: 10
        color: VandrelTheme.panelBackground
        border.color: VandrelTheme.border
        border.width: slice.bordered ? 1 : 0
    }
}
