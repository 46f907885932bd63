// A date field of the section sheets: a button with the day's text that opens a month
// calendar (Russian day names and months, arrows to the previous and next month, no range
// limit). In the calendar the arrow keys move the marked day (a week up and down), Return or
// Enter picks it, Escape closes; a click picks a day. `day` is {year, month 1…12, day, text};
// a pick only emits `picked` (the caller writes the value).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design

VandrelSecondaryButton {
    id: picker

    property var day: ({})
    property string label
    readonly property var russian: Qt.locale("ru_RU")

    signal picked(int year, int month, int day)

    text: picker.day.text !== undefined ? picker.day.text : ""
    Accessible.name: picker.label + ": " + picker.text
    onClicked: calendar.open()

    Popup {
        id: calendar

        objectName: "datePopup"
        y: picker.height + 4
        padding: 12
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // The marked day, a local date.
        property var cursor: new Date()

        function moveBy(days) {
            const c = calendar.cursor
            calendar.cursor = new Date(c.getFullYear(), c.getMonth(), c.getDate() + days)
        }
        function shiftMonth(months) {
            const c = calendar.cursor
            const last = new Date(c.getFullYear(), c.getMonth() + months + 1, 0).getDate()
            calendar.cursor = new Date(c.getFullYear(), c.getMonth() + months, Math.min(c.getDate(), last))
        }
        function choose(date) {
            picker.picked(date.getFullYear(), date.getMonth() + 1, date.getDate())
            calendar.close()
        }

        onAboutToShow: {
            const d = picker.day
            calendar.cursor = d.year !== undefined ? new Date(d.year, d.month - 1, d.day) : new Date()
        }
        onOpened: keys.forceActiveFocus()

        background: Rectangle {
            radius: 10
            color: VandrelTheme.panelBackground
            border.color: VandrelTheme.border
        }

        ColumnLayout {
            id: keys

            anchors.fill: parent
            spacing: 6
            focus: true
            Accessible.role: Accessible.Dialog
            Accessible.name: picker.label
            Keys.onLeftPressed: calendar.moveBy(-1)
            Keys.onRightPressed: calendar.moveBy(1)
            Keys.onUpPressed: calendar.moveBy(-7)
            Keys.onDownPressed: calendar.moveBy(7)
            Keys.onReturnPressed: calendar.choose(calendar.cursor)
            Keys.onEnterPressed: calendar.choose(calendar.cursor)

            RowLayout {
                Layout.fillWidth: true

                VandrelButton {
                    objectName: "previousMonthButton"
                    buttonStyle: 2
                    focusPolicy: Qt.NoFocus
                    implicitWidth: 24
                    Accessible.name: "Предыдущий месяц"
                    onClicked: calendar.shiftMonth(-1)
                    contentItem: VandrelSymbol { name: "chevron.left"; size: 14 }
                    background: Item {}
                }

                Text {
                    objectName: "monthTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: picker.russian.standaloneMonthName(grid.month) + " " + grid.year
                    textFormat: Text.PlainText
                    font: VandrelTheme.bodyEmphasized
                    color: VandrelTheme.textPrimary
                }

                VandrelButton {
                    objectName: "nextMonthButton"
                    buttonStyle: 2
                    focusPolicy: Qt.NoFocus
                    implicitWidth: 24
                    Accessible.name: "Следующий месяц"
                    onClicked: calendar.shiftMonth(1)
                    contentItem: VandrelSymbol { name: "chevron.right"; size: 14 }
                    background: Item {}
                }
            }

            // The calendar's locale property has no type the linter knows, and its delegates
            // read the popup's ids across their component boundary.
            // qmllint disable
            DayOfWeekRow {
                Layout.fillWidth: true
                locale: picker.russian
                font: VandrelTheme.caption
                delegate: Text {
                    required property string shortName

                    text: shortName
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                }
            }

            MonthGrid {
                id: grid

                objectName: "monthGrid"
                Layout.fillWidth: true
                implicitWidth: 7 * 34
                locale: picker.russian
                month: calendar.cursor.getMonth()
                year: calendar.cursor.getFullYear()
                onClicked: date => calendar.choose(date)

                delegate: Rectangle {
                    id: cell

                    required property int day
                    required property int month
                    required property int year

                    readonly property bool marked: cell.year === calendar.cursor.getFullYear()
                                                   && cell.month === calendar.cursor.getMonth()
                                                   && cell.day === calendar.cursor.getDate()
                    implicitWidth: 30
                    implicitHeight: 26
                    radius: 6
                    color: marked ? VandrelTheme.accent : "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: cell.day + " " + picker.russian.standaloneMonthName(cell.month)

                    Text {
                        anchors.centerIn: parent
                        text: cell.day
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: cell.marked ? VandrelTheme.textPrimary
                                           : cell.month === grid.month ? VandrelTheme.textPrimary : VandrelTheme.textTertiary
                    }
                }
            }
            // qmllint enable
        }
    }
}
