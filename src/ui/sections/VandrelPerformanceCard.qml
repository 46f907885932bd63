// The performance card of a track, a view of the plain values its screen hands it (the
// overview's presenter decides them): a box 214 px high titled "Производительность"; inside,
// 184 px high, the header row (38: the bottleneck label, the "Dropbox" and "Запись HDD"
// metrics 150 wide, the details button), the chart (104) and the legend. No animation: new
// values only redraw. `showsDetails` is the card's own state, false when it is made; the
// details button flips it and the details popover (made only while open, its rows changing
// in place) clears it when it is dismissed.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

Rectangle {
    id: card

    property string bottleneckTitle
    property string bottleneckSymbol
    property string bottleneckTone: "textSecondary"
    property string networkCurrentText
    property string networkAverageText
    property string networkAccessibleName
    property string durableCurrentText
    property string durableAverageText
    property string durableAccessibleName
    property var detailRows: []
    property var detailValues: []
    property var points
    property bool showsDetails: false

    implicitWidth: 760
    implicitHeight: 214
    Layout.fillWidth: true
    Layout.preferredHeight: 214
    Layout.minimumHeight: 214
    Layout.maximumHeight: 214
    radius: 10
    color: VandrelTheme.panelBackground
    border.width: 1
    border.color: VandrelTheme.border
    Accessible.role: Accessible.Grouping
    Accessible.name: "Производительность"

    // The details are made (while open) in this file's context, so `card` resolves; the linter
    // does not follow ids into a component assigned to a property.
    Component {
        id: detailsContent

        // qmllint disable unqualified
        PerformanceDetails {
            rows: card.detailRows
            values: card.detailValues
        }
        // qmllint enable unqualified
    }

    component Metric: ColumnLayout {
        id: metric

        property string title
        property color tint
        property string current
        property string average
        property string accessibleName

        Layout.preferredWidth: 150
        Layout.minimumWidth: 150
        Layout.maximumWidth: 150
        spacing: 2
        Accessible.role: Accessible.StaticText
        Accessible.name: accessibleName

        Text {
            Layout.fillWidth: true
            text: metric.title
            textFormat: Text.PlainText
            font: PlatformFonts.caption
            color: metric.tint
            elide: Text.ElideRight
            Accessible.ignored: true
        }

        Text {
            objectName: "current"
            Layout.fillWidth: true
            text: metric.current
            textFormat: Text.PlainText
            font.family: PlatformFonts.callout.family
            font.pixelSize: PlatformFonts.callout.pixelSize
            font.weight: Font.DemiBold
            color: VandrelTheme.textPrimary
            elide: Text.ElideRight
            Accessible.ignored: true
        }

        Text {
            Layout.fillWidth: true
            text: metric.average
            textFormat: Text.PlainText
            font: PlatformFonts.caption2
            color: VandrelTheme.textSecondary
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }

    component LegendEntry: RowLayout {
        id: entry

        property string text
        property string symbol
        property color tint

        spacing: 4
        Accessible.role: Accessible.StaticText
        Accessible.name: text

        VandrelSymbol {
            name: entry.symbol
            color: entry.tint
            size: 11
        }

        Text {
            text: entry.text
            textFormat: Text.PlainText
            font: PlatformFonts.caption
            color: entry.tint
            Accessible.ignored: true
        }
    }

    RowLayout {
        id: label

        x: 12
        y: 7
        width: parent.width - 24
        height: 16
        spacing: 6

        VandrelSymbol {
            name: "waveform.path.ecg"
            color: VandrelTheme.textSecondary
            size: 13
        }

        Text {
            Layout.fillWidth: true
            text: "Производительность"
            textFormat: Text.PlainText
            font: PlatformFonts.headline
            color: VandrelTheme.textPrimary
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }

    ColumnLayout {
        id: content

        objectName: "content"
        x: 12
        y: 27
        width: parent.width - 24
        height: 184
        spacing: 10

        RowLayout {
            objectName: "headerRow"
            Layout.fillWidth: true
            Layout.preferredHeight: 38
            Layout.maximumHeight: 38
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: card.bottleneckTitle

                VandrelSymbol {
                    objectName: "bottleneckSymbol"
                    name: card.bottleneckSymbol
                    color: VandrelTheme.color(card.bottleneckTone)
                    size: 14
                }

                Text {
                    objectName: "bottleneckTitle"
                    Layout.fillWidth: true
                    text: card.bottleneckTitle
                    textFormat: Text.PlainText
                    font.family: PlatformFonts.callout.family
                    font.pixelSize: PlatformFonts.callout.pixelSize
                    font.weight: Font.DemiBold
                    color: VandrelTheme.color(card.bottleneckTone)
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }
            }

            Metric {
                objectName: "networkMetric"
                title: "Dropbox"
                tint: VandrelTheme.accent
                current: card.networkCurrentText
                average: card.networkAverageText
                accessibleName: card.networkAccessibleName
            }

            Metric {
                objectName: "durableMetric"
                title: "Запись HDD"
                tint: VandrelTheme.success
                current: card.durableCurrentText
                average: card.durableAverageText
                accessibleName: card.durableAccessibleName
            }

            Button {
                id: detailsButton

                objectName: "detailsButton"
                padding: 4
                text: "Подробнее"
                Accessible.name: text
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: card.showsDetails = !card.showsDetails

                contentItem: RowLayout {
                    spacing: 4

                    VandrelSymbol {
                        name: "info.circle"
                        color: VandrelTheme.accent
                        size: 13
                    }

                    Text {
                        text: detailsButton.text
                        textFormat: Text.PlainText
                        font: PlatformFonts.callout
                        color: detailsButton.down ? VandrelTheme.textPrimary : VandrelTheme.accent
                        Accessible.ignored: true
                    }
                }

                background: Rectangle {
                    radius: 6
                    color: "transparent"
                    border.width: detailsButton.visualFocus ? 2 : 0
                    border.color: VandrelTheme.accent
                }

                VandrelPopover {
                    id: details

                    objectName: "details"
                    anchorItem: detailsButton
                    x: detailsButton.width - width
                    shown: card.showsDetails
                    onDismissed: card.showsDetails = false
                    content: detailsContent
                }
            }
        }

        PerformanceLineChart {
            objectName: "chart"
            Layout.fillWidth: true
            Layout.preferredHeight: 104
            Layout.maximumHeight: 104
            points: card.points
        }

        RowLayout {
            objectName: "legend"
            Layout.fillWidth: true
            spacing: 18

            LegendEntry {
                text: "Dropbox download"
                symbol: "line.diagonal"
                tint: VandrelTheme.accent
            }

            LegendEntry {
                text: "Durable HDD write"
                symbol: "line.diagonal"
                tint: VandrelTheme.success
            }

            LegendEntry {
                text: "Hash предыдущего файла"
                symbol: "checkmark.shield.fill"
                tint: VandrelTheme.verification
            }

            LegendEntry {
                text: "Retry"
                symbol: "arrow.clockwise"
                tint: VandrelTheme.warning
            }

            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: "Последние 10 минут · средние корзины 10 сек."
                textFormat: Text.PlainText
                font: PlatformFonts.caption
                color: VandrelTheme.textSecondary
                elide: Text.ElideRight
            }
        }
    }
}
