// A row of CompactQueueMetric, 18 px apart and sharing the width equally, centred vertically:
// `metrics` is a list of {label, value}. Placed by a positioner, not a layout: the count
// changes as the queue's cards come and go, and a layout may still list a metric the
// repeater has freed.
pragma ComponentBehavior: Bound

import QtQuick

Item {
    id: root

    property var metrics: []

    implicitHeight: row.implicitHeight

    Row {
        id: row

        objectName: "metricPlace"
        readonly property int count: root.metrics.length

        width: root.width
        height: root.height
        spacing: 18

        // By count, so that new values rebind the metrics in place.
        Repeater {
            model: row.count

            delegate: CompactQueueMetric {
                required property int index

                objectName: "metric"
                y: (row.height - height) / 2
                width: row.count > 0 ? (row.width - row.spacing * (row.count - 1)) / row.count : 0
                label: root.metrics[index] ? root.metrics[index].label : ""
                value: root.metrics[index] ? root.metrics[index].value : ""
            }
        }
    }
}
