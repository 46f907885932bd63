// The layout by sections over the scripted model: the sidebar's counters and selection, a
// click and the Ctrl shortcuts, a fresh screen per selection, the start-up task and a hundred
// switches.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "Sections"
    width: 1040
    height: 700

    Component {
        id: layoutPage

        SectionedLayout {
            anchors.fill: parent
            model: driver.model
        }
    }

    function init() {
        failOnWarning(/.*/)
        driver.fresh()
    }

    function makeLayout() {
        const layout = createTemporaryObject(layoutPage, testCase)
        verify(layout)
        waitForRendering(layout)
        return layout
    }

    function byName(root, name) {
        const found = findChild(root, name)
        verify(found, name)
        return found
    }

    function row(layout, index) {
        return byName(layout, "section" + index)
    }

    function counter(layout, index) {
        return byName(row(layout, index), "counter")
    }

    function selectedRows(layout) {
        const out = []
        for (let i = 0; i < 7; ++i)
            if (row(layout, i).Accessible.selected)
                out.push(i)
        return out
    }

    function screen(layout) {
        return byName(layout, "screen").item
    }

    function test_countersAndLayout() {
        const layout = makeLayout()
        const sidebar = byName(layout, "sidebar")
        compare(sidebar.width, 220)
        compare(sidebar.Accessible.name, "Основное меню")
        compare(byName(layout, "headerStrip").height, 52)
        for (let i = 0; i < 7; ++i)
            verify(!counter(layout, i).visible, "no counter at 0: " + i)
        driver.setQueue([{ id: "a", state: "queued" }, { id: "b", state: "paused" },
                         { id: "c", state: "verified", selectedFiles: 4, verifiedFiles: 4 },
                         { id: "p", state: "queued", track: "photo" }])
        driver.setNeedsAttention(2)
        verify(counter(layout, 1).visible)
        compare(counter(layout, 1).text, "2")
        compare(counter(layout, 5).text, "2")
        compare(counter(layout, 5).color, VandrelTheme.warning)
        compare(counter(layout, 1).color, VandrelTheme.textSecondary)
        driver.setNeedsAttention(0)
        verify(!counter(layout, 5).visible)
        // The start-up task ran (engine-less: only the service access and the queue monitor)
        // and the system events are attached while the layout exists.
        tryVerify(() => driver.calls().indexOf("startQueueMonitor") >= 0)
        compare(driver.attached(), 1)
        compare(byName(layout, "versionLine").Accessible.name.indexOf("Версия приложения "), 0)
    }

    function test_noneSelected() {
        driver.setSelection(null)
        const layout = makeLayout()
        compare(selectedRows(layout), [])
        compare(screen(layout).title, "Обзор", "none shows the overview")
        driver.setSelection("Очередь")
        compare(selectedRows(layout), [1])
        compare(row(layout, 1).contentItem.color, VandrelTheme.accent)
        compare(row(layout, 0).contentItem.color, Qt.rgba(0, 0, 0, 0))
    }

    function test_clickAndShortcutsSelect() {
        const layout = makeLayout()
        compare(selectedRows(layout), [0])
        mouseClick(row(layout, 3))
        compare(driver.selection(), "Назначения")
        compare(selectedRows(layout), [3])
        compare(screen(layout).title, "Назначения")
        keyClick(Qt.Key_7, Qt.ControlModifier)
        compare(driver.selection(), "Настройки")
        keyClick(Qt.Key_1, Qt.ControlModifier)
        compare(driver.selection(), "Обзор")
        keyClick(Qt.Key_6, Qt.ControlModifier)
        compare(driver.selection(), "История и журналы")
        compare(selectedRows(layout), [5])
        // Return on the focused row selects it.
        row(layout, 2).forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(driver.selection(), "Источники")
    }

    function test_freshScreenPerSelection() {
        const layout = makeLayout()
        const first = screen(layout)
        compare(first.title, "Обзор")
        first.objectName = "the first one"
        driver.setSelection("Очередь")
        const second = screen(layout)
        verify(second.objectName !== "the first one", "a new screen")
        compare(second.title, "Очередь")
        driver.setSelection("Обзор")
        verify(screen(layout).objectName !== "the first one", "made anew on the way back")
        compare(screen(layout).title, "Обзор")
    }

    function test_hundredSwitches() {
        const layout = makeLayout()
        const before = driver.calls().length
        for (let i = 0; i < 100; ++i)
            keyClick(Qt.Key_1 + (i % 7), Qt.ControlModifier)
        compare(driver.selection(), "Очередь")
        compare(screen(layout).title, "Очередь")
        // Only showing a screen that loads on its appearance asks for something, once each
        // time: the history screen its journal, the queue screen the queue monitor (which the
        // model starts once), the archive screen the reservations and the cloud's root (with no
        // engine the root never loads, so each showing asks again).
        const appearance = {
            "reloadHistoryInBackground": 14,
            "startQueueMonitor": 15,
            "reloadReservations()": 14,
            "reloadRetentionFolders(false)": 14,
            "loadRetentionFolderChildren(, true)": 14
        }
        const calls = driver.calls().slice(before)
        compare(calls.filter(call => !(call in appearance)).length, 0, "selection runs no command")
        for (const call in appearance)
            compare(calls.filter(made => made === call).length, appearance[call], call)
    }

    // 1040 × 700 with long texts: the rows elide and nothing overlaps.
    function test_noOverlapAtTheSmallestWindow() {
        const qs = []
        for (let i = 0; i < 10000; ++i)
            qs.push({ id: "j" + i, state: "queued" })
        driver.setQueue(qs)
        const layout = makeLayout()
        compare(counter(layout, 1).text, "10000")
        const footer = byName(layout, "footer")
        const last = row(layout, 6)
        const lastBottom = last.mapToItem(layout, 0, last.height).y
        const footerTop = footer.mapToItem(layout, 0, 0).y
        verify(lastBottom <= footerTop, lastBottom + " ≤ " + footerTop)
        verify(footerTop + footer.height <= layout.height)
        const title = row(layout, 1).contentItem.children[0].children[1]
        const count = counter(layout, 1)
        verify(title.x + title.width <= count.x, "title and counter apart")
    }
}
