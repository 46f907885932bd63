// The ten-minute chart of a track's transfer, as PerformanceChartLayout works it out for the
// points and this item's size: the control colour at 0.55 with 8 px corners; inside, painted in
// one pass by PerformanceChartPlot, the five grid lines in white at 0.08, 1 px; the shading
// columns (hash in the verification colour at 0.13, then retry in the warning colour at 0.18
// over it); the network line (accent) and then the durable-write line (success) above it, 2 px.
// One accessible element. Draws only.
pragma ComponentBehavior: Bound

import QtQuick
import Vandrel.Design
import Vandrel.Sections

Rectangle {
    id: root

    property var points
    readonly property PerformanceChartLayout layout: chartLayout

    radius: 8
    color: Qt.rgba(VandrelTheme.control.r, VandrelTheme.control.g, VandrelTheme.control.b, 0.55 * VandrelTheme.control.a)
    Accessible.role: Accessible.Chart
    Accessible.name: "График скорости Dropbox download и durable HDD write за последние 10 минут; фиолетовые участки означают hash-проверку, оранжевые — retry"

    PerformanceChartLayout {
        id: chartLayout

        points: root.points
        canvasWidth: root.width
        canvasHeight: root.height
    }

    PerformanceChartPlot {
        objectName: "plot"
        anchors.fill: parent
        layout: chartLayout
        gridColor: Qt.rgba(1, 1, 1, 0.08)
        hashColor: Qt.rgba(VandrelTheme.verification.r, VandrelTheme.verification.g, VandrelTheme.verification.b, 0.13)
        retryColor: Qt.rgba(VandrelTheme.warning.r, VandrelTheme.warning.g, VandrelTheme.warning.b, 0.18)
        networkColor: VandrelTheme.accent
        durableColor: VandrelTheme.success
        Accessible.ignored: true
    }
}
