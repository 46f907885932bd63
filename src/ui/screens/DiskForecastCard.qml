// Section 9 of the archive screen, while the track has a capacity forecast and a queue
// overview: how much of the queue the current disk takes, how many more disks are needed and
// when this one will be full.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

VandrelPanel {
    id: panel

    required property ArchiveScreenPresenter presenter
    readonly property var forecast: presenter.forecast

    objectName: "diskForecast"
    visible: presenter.forecastVisible
    Accessible.role: Accessible.Grouping
    Accessible.name: "Прогноз по дискам"

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        Text {
            text: "Прогноз по дискам"
            textFormat: Text.PlainText
            font: VandrelTheme.sectionTitle
            color: VandrelTheme.textPrimary
            Accessible.name: text
        }

        ArchiveMetricRow {
            objectName: "forecastTiles"
            tiles: panel.forecast.tiles ?? []
        }

        Text {
            objectName: "blockedNote"
            Layout.fillWidth: true
            visible: text !== ""
            text: panel.forecast.blockedNote ?? ""
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
            Accessible.name: text
        }

        Text {
            objectName: "nextDiskNote"
            Layout.fillWidth: true
            visible: text !== ""
            text: panel.forecast.nextDiskNote ?? ""
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.warning
            wrapMode: Text.Wrap
            Accessible.name: text
        }
    }
}
