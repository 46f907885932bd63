// A row of metric tiles of the drive wizard, aligned at the top 24 px apart; each tile is a
// map of title, value and tone (a colour token's name).
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

RowLayout {
    id: row

    property var tiles: []

    spacing: 24

    Repeater {
        model: row.tiles

        VandrelMetric {
            required property var modelData

            Layout.alignment: Qt.AlignTop
            title: modelData.title
            value: modelData.value
            tone: VandrelTheme.color(modelData.tone)
        }
    }
}
