// A row of metric tiles of the drive wizard, aligned at the top 24 px apart; each tile is a
// map of title, value and tone (a colour token's name).
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Vandrel.Design

RowLayout {
    id: row

    property var tiles: []

    spacing: 24

    // By count, so that new values rebind the tiles in place: a layout keeps a freed item
    // listed until its next pass.
    Repeater {
        model: row.tiles.length

        VandrelMetric {
            required property int index
            readonly property var tile: row.tiles[index] || ({})

            Layout.alignment: Qt.AlignTop
            title: tile.title || ""
            value: tile.value || ""
            tone: tile.tone ? VandrelTheme.color(tile.tone) : VandrelTheme.textPrimary
        }
    }
}
