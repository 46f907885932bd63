// The card of one active company disk (a delegate of the presenter's cards): number, sticker
// words, name, write and connection chips, last comparison; figures; occupancy bar with the
// low-space warning; contents switches; exFAT warning; the sticker editor of a local disk.
// A dashed rule stands above every card but the first. Each card draws its slice of the
// company disks' panel (the list's header draws the panel's top, its footer the bottom).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Item {
    id: card

    // Set by the list that makes the card.
    property DisksScreenPresenter presenter
    required property string diskId
    required property string number
    required property string suffix
    required property string name
    required property string writeChip
    required property bool connected
    required property string comparison
    required property var stats
    required property bool hasOccupancy
    required property real occupancyFraction
    required property bool occupancyLow
    required property string occupancyText
    required property string occupancyWarning
    required property bool photoOn
    required property bool videoOn
    required property bool finalsOn
    required property string contentNote
    required property string contentNoteColor
    required property bool exfat
    required property bool hasSticker
    required property string numberField
    required property string contentsField
    required property bool saveEnabled
    required property bool canOpen

    required property int index

    objectName: "diskCard_" + diskId
    // The panel's padding (16) at the sides; 12 apart from what comes above, 8 more above the
    // first card, 8 below every card.
    implicitHeight: body.y + body.implicitHeight + 8
    // The panel's roles for the basic controls inside (the switches), as VandrelPanel sets them.
    palette.dark: VandrelTheme.accent
    palette.midlight: VandrelTheme.control
    palette.windowText: VandrelTheme.textPrimary

    PanelSlice {
        anchors.fill: parent
    }

    ColumnLayout {
        id: body

        x: 16
        y: card.index === 0 ? 20 : 12
        width: card.width - 32
        spacing: 8

        // Between cards: a dashed rule above every card but the first.
        VandrelDashedRule {
            visible: card.index > 0
        }

        RowLayout {
            id: header

            Layout.fillWidth: true
            spacing: 12

            Text {
                id: numberText

                objectName: "diskNumber"
                Layout.minimumWidth: 36
                text: card.number
                textFormat: Text.PlainText
                font.family: VandrelTheme.body.family
                font.pixelSize: 24
                font.bold: true
                color: card.connected ? VandrelTheme.textPrimary : VandrelTheme.textSecondary
                Accessible.name: text
                Accessible.description: "Номер с этикетки — уникален во всей компании"

                HoverHandler {
                    id: numberHover
                }

                VandrelToolTip {
                    text: numberText.Accessible.description
                    shown: numberHover.hovered
                }
            }

            Rectangle {
                id: suffixBadge

                objectName: "diskSuffix"
                visible: card.suffix !== ""
                Layout.maximumWidth: 160
                implicitWidth: suffixText.implicitWidth + 12
                implicitHeight: suffixText.implicitHeight + 4
                radius: 6
                color: VandrelTheme.control

                Text {
                    id: suffixText

                    anchors.fill: parent
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    verticalAlignment: Text.AlignVCenter
                    text: card.suffix
                    textFormat: Text.PlainText
                    font: VandrelTheme.captionEmphasized
                    color: VandrelTheme.textSecondary
                    elide: Text.ElideRight
                }
            }

            Text {
                // Its own width (rounded up: layouts place whole pixels) while there is room; it
                // and the comparison line elide when not.
                objectName: "diskName"
                Layout.fillWidth: true
                Layout.preferredWidth: Math.ceil(implicitWidth)
                Layout.maximumWidth: Math.ceil(implicitWidth)
                text: card.name
                textFormat: Text.PlainText
                font: VandrelTheme.bodyEmphasized
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
                Accessible.name: text
            }

            DiskStatusChip {
                id: writeChip

                objectName: "writeChip"
                visible: card.writeChip !== ""
                text: card.writeChip
                tint: VandrelTheme.accent
            }

            DiskStatusChip {
                id: connectionChip

                objectName: "connectionChip"
                text: card.connected ? "подключён" : "не подключён"
                tint: card.connected ? VandrelTheme.success : VandrelTheme.textSecondary
            }

            Item {
                Layout.fillWidth: true
                implicitHeight: 1
            }

            Text {
                id: comparisonText

                objectName: "comparisonLine"
                Layout.fillWidth: true
                Layout.preferredWidth: Math.ceil(implicitWidth)
                Layout.maximumWidth: Math.ceil(implicitWidth)
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideLeft
                text: card.comparison
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textTertiary
            }
        }

        Flow {
            objectName: "diskStats"
            Layout.fillWidth: true
            visible: card.stats.length > 0
            spacing: 24

            Repeater {
                model: card.stats

                VandrelMetric {
                    required property var modelData

                    title: modelData.title
                    value: modelData.value
                    tone: VandrelTheme.color(modelData.tone)
                }
            }
        }

        ColumnLayout {
            objectName: "occupancy"
            Layout.fillWidth: true
            visible: card.hasOccupancy
            spacing: 4

            Rectangle {
                id: bar

                Layout.fillWidth: true
                implicitHeight: 6
                radius: 3
                color: VandrelTheme.control
                Accessible.role: Accessible.ProgressBar
                Accessible.name: card.occupancyText

                Rectangle {
                    objectName: "occupancyFill"
                    height: parent.height
                    width: card.presenter ? card.presenter.occupancyFillWidth(parent.width, card.occupancyFraction) : 0
                    radius: 3
                    color: card.occupancyLow ? VandrelTheme.warning : VandrelTheme.accent
                }
            }

            Flow {
                Layout.fillWidth: true
                spacing: 10

                Text {
                    objectName: "occupancyText"
                    text: card.occupancyText
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                }

                Text {
                    objectName: "occupancyWarning"
                    visible: card.occupancyLow
                    text: card.occupancyWarning
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.warning
                }
            }
        }

        DiskContentsRow {
            card: card
        }

        Text {
            objectName: "exfatWarning"
            Layout.fillWidth: true
            visible: card.exfat
            text: "Файловая система exFAT — ненадёжна для архива: на ней диск уже терялся. Советуем ext4; программа сама не форматирует."
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.warning
            wrapMode: Text.Wrap
        }

        StickerEditorRow {
            visible: card.hasSticker
            card: card
        }
    }
}
