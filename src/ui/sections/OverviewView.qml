// The screen of the overview section: its screen bar and, below it, the performance card of
// the video track, with the values of the overview's presenter. Lays out and binds only.
import QtQuick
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

    Accessible.role: Accessible.Pane
    Accessible.name: title

    OverviewViewPresenter {
        id: logic

        model: root.model
    }

    SectionSidebarPresenter {
        id: sections

        model: root.model
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VandrelLocalScreenBar {
            objectName: "screenBar"
            title: root.title
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            spacing: 16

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

            Item {
                Layout.fillHeight: true
            }
        }
    }
}
