// The history section's screen: its screen bar ("Обновить", "Экспорт диагностики…") over the
// journal: the search field and "Только ошибки", the list of the journal rows they keep in a
// bordered box (the empty state with its advice when none), and the note on what the export
// leaves out. The content is compact below 1050 px of width (12 px apart and 16 px inside,
// else 16 and 20). Showing the screen asks the model for the newest journal rows. Lays out
// and binds only: its presenter (HistoryViewPresenter) filters the rows and decides their
// texts.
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
    readonly property string title: logic.screenTitle
    readonly property bool compactLayout: width < 1050
    readonly property int contentSpacing: compactLayout ? 12 : 16
    readonly property int contentPadding: compactLayout ? 16 : 20
    readonly property HistoryViewPresenter presenter: logic

    Accessible.role: Accessible.Pane
    Accessible.name: title

    HistoryViewPresenter {
        id: logic

        model: root.model
    }

    Component.onCompleted: logic.screenShown()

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
            subtitle: "Передачи, checkpoints, проверки и понятные причины ошибок."

            RowLayout {
                spacing: 8

                VandrelSecondaryButton {
                    objectName: "refreshButton"
                    text: "Обновить"
                    onClicked: logic.refresh()
                }

                VandrelSecondaryButton {
                    objectName: "exportButton"
                    text: "Экспорт диагностики…"
                    onClicked: logic.exportDiagnostics()
                }
            }
        }

        ColumnLayout {
            objectName: "historyContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: root.contentPadding
            spacing: root.contentSpacing

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                TextField {
                    id: search

                    objectName: "historySearch"
                    Layout.fillWidth: true
                    placeholderText: "Найти проект, файл или событие"
                    placeholderTextColor: VandrelTheme.textTertiary
                    color: VandrelTheme.textPrimary
                    font: VandrelTheme.body
                    Accessible.name: "Найти проект, файл или событие"
                    onTextEdited: logic.query = text
                }

                CheckBox {
                    id: attention

                    objectName: "onlyAttention"
                    text: "Только ошибки"
                    font: VandrelTheme.body
                    spacing: 6
                    checked: logic.onlyAttention
                    Accessible.name: text
                    onToggled: logic.onlyAttention = checked
                    indicator: VandrelCheckIndicator {
                        control: attention
                        x: attention.leftPadding
                        y: (attention.height - height) / 2
                    }
                    contentItem: Text {
                        leftPadding: attention.indicator.width + attention.spacing
                        text: attention.text
                        textFormat: Text.PlainText
                        font: attention.font
                        color: VandrelTheme.textPrimary
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }

            Rectangle {
                objectName: "journalBox"
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 10
                color: VandrelTheme.panelBackground
                border.width: 1
                border.color: VandrelTheme.border
                clip: true

                ListView {
                    id: journal

                    objectName: "journal"
                    anchors.fill: parent
                    anchors.margins: 12
                    visible: logic.hasRows
                    model: logic.rows
                    // Rows are made as they scroll into the box: rows kept beyond its edges
                    // are unseen (the box clips), but every scrolled frame would move and
                    // re-clip them too.
                    cacheBuffer: 0
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AlwaysOn
                    }

                    delegate: Item {
                        id: entry

                        required property int index
                        required property string entryID
                        required property string title
                        required property string timestamp
                        required property string symbol
                        required property string tone
                        required property bool hasReason
                        required property string reason
                        required property string reasonTone
                        required property bool hasSize
                        required property string sizeText
                        required property string event
                        required property string jobID
                        required property bool hasFile
                        required property string fileID

                        width: ListView.view.width - 14
                        ListView.onPooled: eventRow.showsTechnicalDetails = false
                        implicitHeight: eventRow.implicitHeight + 1

                        // The box's own colour, opaque: unseen, but the software renderer
                        // then treats each row as one covered band while the list scrolls
                        // instead of adding up every text's rectangle.
                        Rectangle {
                            anchors.fill: parent
                            color: VandrelTheme.panelBackground
                        }

                        HistoryEventRow {
                            id: eventRow

                            objectName: "historyEventRow"
                            anchors.left: parent.left
                            anchors.right: parent.right
                            entryID: entry.entryID
                            title: entry.title
                            timestamp: entry.timestamp
                            symbol: entry.symbol
                            tone: entry.tone
                            hasReason: entry.hasReason
                            reason: entry.reason
                            reasonTone: entry.reasonTone
                            hasSize: entry.hasSize
                            sizeText: entry.sizeText
                            event: entry.event
                            jobID: entry.jobID
                            hasFile: entry.hasFile
                            fileID: entry.fileID
                        }

                        Rectangle {
                            id: divider

                            anchors.top: eventRow.bottom
                            anchors.left: parent.left
                            anchors.right: parent.right
                            height: 1
                            visible: entry.index < entry.ListView.view.count - 1
                            color: VandrelTheme.divider
                        }
                    }
                }

                // The box's top and bottom border lines again above the list, so a row
                // scrolled into the box's margin does not cover them.
                Rectangle {
                    x: 10
                    width: parent.width - 20
                    height: 1
                    color: VandrelTheme.border
                }

                Rectangle {
                    x: 10
                    y: parent.height - 1
                    width: parent.width - 20
                    height: 1
                    color: VandrelTheme.border
                }

                VandrelEmptyState {
                    objectName: "emptyState"
                    anchors.centerIn: parent
                    width: parent.width - 32
                    visible: !logic.hasRows
                    title: "Событий не найдено"
                    systemImage: "clock.badge.questionmark"
                    description: "Измените фильтр или обновите журнал."
                }
            }

            Text {
                objectName: "exportNote"
                Layout.fillWidth: true
                text: "Diagnostic export не включает OAuth tokens, refresh tokens или Authorization headers."
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
}
