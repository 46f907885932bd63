// A row of CompactQueueMetric, 18 px apart and sharing the width equally, centred vertically:
// `metrics` is a list of {label, value}.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Vandrel.Sections

RowLayout {
    id: root

    property var metrics: []

    spacing: 18

    // By count, so that new values rebind the metrics in place.
    Repeater {
        model: root.metrics.length

        delegate: CompactQueueMetric {
            required property int index

            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignVCenter
            label: root.metrics[index] ? root.metrics[index].label : ""
            value: root.metrics[index] ? root.metrics[index].value : ""
        }
    }
}
