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

    Repeater {
        model: root.metrics

        delegate: CompactQueueMetric {
            required property var modelData

            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignVCenter
            label: modelData.label
            value: modelData.value
        }
    }
}
