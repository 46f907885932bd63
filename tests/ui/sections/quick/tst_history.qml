// The history screen over the sections' scripted model (no engine): showing it asks once for
// the journal, "Обновить" asks again and "Экспорт диагностики…" asks for the export; the
// journal's rows with their titles, times, reasons and sizes; the search and "Только ошибки"
// narrowing them; the empty state; the row's technical popover with its "event: ", "job: " and
// "file: " lines, markup shown as typed; 1049 against 1050 px.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "History"
    width: 1300
    height: 800
    when: windowShown

    Component {
        id: viewPage

        HistoryView {
            width: testCase.width
            height: testCase.height
            model: driver.model
            shell: null
        }
    }

    readonly property var journal: [
        { id: 4, jobID: "job-4", fileID: "id:<b>файл</b> 'x' %s 🎞", event: "verified", bytes: 0,
          timestamp: "2026-12-15 10:04:00" },
        { id: 3, jobID: "job-3", event: "retry_backoff", reason: "<i>Сеть</i> недоступна", bytes: 2000000 },
        { id: 2, jobID: "job-2", event: "download_failed" },
        { id: 1, jobID: "JOB-ONE", event: "chunk_completed" }
    ]

    function init() {
        failOnWarning(/.*/)
        driver.fresh()
    }

    function makeView(rows) {
        historyDriver.setHistory(rows === undefined ? journal : rows)
        const view = createTemporaryObject(viewPage, testCase)
        verify(view, viewPage.errorString())
        waitForRendering(view)
        return view
    }

    function byName(root, name) {
        const found = findChild(root, name)
        verify(found, name)
        return found
    }

    function rowItems(view) {
        const list = byName(view, "journal")
        list.forceLayout()
        const rows = []
        for (let i = 0; i < list.count; ++i) {
            const delegate = list.itemAtIndex(i)
            if (delegate) rows.push(findChild(delegate, "historyEventRow"))
        }
        return rows
    }

    function titles(view) {
        return rowItems(view).map(row => byName(row, "eventTitle").text)
    }

    function test_showingAndButtonsAskTheModel() {
        const view = makeView()
        compare(driver.calls(), ["reloadHistoryInBackground"])
        mouseClick(byName(view, "refreshButton"))
        compare(driver.calls(), ["reloadHistoryInBackground", "reloadHistoryInBackground"])
        mouseClick(byName(view, "exportButton"))
        compare(driver.calls(), ["reloadHistoryInBackground", "reloadHistoryInBackground", "exportDiagnostics"])
    }

    function test_rows() {
        const view = makeView()
        compare(titles(view), ["Файл загружен и проверен", "Повторная попытка после ошибки сети", "Download Failed",
                               "Получена и сохранена часть файла"])
        const rows = rowItems(view)
        compare(byName(rows[0], "timestamp").text, "2026-12-15 10:04:00")
        compare(byName(rows[0], "sizeText").text, "Ноль КБ")
        verify(byName(rows[0], "sizeText").visible)
        verify(!byName(rows[0], "reason").visible)
        compare(byName(rows[1], "reason").text, "<i>Сеть</i> недоступна")
        compare(byName(rows[1], "reason").textFormat, Text.PlainText)
        compare(byName(rows[1], "sizeText").text, "2 МБ")
        verify(!byName(rows[2], "sizeText").visible, "no bytes, no size line")
        compare(byName(rows[2], "stateSymbol").name, "exclamationmark.triangle.fill")
        compare(byName(rows[3], "stateSymbol").name, "checkmark.circle")
        verify(!byName(view, "emptyState").visible)
    }

    function test_searchAndAttention() {
        const view = makeView()
        const search = byName(view, "historySearch")
        mouseClick(search)
        keyClick(Qt.Key_J)
        keyClick(Qt.Key_O)
        keyClick(Qt.Key_B)
        keyClick(Qt.Key_Minus)
        keyClick(Qt.Key_O)
        compare(view.presenter.query, "job-o")
        tryCompare(byName(view, "journal"), "count", 1)
        compare(titles(view), ["Получена и сохранена часть файла"])
        search.selectAll()
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Space)
        tryCompare(byName(view, "journal"), "count", 4)

        mouseClick(byName(view, "onlyAttention"))
        verify(view.presenter.onlyAttention)
        search.forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(byName(view, "onlyAttention").activeFocus)
        verify(byName(byName(view, "onlyAttention"), "focusRing").visible, "the checked box shows its focus")
        tryCompare(byName(view, "journal"), "count", 2)
        compare(titles(view), ["Повторная попытка после ошибки сети", "Download Failed"])

        mouseClick(search)
        search.selectAll()
        keyClick(Qt.Key_Z)
        tryVerify(() => byName(view, "emptyState").visible)
        verify(!byName(view, "journal").visible)
    }

    function test_emptyJournal() {
        const view = makeView([])
        const empty = byName(view, "emptyState")
        verify(empty.visible)
        compare(empty.title, "Событий не найдено")
        compare(empty.description, "Измените фильтр или обновите журнал.")
        compare(empty.systemImage, "clock.badge.questionmark")
    }

    function test_technicalPopover() {
        const view = makeView()
        const row = rowItems(view)[0]
        const loader = byName(row, "technicalPopoverLoader")
        verify(!loader.item, "no popover while closed")
        mouseClick(byName(row, "technicalDetailsButton"))
        tryVerify(() => loader.item && loader.item.opened)
        const popover = loader.item
        const lines = []
        const column = popover.contentItem.item
        for (let i = 0; i < column.children.length; ++i)
            if (column.children[i].objectName === "technicalLine") lines.push(column.children[i])
        compare(lines.map(line => line.text), ["event: verified", "job: job-4", "file: id:<b>файл</b> 'x' %s 🎞"])
        for (const line of lines) {
            compare(line.textFormat, TextEdit.PlainText)
            verify(line.readOnly)
            verify(line.selectByMouse)
        }
        keyClick(Qt.Key_Escape)
        tryVerify(() => !loader.item)
        verify(!row.showsTechnicalDetails)

        // A row without a file: two lines.
        const other = rowItems(view)[2]
        mouseClick(byName(other, "technicalDetailsButton"))
        const secondLoader = byName(other, "technicalPopoverLoader")
        tryVerify(() => secondLoader.item && secondLoader.item.opened)
        const second = secondLoader.item
        let count = 0
        for (let i = 0; i < second.contentItem.item.children.length; ++i)
            if (second.contentItem.item.children[i].objectName === "technicalLine") ++count
        compare(count, 2)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !secondLoader.item)
    }

    // A popover open on a row that leaves the list closes with it; no other entry shows it.
    function test_popoverLeavesWithItsRow() {
        const view = makeView()
        const row = rowItems(view)[1]
        mouseClick(byName(row, "technicalDetailsButton"))
        tryVerify(() => byName(row, "technicalPopoverLoader").item && byName(row, "technicalPopoverLoader").item.opened)
        view.presenter.onlyAttention = true
        view.presenter.query = "job-2"
        tryCompare(byName(view, "journal"), "count", 1)
        const left = rowItems(view)[0]
        verify(!left.showsTechnicalDetails)
        verify(!byName(left, "technicalPopoverLoader").item)
    }

    function test_compactBelow1050() {
        const cases = [{ width: 1049, compact: true, padding: 16, spacing: 12 },
                       { width: 1050, compact: false, padding: 20, spacing: 16 }]
        for (const c of cases) {
            const view = makeView()
            view.width = c.width
            compare(view.compactLayout, c.compact, c.width)
            const content = byName(view, "historyContent")
            compare(content.spacing, c.spacing, c.width)
            compare(view.contentPadding, c.padding, c.width)
            tryCompare(content, "x", c.padding)
            tryCompare(content, "width", c.width - 2 * c.padding)
        }
    }
}
