// The panel behind one row of a shared card: the card's fill, its corners rounded (radius
// 10) only at the card's first and last row, so the rows of one card read as one panel.
import QtQuick
import Vandrel.Design

Item {
    id: root

    property bool roundTop: false
    property bool roundBottom: false

    clip: true

    Rectangle {
        width: root.width
        y: root.roundTop ? 0 : -12
        height: root.height + (root.roundTop ? 0 : 12) + (root.roundBottom ? 0 : 12)
        radius: 10
        color: VandrelTheme.panelBackground
    }
}
