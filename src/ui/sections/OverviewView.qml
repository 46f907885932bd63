// The screen of the overview section: its screen bar and, in a scroll view below it, the next
// step, the four status cards, the performance card of the video track and the three panels
// (the active process, the queue lines, the activity status), all of the values of the
// overview's presenter. Every button of a card or panel only selects a section; the activity
// status also stops a running inventory. Compact below 1050 px of the scroll view's width:
// two grid columns, spacing 12, padding 16 and the panels stacked; else four columns, spacing
// 16, padding 20 and a 400 px side column. Lays out and binds only.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

Item {
    id: root

    required property QtObject model
    required property ShellState shell
    readonly property OverviewViewPresenter presenter: logic
    readonly property string title: sections.screenTitle
    readonly property bool compactLayout: scroll.width < 1050
    readonly property int spacing: compactLayout ? 12 : 16
    readonly property int padding: compactLayout ? 16 : 20

    Accessible.role: Accessible.Pane
    Accessible.name: title

    OverviewViewPresenter {
        id: logic

        model: root.model
        activityShown: activityStatus.visible
    }

    SectionSidebarPresenter {
        id: sections

        model: root.model
    }

    Rectangle {
        anchors.fill: parent
        color: VandrelTheme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VandrelLocalScreenBar {
            objectName: "screenBar"
            title: root.title
            subtitle: "Сводка без настроек — все изменения выполняются в своих разделах."
        }

        ScrollView {
            id: scroll

            objectName: "overviewScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            contentHeight: content.implicitHeight + 2 * root.padding
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                id: content

                objectName: "overviewContent"
                x: root.padding
                y: root.padding
                width: scroll.availableWidth - 2 * root.padding
                spacing: root.spacing

                VandrelNextActionCard {
                    objectName: "nextActionCard"
                    title: logic.nextStepTitle
                    detail: logic.nextStepDetail
                    buttonTitle: logic.nextStepButtonTitle
                    onActivated: logic.performNextStep()
                }

                GridLayout {
                    objectName: "statusGrid"
                    Layout.fillWidth: true
                    columns: root.compactLayout ? 2 : 4
                    columnSpacing: root.spacing
                    rowSpacing: root.spacing

                    // The model is the cards' fixed count, so a republished text changes a card in
                    // place: a layout must never be left listing a card a new list freed.
                    Repeater {
                        model: logic.statusCards.length
                        onItemAdded: (index, item) => item.activated.connect(() => logic.openSection(item.opens))

                        VandrelStatusCard {
                            required property int index
                            readonly property var card: logic.statusCards[index]

                            Layout.fillWidth: true
                            Layout.preferredWidth: 10
                            Layout.minimumWidth: 10
                            eyebrow: card.eyebrow
                            title: card.title
                            detail: card.detail
                            tone: card.tone
                            actionTitle: card.actionTitle
                            opens: card.opens
                        }
                    }
                }

                VandrelPerformanceCard {
                    objectName: "performanceCard"
                    bottleneckTitle: logic.bottleneckTitle
                    bottleneckSymbol: logic.bottleneckSymbol
                    bottleneckTone: logic.bottleneckTone
                    networkCurrentText: logic.networkCurrentText
                    networkAverageText: logic.networkAverageText
                    networkAccessibleName: logic.networkAccessibleName
                    durableCurrentText: logic.durableCurrentText
                    durableAverageText: logic.durableAverageText
                    durableAccessibleName: logic.durableAccessibleName
                    detailRows: logic.detailRows
                    detailValues: logic.detailValues
                    points: logic.chartPoints
                }

                GridLayout {
                    objectName: "panels"
                    Layout.fillWidth: true
                    columns: root.compactLayout ? 1 : 2
                    columnSpacing: root.spacing
                    rowSpacing: root.spacing

                    VandrelOverviewPanel {
                        objectName: "activePanel"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        title: "Активный процесс"
                        actionTitle: "Открыть Очередь"
                        onActivated: logic.openSection(logic.queueSection)

                        OverviewActiveTransfer {
                            objectName: "activeTransfer"
                            visible: logic.hasActiveTransfer
                            transfer: logic.activeTransfer
                        }

                        ColumnLayout {
                            objectName: "idleSummary"
                            visible: !logic.hasActiveTransfer
                            Layout.fillWidth: true
                            Layout.minimumHeight: 140
                            Layout.preferredHeight: Math.max(140, implicitHeight)
                            spacing: 10

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8

                                VandrelSymbol {
                                    objectName: "idleSymbol"
                                    name: logic.idleSymbol
                                    size: 16
                                    color: VandrelTheme.textPrimary
                                }

                                Text {
                                    objectName: "idleTitle"
                                    Layout.fillWidth: true
                                    text: logic.idleTitle
                                    textFormat: Text.PlainText
                                    font: root.compactLayout ? PlatformFonts.headline : VandrelTheme.sectionTitle
                                    color: VandrelTheme.textPrimary
                                    elide: Text.ElideRight
                                }
                            }

                            Text {
                                objectName: "idleDetail"
                                Layout.fillWidth: true
                                text: logic.idleDetail
                                textFormat: Text.PlainText
                                font: VandrelTheme.body
                                color: VandrelTheme.textSecondary
                                wrapMode: Text.Wrap
                            }

                            Item {
                                Layout.fillHeight: true
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "sideColumn"
                        Layout.fillWidth: root.compactLayout
                        Layout.preferredWidth: root.compactLayout ? -1 : 400
                        Layout.minimumWidth: root.compactLayout ? 0 : 400
                        Layout.maximumWidth: root.compactLayout ? content.width : 400
                        Layout.alignment: Qt.AlignTop
                        spacing: root.spacing

                        VandrelOverviewPanel {
                            objectName: "queuesPanel"
                            Layout.fillWidth: true
                            title: "Состояние очередей"
                            actionTitle: "Открыть Очередь"
                            onActivated: logic.openSection(logic.queueSection)

                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 10

                                // A fixed count too: the lines change in place.
                                Repeater {
                                    model: logic.queueLines.length

                                    OverviewQueueLine {
                                        required property int index
                                        readonly property var line: logic.queueLines[index]

                                        title: line.label
                                        value: line.value
                                    }
                                }
                            }
                        }

                        VandrelOverviewPanel {
                            objectName: "activityPanel"
                            Layout.fillWidth: true
                            title: "Что происходит сейчас"
                            actionTitle: "Открыть журнал"
                            onActivated: logic.openSection(logic.historySection)

                            ActivityStatusView {
                                id: activityStatus

                                objectName: "activityStatus"
                                compact: true
                                title: logic.activityTitle
                                detail: logic.activityDetail
                                time: logic.activityTime
                                symbol: logic.activitySymbol
                                titleTone: logic.activityTitleTone
                                stateText: logic.activityStateText
                                action: logic.activityAction
                                actionTitle: logic.activityActionTitle
                                progressKind: logic.activityProgressKind
                                progress: logic.activityProgress
                                freshnessText: logic.freshnessText
                                dotTone: logic.freshnessDotTone
                                freshnessTone: logic.freshnessTextTone
                                onStopRequested: logic.stopInventoryAnalysis()
                                onSourcesRequested: logic.openSourcesStep()
                            }
                        }
                    }
                }
            }
        }
    }
}
