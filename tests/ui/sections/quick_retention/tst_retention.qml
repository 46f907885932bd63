// The archive and storage screen over the scripted model, offscreen: wide from a content
// width of 1050 (the tree card at least 430, the reservations card's place 400, side by
// side) and compact at 1049.5 (stacked, the tree first); the appearance's calls in order; the
// tree area's four states; the search line's enabling and its buttons' calls (the jump with
// the query as typed, Return even when blank, the error's retry running the search);
// "Показать" writing the jumped folder; checks and the summary (the button below it staying
// in place); rows 28 px high when compact,
// 30 otherwise; a name with markup as typed; a name of 200 characters elided inside its row;
// every control named.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "RetentionView"
    width: 1300
    height: 1400
    visible: true

    readonly property var shoots: ({ id: "id:s", path: "/Shoots" })
    readonly property var day: ({ id: "id:d", path: "/Shoots/Day 1" })
    readonly property var clients: ({ id: "id:c", path: "/Clients" })
    readonly property var markup: ({ id: "id:m", path: "/<b>Акме &amp; Co" })

    Component {
        id: viewPage

        RetentionView {
            height: testCase.height
            model: driver.model
            shell: null
        }
    }

    function init() {
        failOnWarning(/.*/)
        driver.fresh()
    }

    function makeView(width) {
        const view = createTemporaryObject(viewPage, testCase, { width: width })
        verify(view)
        waitForRendering(view)
        return view
    }

    function byName(root, name) {
        const found = findChild(root, name)
        verify(found, name)
        return found
    }

    function shown(root, name) {
        const found = findChild(root, name)
        return found !== null && found.visible
    }

    function rows(view) {
        const tree = byName(view, "folderTree")
        const out = []
        for (let i = 0; i < tree.count; ++i) {
            const item = tree.itemAtIndex(i)
            if (item)
                out.push(item)
        }
        return out
    }

    // The tree's line of this kind ("loading", "error", "more", "rootMore").
    function lineOf(view, kind) {
        const found = rows(view).filter(item => item.kind === kind)
        verify(found.length === 1, "one line of " + kind)
        return found[0]
    }

    // The search result of this folder.
    function resultOf(view, id) {
        const column = byName(view, "resultRows")
        for (let i = 0; i < column.children.length; ++i) {
            const item = column.children[i]
            if (item.folderID === id)
                return item
        }
        fail("no result " + id)
    }

    function rowOf(view, id) {
        const found = rows(view).filter(item => item.checked !== undefined && item.folderID === id)
        verify(found.length === 1, "one row of " + id)
        return found[0]
    }

    function test_wideFrom1050AndCompactBelow() {
        const wide = makeView(1050)
        const tree = byName(wide, "reservationTreeCard")
        const place = byName(wide, "reservationsCardPlace")
        compare(wide.compactLayout, false)
        compare(place.width, 400)
        verify(tree.width >= 430, tree.width)
        compare(tree.y, place.y)
        compare(byName(wide, "retentionContent").x, 20)
        compare(byName(wide, "retentionContent").spacing, 16)
        const wider = makeView(1300)
        compare(byName(wider, "reservationsCardPlace").width, 400)
        compare(byName(wider, "reservationTreeCard").width, 1300 - 40 - 16 - 400)

        const compact = makeView(1049.5)
        const ctree = byName(compact, "reservationTreeCard")
        const cplace = byName(compact, "reservationsCardPlace")
        compare(compact.compactLayout, true)
        compare(byName(compact, "retentionContent").x, 16)
        compare(byName(compact, "retentionContent").spacing, 12)
        verify(cplace.y > ctree.y)
        fuzzyCompare(ctree.width, byName(compact, "retentionContent").width, 1)
        fuzzyCompare(cplace.width, ctree.width, 1)
        // The chip and the expiry notice in every state.
        verify(shown(compact, "readOnlyChip"))
        compare(byName(compact, "readOnlyChip").title, "Dropbox: только чтение")
        verify(shown(compact, "expiryNotice"))
    }

    // Resized across 1050 again and again with an open tree: the cards change places and the
    // screen keeps drawing.
    function test_resizeAcross1050() {
        driver.setChildren("", [shoots, clients])
        driver.setChildren("/shoots", [day])
        driver.setExpanded(["id:s"])
        const view = makeView(1100)
        for (let i = 0; i < 6; ++i) {
            view.width = i % 2 === 0 ? 1000 : 1100
            waitForRendering(view)
            compare(view.compactLayout, i % 2 === 0)
            const tree = byName(view, "reservationTreeCard")
            const place = byName(view, "reservationsCardPlace")
            verify(view.compactLayout ? place.y > tree.y : place.x > tree.x)
        }
    }

    function test_appearanceCallsInOrder() {
        driver.clearCalls()
        makeView(1200)
        compare(driver.calls(), ["reloadReservations()", "reloadRetentionFolders(false)",
                                 "loadRetentionFolderChildren(, true)"])
        driver.setChildren("", [])
        driver.clearCalls()
        makeView(1200)
        compare(driver.calls(), ["reloadReservations()", "reloadRetentionFolders(false)"])
    }

    function test_treeAreaStates() {
        const view = makeView(1200)
        verify(shown(view, "emptyTree"))
        driver.setLoading([""])
        tryVerify(() => shown(view, "rootLoading"))
        verify(!byName(view, "refreshFoldersButton").enabled)
        verify(!shown(view, "emptyTree"))
        driver.setChildren("", [shoots, clients])
        tryVerify(() => shown(view, "folderTree"))
        verify(!shown(view, "rootLoading"))
        tryCompare(byName(view, "folderTree"), "height", 420)
        driver.setLoading([])
        driver.setError("", "Folder tree timeout")
        tryVerify(() => shown(view, "rootErrorLoader"))
        verify(!shown(view, "folderTree"))
        const error = byName(view, "rootError")
        compare(error.message, "Folder tree timeout")
        waitForRendering(view)
        driver.clearCalls()
        mouseClick(byName(error, "action"))
        compare(driver.calls(), ["retryRetentionFolderChildren()", "loadRetentionFolderChildren(, false)"])
        driver.clearCalls()
        mouseClick(byName(view, "refreshFoldersButton"))
        compare(driver.calls(), ["reloadRetentionFolders(true)", "loadRetentionFolderChildren(, true)"])
        tryVerify(() => shown(view, "emptyTree"))
    }

    function test_searchLine() {
        const view = makeView(1200)
        const field = byName(view, "searchField")
        const find = byName(view, "searchButton")
        const jump = byName(view, "jumpButton")
        verify(!find.enabled && !jump.enabled)
        field.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(driver.query(), " ")
        verify(!find.enabled && !jump.enabled)
        driver.clearCalls()
        keyClick(Qt.Key_Return)  // blank: Return still calls
        compare(driver.calls(), ["searchRetentionFolders( )"])
        keyClick(Qt.Key_A)
        compare(driver.query(), " a")
        verify(find.enabled && jump.enabled)
        driver.clearCalls()
        mouseClick(jump)
        mouseClick(find)
        compare(driver.calls(), ["jumpToRetentionPath( a)", "searchRetentionFolders( a)"])

        driver.setSearchRunning(true)
        verify(shown(view, "searchRunning"))
        verify(!find.enabled && !jump.enabled)
        driver.setSearchRunning(false)
        driver.setSearchError("path/not_folder/")
        tryVerify(() => shown(view, "searchErrorLoader"))
        const error = byName(view, "searchError")
        compare(error.message, "path/not_folder/")
        waitForRendering(view)
        driver.clearCalls()
        mouseClick(byName(error, "action"))
        compare(driver.calls(), ["searchRetentionFolders( a)"])
        driver.setQuery("/Shoots")
        compare(field.text, "/Shoots")
    }

    function test_resultsShareChecksAndShowWritesTheJumpedFolder() {
        driver.setChildren("", [shoots, clients])
        const view = makeView(1200)
        verify(!shown(view, "searchResults"))
        driver.setResults([clients, day])
        tryVerify(() => shown(view, "searchResults"))
        waitForRendering(view)
        const check = byName(resultOf(view, "id:c"), "resultCheckButton")
        driver.clearCalls()
        mouseClick(check)
        compare(driver.calls(), ["toggleRetentionFolderSelection(id:c)"])
        tryVerify(() => rowOf(view, "id:c").checked)
        compare(byName(view, "selectionCount").text, "Выбрано: 1")
        verify(byName(view, "reservationButton").enabled)
        mouseClick(byName(resultOf(view, "id:c"), "showResultButton"))
        compare(driver.jumpedFolder(), "id:c")
        compare(driver.calls(), ["toggleRetentionFolderSelection(id:c)"])
        // The row's own check unchecks it in the results too.
        mouseClick(byName(rowOf(view, "id:c"), "checkButton"))
        tryVerify(() => !rowOf(view, "id:c").checked)
        tryCompare(byName(resultOf(view, "id:c"), "resultCheckSymbol"), "name", "square")
    }

    function test_rowsLinesAndSummary() {
        driver.setChildren("", [shoots, clients, markup])
        driver.setChildren("/shoots", [day])
        driver.setExpanded(["id:s"])
        driver.setLoading(["/shoots"])
        driver.setHasMore(["", "/shoots"])
        driver.setError("/shoots", "Folder tree timeout")
        const view = makeView(1200)
        const shootsRow = rowOf(view, "id:s")
        compare(shootsRow.height, 30)
        compare(rowOf(view, "id:d").indent, 18)
        const error = byName(view, "folderError")
        compare(error.x, 18)
        compare(lineOf(view, "loading").indent, 52)
        compare(byName(lineOf(view, "loading"), "loadingText").text, "Читаем подпапки…")
        const more = byName(lineOf(view, "more"), "moreButton")
        compare(more.x, 52)
        compare(more.text, "Показать ещё…")
        verify(!more.enabled)
        compare(byName(lineOf(view, "rootMore"), "rootMoreButton").text, "Показать ещё папки верхнего уровня…")
        verify(!byName(view, "reservationButton").enabled)

        driver.clearCalls()
        mouseClick(byName(shootsRow, "chevronButton"))
        mouseClick(byName(error, "action"))
        mouseClick(byName(lineOf(view, "rootMore"), "rootMoreButton"))
        compare(driver.calls(), ["toggleRetentionFolderExpanded(id:s)", "retryRetentionFolderChildren(/shoots)",
                                 "loadRetentionFolderChildren(/shoots, false)", "loadRetentionFolderChildren(, false)"])

        const markupRow = rowOf(view, "id:m")
        compare(byName(markupRow, "folderName").text, "<b>Акме &amp; Co")
        compare(byName(markupRow, "folderName").textFormat, Text.PlainText)
        compare(byName(markupRow, "rowToolTip").text, "/<b>Акме &amp; Co")

        driver.setChecked([shoots, clients, markup, day, { id: "id:x", path: "/X" }, { id: "id:y", path: "/Y" }])
        tryCompare(byName(view, "selectionCount"), "text", "Выбрано: 5")
        compare(byName(view, "selectionOverflow").text, "…и ещё 1")
        verify(byName(view, "reservationButton").enabled)
        driver.setOperationPending(true)
        verify(!byName(view, "reservationButton").enabled)
        driver.setOperationPending(false)
        driver.clearCalls()
        mouseClick(byName(view, "reservationButton"))
        compare(driver.calls(), ["beginReservationDraft()"])
        verify(driver.editorShown())
        verify(view.presenter.reservationEditorShown)
    }

    // Ticking folders adds lines to the summary above the button: the button stays where the
    // pointer found it, from none ticked to the overflow line.
    function test_theButtonStaysWhileFoldersAreTicked() {
        driver.setChildren("", [shoots, clients, markup])
        const view = makeView(1200)
        const card = byName(view, "reservationTreeCard")
        const button = byName(view, "reservationButton")
        const placeOf = () => button.mapToItem(card, 0, 0).y
        const place = placeOf()
        const ticked = [shoots, clients, markup, day, { id: "id:x", path: "/X" }, { id: "id:y", path: "/Y" }]
        for (let count = 1; count <= ticked.length; ++count) {
            driver.setChecked(ticked.slice(0, count))
            waitForRendering(view)
            compare(placeOf(), place, count + " ticked")
        }
        compare(byName(view, "selectionOverflow").text, "…и ещё 1")
        driver.setChecked([])
        waitForRendering(view)
        compare(placeOf(), place, "none ticked again")
    }

    // A name of 200 characters under a folder whose name reads as markup: in the tree's row,
    // in a search result and in the summary each text stays on its one line, elided inside
    // its row, and holds the characters as typed.
    function test_longNamesElideWithinTheRowAndShowAsTyped() {
        const longName = "Очень длинное название папки съёмки ".repeat(6).slice(0, 200)
        compare(longName.length, 200)
        const markedUp = { id: "id:p", path: "/<b>Клиент &amp; <i>Co" }
        const longFolder = { id: "id:l", path: markedUp.path + "/" + longName }
        driver.setChildren("", [markedUp])
        driver.setChildren(markedUp.path.toLowerCase(), [longFolder])
        driver.setExpanded(["id:p"])
        driver.setResults([longFolder])
        driver.setChecked([longFolder])
        const view = makeView(1200)
        tryVerify(() => shown(view, "searchResults"))
        waitForRendering(view)

        const cases = [
            { tag: "tree row", row: rowOf(view, "id:l"), name: "folderName", path: "folderPath" },
            { tag: "search result", row: resultOf(view, "id:l"), name: "resultName", path: "resultPath" },
        ]
        for (const c of cases) {
            for (const [objectName, text] of [[c.name, longName], [c.path, longFolder.path]]) {
                const line = byName(c.row, objectName)
                compare(line.text, text, c.tag + " " + objectName)
                compare(line.textFormat, Text.PlainText, c.tag)
                verify(line.truncated, c.tag + " " + objectName + " elided")
                compare(line.lineCount, 1, c.tag)
                const right = line.mapToItem(c.row, line.width, 0).x
                verify(line.width > 0 && right <= c.row.width + 0.5, c.tag + " " + objectName + ": " + right)
            }
        }
        compare(rowOf(view, "id:l").height, 30, "one line each")
        compare(byName(rowOf(view, "id:p"), "folderName").text, "<b>Клиент &amp; <i>Co")

        const card = byName(view, "reservationTreeCard")
        const path = byName(view, "selectedPath")
        compare(path.text, longFolder.path)
        compare(path.textFormat, Text.PlainText)
        verify(path.truncated)
        const summary = byName(view, "selectionSummary")
        verify(path.width > 0 && path.width <= summary.width)
        verify(summary.mapToItem(card, summary.width, 0).x <= card.width)
    }

    function test_compactRowsAre28High() {
        driver.setChildren("", [shoots])
        const view = makeView(1000)
        compare(rowOf(view, "id:s").height, 28)
    }

    function test_everyControlNamed() {
        driver.setChildren("", [shoots])
        driver.setResults([clients])
        const view = makeView(1200)
        for (const name of ["refreshFoldersButton", "searchField", "searchButton", "jumpButton", "reservationButton",
                            "resultCheckButton", "showResultButton"]) {
            const control = byName(view, name)
            verify(control.Accessible.name !== "", name)
        }
        const row = rowOf(view, "id:s")
        verify(byName(row, "chevronButton").Accessible.name !== "")
        compare(byName(row, "checkButton").Accessible.name, "Shoots")
    }
}
