// The queue section's project cards over the scripted model: the chevron, the title and
// "Показать файлы" expand, "Свернуть список", the menu and Escape collapse; the reading line
// only while the list is empty, the read error in place of the list with "Повторить";
// "Загружаем…" disabled while a page loads; each menu entry sending its command with its
// job or file; a card's menu made at its first opening, by mouse or key, and kept; the
// checkbox disabled for verified, current and pending files; Tab and Shift+Tab through many
// files in order, each in view; long names on one line.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "QueueResults"
    width: 1200
    height: 900
    when: windowShown

    Component {
        id: viewPage

        QueueView {
            anchors.fill: parent
            model: driver.model
            shell: null
        }
    }

    Component {
        id: narrowPage

        Item {
            width: 900
            height: 900

            QueueView {
                anchors.fill: parent
                model: driver.model
                shell: null
            }
        }
    }

    function init() {
        failOnWarning(/.*/)
        driver.fresh()
    }

    function makeView(rows) {
        driver.setRows(rows || [{ id: "a", state: "queued", projectName: "Свадьба", selectedFiles: 10, verifiedFiles: 3,
                                  bytesCompleted: 425, bytesTotal: 1000 }])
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

    // An entry of the card's menu, the menu made as its button makes it.
    function menuEntry(card, name) {
        const menu = card.projectMenu()
        verify(menu, "projectMenu")
        return byName(menu, name)
    }

    function lastCall() {
        const calls = driver.calls()
        return calls.length ? calls[calls.length - 1] : ""
    }

    function test_headerTexts() {
        const view = makeView()
        const card = byName(view, "queueResultCard")
        compare(byName(card, "projectName").text, "Свадьба")
        compare(byName(card, "countText").text, "3 / 10 файлов")
        compare(byName(card, "percentText").text, "42.5%")
        verify(byName(card, "progressColumn").visible)
        compare(byName(card, "statusText").text.length > 0, true)
        compare(byName(card, "projectMenuButton").Accessible.name, "Действия для Свадьба")
        compare(byName(card, "chevronButton").Accessible.name, "Показать файлы Свадьба")
    }

    // The narrow layout's status column is 116 px: a longer status takes two lines, never a cut.
    function test_aVerifiedStatusStaysWholeInTheNarrowLayout() {
        driver.setRows([{ id: "a", state: "verified", projectName: "Свадьба", selectedFiles: 10, verifiedFiles: 10,
                          bytesCompleted: 1000, bytesTotal: 1000 }])
        const page = createTemporaryObject(narrowPage, testCase)
        verify(page, narrowPage.errorString())
        waitForRendering(page)
        const status = byName(byName(page, "queueResultCard"), "statusText")
        compare(status.text, "Загружено и проверено")
        compare(status.width, 116)
        verify(!status.truncated, "the whole status on its lines")
    }

    function test_noProgressColumnWithoutBytes() {
        const view = makeView([{ id: "a", state: "queued", bytesTotal: 0 }])
        verify(!byName(view, "progressColumn").visible)
    }

    function test_expandAndCollapse() {
        const view = makeView()
        const card = byName(view, "queueResultCard")
        mouseClick(byName(card, "chevronButton"))
        compare(lastCall(), "toggleQueueJobFiles(a, true)")
        tryCompare(card, "expanded", true)
        mouseClick(byName(card, "titleButton"))
        compare(lastCall(), "toggleQueueJobFiles(a, false)")
        tryCompare(card, "expanded", false)
        menuEntry(card, "toggleFilesItem").triggered()
        compare(lastCall(), "toggleQueueJobFiles(a, true)")
        tryCompare(card, "expanded", true)
        driver.setFiles("a", [{ id: "f1", path: "x/1.mov" }])
        waitForRendering(view)
        mouseClick(byName(card, "collapseListButton"))
        compare(lastCall(), "toggleQueueJobFiles(a, false)")
        tryCompare(card, "expanded", false)
        menuEntry(card, "toggleFilesItem").triggered()
        tryCompare(card, "expanded", true)
        keyClick(Qt.Key_Escape)
        compare(lastCall(), "toggleQueueJobFiles(a, false)")
        tryCompare(card, "expanded", false)
    }

    // As a person does it: the menu opened and its entry chosen with the mouse. Escape while
    // the menu is open closes the menu alone; once it is closed, Escape closes the list.
    function test_escapeAfterTheMenu() {
        const view = makeView()
        const card = byName(view, "queueResultCard")
        mouseClick(byName(card, "projectMenuButton"))
        const menu = byName(card, "projectMenu")
        tryCompare(menu, "opened", true)
        mouseClick(byName(card, "toggleFilesItem"))
        compare(lastCall(), "toggleQueueJobFiles(a, true)")
        tryCompare(menu, "opened", false)
        tryCompare(card, "expanded", true)

        mouseClick(byName(card, "projectMenuButton"))
        tryCompare(menu, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "opened", false)
        compare(lastCall(), "toggleQueueJobFiles(a, true)")
        verify(card.expanded)

        keyClick(Qt.Key_Escape)
        compare(lastCall(), "toggleQueueJobFiles(a, false)")
        tryCompare(card, "expanded", false)
    }

    // No card builds its menu before it is opened: the mouse or a key on the menu button makes
    // it, a second opening shows the same menu, and the list counts it open while it is.
    function test_projectMenuMadeAtFirstOpening_data() {
        return [{ tag: "mouse", key: 0 }, { tag: "return", key: Qt.Key_Return },
                { tag: "enter", key: Qt.Key_Enter }, { tag: "space", key: Qt.Key_Space }]
    }

    function test_projectMenuMadeAtFirstOpening(data) {
        const view = makeView([{ id: "a", state: "queued" }, { id: "b", state: "queued" }])
        const list = byName(view, "queueResults")
        const card = list.itemAtIndex(0), other = list.itemAtIndex(1)
        verify(card && other)
        for (const each of [card, other]) {
            compare(byName(each, "projectMenuLoader").item, null)
            compare(findChild(each, "projectMenu"), null)
        }

        const button = byName(card, "projectMenuButton")
        const open = () => {
            if (data.key === 0) {
                mouseClick(button)
            } else {
                button.forceActiveFocus()
                keyClick(data.key)
            }
        }
        open()
        const menu = byName(card, "projectMenu")
        compare(byName(card, "projectMenuLoader").item, menu)
        tryCompare(menu, "opened", true)
        compare(list.openMenus, 1)
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "opened", false)
        compare(list.openMenus, 0)

        open()
        tryCompare(menu, "opened", true)
        compare(byName(card, "projectMenu"), menu)
        compare(card.projectMenu(), menu)
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "opened", false)
        compare(byName(other, "projectMenuLoader").item, null)
    }

    function test_fileSectionStates() {
        const view = makeView()
        const card = byName(view, "queueResultCard")
        driver.setFilesLoading(["a"])
        mouseClick(byName(card, "chevronButton"))
        tryCompare(card, "expanded", true)
        verify(byName(card, "readingLine").visible)
        verify(!byName(card, "fileList").visible)

        driver.setFiles("a", [{ id: "f1", path: "x/1.mov" }, { id: "f2", path: "x/2.mov" }])
        driver.setNextOffset("a", 250)
        driver.setFileTotal("a", 600)
        verify(!byName(card, "readingLine").visible)
        verify(byName(card, "fileList").visible)
        compare(byName(card, "countLine").text, "Показано 2 из 600 файлов")
        waitForRendering(view)  // the layouts follow on the next polish
        // The inner list keeps its bounded height below the count line and its button.
        const files = byName(card, "fileListView")
        compare(files.height, 360)
        const collapse = byName(card, "collapseListButton")
        verify(collapse.mapToItem(card, 0, collapse.height).y <= files.mapToItem(card, 0, 0).y)
        const more = byName(card, "loadMoreButton")
        tryCompare(more, "text", "Загружаем…")
        verify(!more.enabled)
        driver.setFilesLoading([])
        tryCompare(more, "text", "Показать ещё")
        verify(more.enabled)
        driver.clearCalls()
        mouseClick(more)
        compare(lastCall(), "loadMoreQueueJobFiles(a)")

        // The search hides the button and filters the loaded files.
        const search = byName(card, "fileSearch")
        search.forceActiveFocus()
        keyClick(Qt.Key_2)
        tryCompare(byName(card, "fileListView"), "count", 1)
        verify(!more.visible || !more.parent.visible)

        driver.setFilesError("a", "disk I/O error")
        verify(byName(card, "filesError").visible)
        verify(!byName(card, "fileList").visible)
        driver.clearCalls()
        byName(card, "filesError").retry()
        compare(lastCall(), "loadQueueJobFiles(a)")
    }

    function test_projectMenuByState() {
        const rows = [{ id: "q", state: "queued" }, { id: "s", state: "skipped_for_now" },
                      { id: "f", state: "failed_needs_attention" },
                      { id: "d", state: "verified", selectedFiles: 2, verifiedFiles: 2 }]
        const view = makeView(rows)
        const list = byName(view, "queueResults")
        const expected = { q: "deferProject(q)", s: "restoreDeferredProject(s)", f: "retryFailedProject(f)" }
        const titles = { q: "Пропустить пока", s: "Вернуть на прежнее место", f: "Повторить с checkpoint", d: "" }
        for (let i = 0; i < list.count; ++i) {
            const card = list.itemAtIndex(i)
            verify(card)
            const item = menuEntry(card, "projectCommandItem")
            compare(item.text, titles[card.jobID])
            compare(card.command === "", card.jobID === "d")
            driver.clearCalls()
            if (card.jobID !== "d") {
                item.triggered()
                compare(lastCall(), expected[card.jobID])
            }
            menuEntry(card, "openFolderItem").triggered()
            compare(lastCall(), "openProjectFolder(" + card.jobID + ")")
        }
        const first = list.itemAtIndex(0)
        verify(!findChild(first, "projectSpinner"), "made only while pending")
        driver.setProjectPending(["q"])
        tryCompare(byName(first, "projectMenuButton"), "visible", false)
        verify(byName(first, "projectSpinner").visible)
    }

    function test_fileRows() {
        const view = makeView()
        const card = byName(view, "queueResultCard")
        driver.setFiles("a", [
            { id: "v", path: "x/v.mov", verified: true, localPath: "/media/d/v.mov", exists: true },
            { id: "c", path: "x/c.mov", current: true, durable: 400 },
            { id: "i", path: "x/i.mov" },
            { id: "p", path: "x/p.mov" },
            { id: "o", path: "x/o.mov", included: false }
        ])
        driver.setSelectionPending(["p"])
        mouseClick(byName(card, "chevronButton"))
        tryCompare(card, "expanded", true)
        const files = byName(card, "fileListView")
        tryCompare(files, "count", 5)
        waitForRendering(view)
        tryVerify(() => files.itemAtIndex(4) !== null)
        const rows = {}
        for (let i = 0; i < files.count; ++i) {
            const row = files.itemAtIndex(i)
            verify(row, "row " + i)
            rows[row.fileID] = row
        }
        compare(byName(rows.v, "includeBox").enabled, false)
        compare(byName(rows.c, "includeBox").enabled, false)
        compare(byName(rows.p, "includeBox").enabled, false)
        compare(byName(rows.i, "includeBox").enabled, true)
        compare(byName(rows.o, "includeBox").enabled, true)
        compare(rows.v.opacity, 0.58)
        compare(rows.o.opacity, 0.58)
        compare(rows.i.opacity, 1)
        verify(byName(rows.p, "fileSpinner").visible)
        verify(byName(rows.c, "fileProgress").visible)
        verify(!findChild(rows.i, "fileSpinner"), "made only when shown")
        verify(!findChild(rows.v, "fileMenu"), "no menu before its first opening")

        driver.clearCalls()
        mouseClick(byName(rows.i, "includeBox"))
        compare(lastCall(), "setQueueFileIncluded(i, false, a)")
        mouseClick(byName(rows.o, "includeBox"))
        compare(lastCall(), "setQueueFileIncluded(o, true, a)")
        compare(byName(rows.i, "includeBox").checked, true)  // the model decides

        byName(rows.v.fileMenu(), "revealFileItem").triggered()
        compare(lastCall(), "revealVerifiedFile(v)")
        byName(rows.v.fileMenu(), "openFileItem").triggered()
        compare(lastCall(), "openVerifiedFile(v)")
        byName(rows.c.fileMenu(), "revealPartialItem").triggered()
        compare(lastCall(), "revealActivePartial(c)")
        compare(rows.i.menu, "notReady")
        verify(!byName(rows.i.fileMenu(), "notReadyItem").enabled)
        compare(byName(rows.i, "fileMenuButton").Accessible.name, "Действия для i.mov")

        // Each menu shows its entries whole, its right edge on its button's.
        for (const [row, entry] of [[rows.v, "revealFileItem"], [rows.c, "revealPartialItem"],
                                    [rows.i, "notReadyItem"]]) {
            const menu = row.fileMenu()
            menu.open()
            tryCompare(menu, "opened", true)
            verify(menu.availableWidth >= byName(menu, entry).implicitWidth, entry)
            compare(menu.x + menu.width, byName(row, "fileMenuButton").width)
            menu.close()
            tryCompare(menu, "opened", false)
        }

        // The box's focus ring stands off the box, so it shows on a checked box too.
        const box = byName(rows.i, "includeBox")
        verify(!byName(rows.i, "focusRing").visible)
        box.forceActiveFocus(Qt.TabFocusReason)
        verify(box.checked)
        verify(byName(rows.i, "focusRing").visible)
    }

    // In an expanded project of many files Tab walks the rows down in their order, each file's
    // box and then its menu button, every one scrolled into the list's view as it takes the
    // focus; Shift+Tab walks back up the same way.
    function test_tabWalksTheFilesInOrderInView() {
        const view = makeView()
        const card = byName(view, "queueResultCard")
        const files = []
        for (let i = 0; i < 60; ++i)
            files.push({ id: "f" + i, path: "x/" + i + ".mov" })
        driver.setFiles("a", files)
        mouseClick(byName(card, "chevronButton"))
        tryCompare(card, "expanded", true)
        const list = byName(card, "fileListView")
        tryCompare(list, "count", 60)
        waitForRendering(view)
        const focusedRow = () => {
            for (let item = view.Window.activeFocusItem; item; item = item.parent) {
                if (item.fileID !== undefined)
                    return item
            }
            return null
        }
        const inView = () => {
            const item = view.Window.activeFocusItem
            const box = item.mapToItem(list, 0, 0, item.width, item.height)
            const outer = item.mapToItem(view, 0, 0, item.width, item.height)
            return box.y >= -0.5 && box.y + box.height <= list.height + 0.5 && outer.y >= -0.5
                   && outer.y + outer.height <= view.height + 0.5
        }
        const step = (key, modifiers, stop) => {
            keyClick(key, modifiers)
            const row = focusedRow()
            verify(row, "stop " + stop + " in a file row")
            compare(list.indexAt(row.x + 1, row.y + 1), Math.floor(stop / 2), "stop " + stop)
            verify(view.Window.activeFocusItem.visualFocus, "stop " + stop + " shows its focus")
            tryVerify(inView, 5000, "stop " + stop + " in view")
        }
        byName(list.itemAtIndex(0), "includeBox").forceActiveFocus(Qt.TabFocusReason)
        let stop = 0
        for (; stop < 90; )
            step(Qt.Key_Tab, Qt.NoModifier, ++stop)
        for (let back = 0; back < 40; ++back)
            step(Qt.Key_Backtab, Qt.ShiftModifier, --stop)
    }

    function test_longNamesStayOnOneLine() {
        const longName = "Свадьба ".repeat(40)
        const view = makeView([{ id: "a", state: "queued", projectName: longName }])
        const card = byName(view, "queueResultCard")
        const title = byName(card, "projectName")
        verify(title.truncated)
        compare(title.lineCount, 1)
        compare(card.height, 44 + 2 * 0)
    }
}
