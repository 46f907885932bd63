// A row of metric tiles of the drive wizard, aligned at the top 24 px apart; each tile is a
// map of title, value and tone (a colour token's name). Placed by a positioner: the count
// changes (none before a result), and a layout may still list a tile the repeater freed.
pragma ComponentBehavior: Bound

import QtQuick
import Vandrel.Design

Row {
    id: row

    property var tiles: []

    spacing: 24

    // By count, so that new values rebind the tiles in place.
    Repeater {
        model: row.tiles.length

        VandrelMetric {
            required property int index
            readonly property var tile: row.tiles[index] || ({})

            title: tile.title || ""
            value: tile.value || ""
            tone: tile.tone ? VandrelTheme.color(tile.tone) : VandrelTheme.textPrimary
        }
    }
}
