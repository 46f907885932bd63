// The header of the layout by sections, filling the layout's 52 px strip: one 34 px row
// (80 px in from the leading edge, 16 from the trailing one) of the brand with the cloud's
// access line, the video track's transfer figures (below 1120 px of the header's own width a
// compact button whose popover shows them with the bottleneck), the chips, the update button
// while an update waits (it takes the room left before the island, down to its symbol, its
// label elided), and the transfer control island at the end. `showsCompactPerformance`
// is the popover's flag: false at first, cleared when the popover closes, kept when the width
// changes. Lays out and binds only: GlobalHeaderPresenter decides.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

Item {
    id: root

    required property QtObject model
    property bool showsCompactPerformance: false
    readonly property bool compact: headerPresenter.isCompact(width)
    readonly property GlobalHeaderPresenter presenter: headerPresenter

    implicitHeight: 52
    Accessible.role: Accessible.Grouping
    Accessible.name: "Vandrel"

    GlobalHeaderPresenter {
        id: headerPresenter

        model: root.model
    }

    component Separator: Item {
        implicitWidth: 25
        implicitHeight: 32

        Rectangle {
            anchors.centerIn: parent
            width: 1
            height: 32
            color: VandrelTheme.divider
        }
    }

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 80
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        height: 34
        spacing: 0

        Item {
            objectName: "brand"
            Layout.preferredWidth: 150
            Layout.minimumWidth: 150
            Layout.preferredHeight: 34

            Row {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 8

                VandrelSymbol {
                    id: brandSymbol

                    anchors.verticalCenter: parent.verticalCenter
                    name: "externaldrive.badge.checkmark"
                    size: 13
                    color: VandrelTheme.accent
                }

                Column {
                    width: parent.width - brandSymbol.width - parent.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1

                    Text {
                        width: parent.width
                        text: "Vandrel"
                        font: VandrelTheme.bodyEmphasized
                        color: VandrelTheme.textPrimary
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }

                    Row {
                        objectName: "accessLine"
                        width: parent.width
                        spacing: 3
                        Accessible.role: Accessible.StaticText
                        Accessible.name: headerPresenter.accessText

                        VandrelSymbol {
                            id: accessSymbol

                            anchors.verticalCenter: parent.verticalCenter
                            name: headerPresenter.accessSymbol
                            size: 9
                            color: VandrelTheme.color(headerPresenter.accessColor)
                        }

                        Text {
                            objectName: "accessText"
                            width: parent.width - accessSymbol.width - parent.spacing
                            text: headerPresenter.accessText
                            textFormat: Text.PlainText
                            font: VandrelTheme.micro
                            color: VandrelTheme.color(headerPresenter.accessColor)
                            maximumLineCount: 1
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: Math.floor(VandrelTheme.micro.pixelSize * 0.76)
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }

        Separator {}

        HeaderPerformanceCluster {
            objectName: "performanceCluster"
            visible: !root.compact
            presenter: headerPresenter
        }

        Button {
            id: compactButton

            objectName: "compactPerformanceButton"
            visible: root.compact
            Layout.preferredHeight: 28
            leftPadding: 8
            rightPadding: 8
            topPadding: 0
            bottomPadding: 0
            Accessible.name: "Показатели передачи Dropbox и записи HDD"
            Keys.onReturnPressed: compactButton.clicked()
            Keys.onEnterPressed: compactButton.clicked()
            onClicked: root.showsCompactPerformance = !root.showsCompactPerformance

            background: Rectangle {
                radius: 8
                color: compactButton.down ? VandrelTheme.controlPressed : VandrelTheme.control
                border.width: compactButton.visualFocus ? 2 : 1
                border.color: compactButton.visualFocus ? VandrelTheme.accent : VandrelTheme.border
            }

            contentItem: Row {
                spacing: 4

                component Part: Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                    maximumLineCount: 1
                }

                Part {
                    text: "Передача"
                    font: VandrelTheme.captionEmphasized
                }

                Part {
                    text: "↓"
                    color: VandrelTheme.accent
                }

                Part {
                    objectName: "compactNetwork"
                    width: 34
                    horizontalAlignment: Text.AlignRight
                    text: headerPresenter.compactNetwork
                }

                Part {
                    text: "→"
                    color: VandrelTheme.success
                }

                Part {
                    objectName: "compactDisk"
                    width: 34
                    horizontalAlignment: Text.AlignRight
                    text: headerPresenter.compactDisk
                }
            }

            VandrelPopover {
                id: popover

                objectName: "performancePopover"
                anchorItem: compactButton
                shown: root.showsCompactPerformance && root.compact
                width: 330
                padding: 16
                onDismissed: root.showsCompactPerformance = false
                // Made from a component in this file's context (the popover's loader makes it),
                // so `headerPresenter` resolves; the linter does not follow ids into it.
                // qmllint disable unqualified
                content: Component {
                    Column {
                        spacing: 12

                        Text {
                            text: "Передача данных"
                            font: VandrelTheme.bodyEmphasized
                            color: VandrelTheme.textPrimary
                        }

                        HeaderPerformanceCluster {
                            objectName: "popoverCluster"
                            presenter: headerPresenter
                        }

                        Row {
                            objectName: "bottleneck"
                            spacing: 6
                            Accessible.role: Accessible.StaticText
                            Accessible.name: headerPresenter.bottleneckText

                            VandrelSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: headerPresenter.bottleneckSymbol
                                size: 12
                                color: VandrelTheme.textSecondary
                            }

                            Text {
                                objectName: "bottleneckText"
                                text: headerPresenter.bottleneckText
                                textFormat: Text.PlainText
                                font: VandrelTheme.body
                                color: VandrelTheme.textSecondary
                                Accessible.ignored: true
                            }
                        }

                        Text {
                            width: 330 - 32
                            text: "Текущие значения и средние за 30 секунд. Подробный график находится в «Обзоре»."
                            font: VandrelTheme.caption
                            color: VandrelTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }

        Separator {}

        VandrelStatusChip {
            objectName: "videoChip"
            visible: !root.compact
            Layout.leftMargin: 12
            title: headerPresenter.videoChipTitle
            systemImage: "video.fill"
            color: VandrelTheme.accent
        }

        VandrelStatusChip {
            objectName: "photoChip"
            Layout.leftMargin: root.compact ? 4 : 8
            title: headerPresenter.photoChipTitle
            systemImage: "camera.fill"
            color: VandrelTheme.color(headerPresenter.photoChipColor)
        }

        VandrelStatusChip {
            objectName: "versionChip"
            Layout.leftMargin: 8
            title: headerPresenter.versionTitle
            systemImage: "checkmark.seal.fill"
            color: VandrelTheme.textTertiary
        }

        VandrelHeaderButton {
            id: updateButton

            objectName: "updateButton"
            visible: !root.compact && headerPresenter.updateTitle !== ""
            Layout.leftMargin: 8
            Layout.fillWidth: true
            Layout.minimumWidth: 28
            Layout.maximumWidth: Math.min(implicitWidth, 220)
            implicitHeight: 28
            implicitWidth: leftPadding + rightPadding + 11 + 4 + Math.ceil(updateMetrics.advanceWidth)
            leftPadding: 8
            rightPadding: 8
            text: headerPresenter.updateTitle
            Accessible.description: "Открывает безопасную установку в Настройках"
            onClicked: headerPresenter.openSettings()

            contentItem: Row {
                spacing: 4
                clip: true

                VandrelSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.down.circle.fill"
                    size: 11
                    color: VandrelTheme.textPrimary
                }

                Text {
                    objectName: "updateLabel"
                    width: Math.max(0, Math.min(implicitWidth, updateButton.availableWidth - 11 - 4))
                    anchors.verticalCenter: parent.verticalCenter
                    text: headerPresenter.updateTitle
                    textFormat: Text.PlainText
                    font: VandrelTheme.captionEmphasized
                    color: VandrelTheme.textPrimary
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }

            TextMetrics {
                id: updateMetrics

                font: VandrelTheme.captionEmphasized
                text: headerPresenter.updateTitle
            }

            VandrelToolTip {
                text: "Открывает безопасную установку в Настройках"
                shown: updateButton.hovered || updateButton.visualFocus
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 12
        }

        GlobalTransferControlIsland {
            objectName: "transferIsland"
            Layout.preferredWidth: 300
            Layout.minimumWidth: 300
            Layout.preferredHeight: 34
            presenter: headerPresenter
        }
    }
}
