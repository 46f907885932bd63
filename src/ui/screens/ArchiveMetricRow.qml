// A row of metric tiles (spacing 24, top-aligned) from the presenter's list of
// {title, value, tone} maps; each tile is named for accessibility by its title and value.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Flow {
    id: row

    property var tiles: []

    Layout.fillWidth: true
    spacing: 24

    Repeater {
        model: row.tiles

        VandrelMetric {
            required property var modelData

            objectName: "tile:" + modelData.title
            title: modelData.title
            value: modelData.value
            tone: VandrelTheme.color(modelData.tone)
        }
    }
}
