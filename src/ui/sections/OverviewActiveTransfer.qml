// The project in transfer on the overview (OverviewViewPresenter's `activeTransfer`,
// `transfer`): the project (one line, cut at the end) with its status title at the right, the
// current file (one line in the monospaced font, cut in the middle), the progress bar and the
// three metrics. At least 170 px high; outside texts are plain text with a tooltip of the whole
// line.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

ColumnLayout {
    id: root

    property var transfer: ({})
    readonly property var metrics: transfer.metrics || []

    Layout.fillWidth: true
    Layout.minimumHeight: 170
    Layout.preferredHeight: Math.max(170, implicitHeight)
    spacing: 12

    RowLayout {
        Layout.fillWidth: true

        QueueCardLine {
            objectName: "projectName"
            Layout.fillWidth: true
            Layout.minimumWidth: 10
            text: root.transfer.projectName || ""
            font.family: PlatformFonts.title3.family
            font.pixelSize: PlatformFonts.title3.pixelSize
            font.weight: Font.DemiBold
            fontSizeMode: Text.FixedSize
            elide: Text.ElideRight
        }

        Text {
            objectName: "transferStatus"
            text: root.transfer.statusTitle || ""
            textFormat: Text.PlainText
            font.family: PlatformFonts.caption.family
            font.pixelSize: PlatformFonts.caption.pixelSize
            font.weight: Font.DemiBold
            color: VandrelTheme.accent
        }
    }

    QueueCardLine {
        objectName: "fileText"
        Layout.fillWidth: true
        text: root.transfer.fileText || ""
        font.family: "monospace"
        font.pixelSize: PlatformFonts.callout.pixelSize
        fontSizeMode: Text.FixedSize
        color: VandrelTheme.textSecondary
        elide: Text.ElideMiddle
    }

    ProgressBar {
        objectName: "transferProgress"
        Layout.fillWidth: true
        from: 0
        to: 1
        value: root.transfer.progress || 0
        Accessible.name: "Прогресс текущего архива"
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        CompactQueueMetric {
            objectName: "downloadedMetric"
            Layout.fillWidth: true
            Layout.preferredWidth: 10
            label: root.metrics.length > 0 ? root.metrics[0].label : ""
            value: root.metrics.length > 0 ? root.metrics[0].value : ""
        }

        CompactQueueMetric {
            objectName: "speedMetric"
            Layout.fillWidth: true
            Layout.preferredWidth: 10
            label: root.metrics.length > 1 ? root.metrics[1].label : ""
            value: root.metrics.length > 1 ? root.metrics[1].value : ""
        }

        CompactQueueMetric {
            objectName: "remainingMetric"
            Layout.fillWidth: true
            Layout.preferredWidth: 10
            label: root.metrics.length > 2 ? root.metrics[2].label : ""
            value: root.metrics.length > 2 ? root.metrics[2].value : ""
        }
    }

    Item {
        Layout.fillHeight: true
    }
}
