// A test case that fails on any warning logged while a test function runs.
import QtQuick
import QtTest

TestCase {
    visible: true  // TestCase hides itself, and hidden items get no mouse events
    when: windowShown
    width: 1040
    height: 700

    function init() {
        failOnWarning(/.*/)
    }

    // The rows a repeater made in `column` (a positioner), top to bottom, after checking that
    // they stand `spacing` apart at the column's full width and that the column is as tall as
    // they are: what a list that changed its length while shown must still look like.
    function stackedRows(column, spacing) {
        const rows = []
        for (let i = 0; i < column.children.length; ++i) {
            const child = column.children[i]
            if (child.visible && !String(child).startsWith("QQuickRepeater"))
                rows.push(child)
        }
        let y = 0
        for (let i = 0; i < rows.length; ++i) {
            compare(rows[i].y, y, "row " + i + " placed under the one before")
            compare(rows[i].width, column.width, "row " + i + " as wide as the column")
            verify(rows[i].height > 0, "row " + i + " has a height")
            y += rows[i].height + spacing
        }
        compare(column.height, rows.length > 0 ? y - spacing : 0, "the column as tall as its rows")
        return rows
    }
}
