// Section 6 of the archive screen: the work moving bytes now. The active project of the
// selected track (state, current file, progress bar, rates, counts, remaining time, the
// whole queue and the live status line), else a running local preflight (its clock and
// remaining time from the presenter's one-second schedule, current file, bar and counts).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

VandrelPanel {
    id: panel

    required property ArchiveScreenPresenter presenter
    readonly property var project: presenter.projectPanel
    readonly property var preflight: presenter.preflightPanel

    objectName: "transferPanel"
    visible: presenter.progressVariant !== "none"
    Accessible.role: Accessible.Grouping
    Accessible.name: (presenter.progressVariant === "project" ? project.projectName : preflight.header) ?? ""

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        // ---- The project variant ----
        RowLayout {
            Layout.fillWidth: true
            visible: panel.presenter.progressVariant === "project"
            spacing: 12

            Text {
                objectName: "projectName"
                Layout.fillWidth: true
                text: panel.project.projectName ?? ""
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
                elide: Text.ElideMiddle
                Accessible.name: text
            }

            Text {
                objectName: "projectState"
                text: panel.project.stateLabel ?? ""
                textFormat: Text.PlainText
                font: VandrelTheme.callout
                color: VandrelTheme.color(panel.project.stateTone ?? "textSecondary")
                Accessible.name: text
            }
        }

        // ---- The preflight variant's header with its clock ----
        RowLayout {
            Layout.fillWidth: true
            visible: panel.presenter.progressVariant === "preflight"
            spacing: 12

            BusyIndicator {
                implicitWidth: 18
                implicitHeight: 18
                padding: 0
                running: parent.visible
                Accessible.name: "Идёт сверка"
            }

            Text {
                objectName: "preflightHeader"
                Layout.fillWidth: true
                text: panel.preflight.header ?? ""
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
                elide: Text.ElideMiddle
                Accessible.name: text
            }

            RowLayout {
                spacing: 8

                Text {
                    objectName: "preflightElapsed"
                    text: panel.presenter.preflightElapsed
                    textFormat: Text.PlainText
                    font: VandrelTheme.metricValue
                    color: VandrelTheme.textSecondary
                    Accessible.name: text
                }

                Text {
                    objectName: "preflightRemaining"
                    visible: text !== ""
                    text: panel.presenter.preflightRemaining
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textTertiary
                    Accessible.name: text
                }
            }
        }

        Text {
            objectName: "currentFile"
            Layout.fillWidth: true
            text: (panel.presenter.progressVariant === "project" ? panel.project.currentFile
                                                                   : panel.preflight.currentFile) ?? ""
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textSecondary
            elide: Text.ElideMiddle
            Accessible.name: text
        }

        ProgressBar {
            objectName: "progressBar"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: (panel.presenter.progressVariant === "project" ? panel.project.progress
                                                                    : panel.preflight.progress) ?? 0
            Accessible.name: panel.presenter.progressVariant === "project" ? "Прогресс проекта" : "Прогресс сверки"
        }

        // The tiles, then (project) the remaining time laid out like a tile; they wrap on a
        // narrow window.
        ArchiveMetricRow {
            objectName: "progressTiles"
            tiles: (panel.presenter.progressVariant === "project" ? panel.project.tiles
                                                                    : panel.preflight.tiles) ?? []

            Column {
                objectName: "remainingColumn"
                visible: panel.presenter.progressVariant === "project"
                spacing: 2
                Accessible.role: Accessible.StaticText
                Accessible.name: remainingCaption.text + ": " + (remainingFigure.visible ? remainingFigure.text
                                                                                          : remainingEta.text)

                Text {
                    id: remainingFigure

                    objectName: "remainingValue"
                    visible: text !== ""
                    text: panel.project.remainingValue ?? ""
                    textFormat: Text.PlainText
                    font: VandrelTheme.metricValue
                    color: VandrelTheme.textPrimary
                }

                VandrelETAText {
                    id: remainingEta

                    objectName: "remainingEta"
                    visible: !remainingFigure.visible
                    estimate: panel.project.etaEstimate ?? null
                    fallbackSeconds: panel.project.etaFallbackSeconds ?? null
                    font: VandrelTheme.metricValue
                }

                Text {
                    id: remainingCaption

                    objectName: "remainingCaption"
                    text: panel.project.remainingCaption ?? ""
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                }
            }
        }

        Text {
            objectName: "queueLine"
            Layout.fillWidth: true
            visible: panel.presenter.progressVariant === "project" && text !== ""
            text: panel.project.queueLine ?? ""
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
            Accessible.name: text
        }

        RowLayout {
            Layout.fillWidth: true
            visible: panel.presenter.progressVariant === "project"
            spacing: 12

            VandrelSymbol {
                name: "waveform.path.ecg"
                color: VandrelTheme.textSecondary
                size: 12
            }

            Text {
                objectName: "statusLine"
                Layout.fillWidth: true
                text: panel.project.statusLine ?? ""
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                elide: Text.ElideRight
                Accessible.name: text
            }

            Text {
                objectName: "bottleneck"
                visible: text !== ""
                text: panel.project.bottleneck ?? ""
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textTertiary
                Accessible.name: text
            }
        }

        Text {
            objectName: "preflightNote"
            Layout.fillWidth: true
            visible: panel.presenter.progressVariant === "preflight"
            text: panel.preflight.note ?? ""
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textTertiary
            wrapMode: Text.Wrap
            Accessible.name: text
        }
    }
}
