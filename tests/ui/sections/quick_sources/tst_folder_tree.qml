// The source folder tree card over the scripted model, offscreen: the spinner, the tree or the
// empty text, and the error box with its retry; the exclusion count with folders not shown;
// chevron, checkbox, further-page and retry buttons recording their calls with the row's
// values; checkboxes disabled for states 3 and 4 below the top level; row heights; a name
// with markup shown as typed in row and tooltip, a name that fits not elided; every control
// named.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "SourceFolderTree"
    width: 900
    height: 1200
    visible: true

    readonly property var shoots: ({ id: "id:s", path: "/Shoots" })
    readonly property var day: ({ id: "id:d", path: "/Shoots/Day 1" })
    readonly property var old: ({ id: "id:o", path: "/Shoots/Old" })
    readonly property var oldDay: ({ id: "id:od", path: "/Shoots/Old/Day 0" })
    readonly property var clients: ({ id: "id:c", path: "/Clients" })
    readonly property var acme: ({ id: "id:a", path: "/Clients/Acme" })

    Component {
        id: cardPage

        SourceFolderTreeCard {
            width: testCase.width
            presenter: SourcesViewPresenter {
                model: driver.model
            }
        }
    }

    function init() {
        failOnWarning(/.*/)
        driver.fresh()
    }

    function makeCard(compact) {
        const card = createTemporaryObject(cardPage, testCase, { compactLayout: compact === true })
        verify(card)
        waitForRendering(card)
        return card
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

    // The delegates the tree made for its rows, in their order.
    function delegates(card) {
        const tree = byName(card, "folderTree")
        const out = []
        for (let i = 0; i < tree.count; ++i) {
            const item = tree.itemAtIndex(i)
            if (item)
                out.push(item)
        }
        return out
    }

    function rowOf(card, id) {
        const found = delegates(card).filter(item => item.stateText !== undefined && item.folderID === id)
        verify(found.length === 1, "one row of " + id)
        return found[0]
    }

    function lineOf(card, kind, id) {
        const found = delegates(card).filter(item => item.kind === kind && item.folderID === id)
        verify(found.length === 1, kind + " of " + id)
        return found[0]
    }

    function seedTree() {
        driver.setConnected(true)
        driver.setTopFolders([shoots, clients])
        driver.setSubfolders("/shoots", [day, old])
        driver.setSubfolders("/shoots/old", [oldDay])
        driver.setSubfolders("/clients", [acme])
        driver.setExpanded(["id:s", "id:o", "id:c"])
        driver.chooseFolder(shoots)
        driver.excludeFolder(old)
    }

    function test_spinnerTreeOrEmpty() {
        const card = makeCard()
        verify(shown(card, "folderListEmpty"))
        verify(!shown(card, "folderTree"))
        verify(!shown(card, "folderListLoading"))
        verify(!byName(card, "refreshFolderListButton").enabled, "not connected")

        driver.setConnected(true)
        driver.setFolderListLoading(true)
        tryVerify(() => shown(card, "folderListLoading"))
        verify(!shown(card, "folderListEmpty"))
        verify(!byName(card, "refreshFolderListButton").enabled, "while the list loads")

        driver.setTopFolders([shoots])
        driver.setFolderListLoading(false)
        tryVerify(() => shown(card, "folderTree"))
        verify(!shown(card, "folderListLoading"))
        verify(!shown(card, "folderListEmpty"))
        tryCompare(byName(card, "folderTree"), "height", 320)

        driver.setFolderListError("Dropbox недоступен")
        tryVerify(() => shown(card, "folderListError"))
        compare(byName(byName(card, "folderListError"), "message").text, "Dropbox недоступен")
        mouseClick(byName(byName(card, "folderListError"), "retryButton"))
        mouseClick(byName(card, "refreshFolderListButton"))
        compare(driver.calls().filter(c => c === "refreshDropboxFolderList").length, 2)
    }

    function test_exclusionCountIncludesFoldersNotShown() {
        seedTree()
        driver.excludeFolder({ id: "id:far", path: "/Shoots/Far/Away" })
        const card = makeCard()
        compare(byName(card, "excludedCount").text, "Исключено вручную: 2")
    }

    function test_statesAndLocks() {
        seedTree()
        const card = makeCard()
        const expected = [
            ["id:s", "Включено явно", "checkmark.square.fill", true],
            ["id:d", "Включено от родительской папки", "minus.square.fill", true],
            ["id:o", "Исключено вручную", "xmark.square.fill", true],
            ["id:od", "Исключено родительской папкой", "xmark.square", false],
            ["id:c", "Источник не выбран", "square", true],
            ["id:a", "Источник не выбран", "square", false],
        ]
        for (const [id, text, symbol, enabled] of expected) {
            const row = rowOf(card, id)
            compare(byName(row, "stateText").text, text, id)
            compare(byName(row, "includeSymbol").name, symbol, id)
            compare(byName(row, "includeButton").enabled, enabled, id)
            compare(byName(row, "includeButton").Accessible.name, row.name + ": " + text)
        }
        compare(rowOf(card, "id:c").indent, 0)
        compare(rowOf(card, "id:a").indent, 18)
        compare(rowOf(card, "id:od").indent, 36)
    }

    function test_controlsRecordTheirCalls() {
        seedTree()
        driver.setTreeHasMore(["", "/clients"])
        driver.setTreeError("/shoots", "Sources folder tree timeout")
        const card = makeCard()
        mouseClick(byName(rowOf(card, "id:d"), "includeButton"))
        mouseClick(byName(rowOf(card, "id:c"), "chevronButton"))
        tryVerify(() => delegates(card).filter(item => item.folderID === "id:a").length === 0, 2000, "collapsed")
        mouseClick(byName(rowOf(card, "id:c"), "chevronButton"))
        tryVerify(() => delegates(card).filter(item => item.folderID === "id:a").length === 1, 2000, "open again")
        mouseClick(byName(lineOf(card, "more", "id:c"), "moreButton"))
        mouseClick(byName(lineOf(card, "error", "id:s"), "retryButton"))
        mouseClick(byName(lineOf(card, "rootMore", ""), "rootMoreButton"))
        compare(driver.calls(), [
            "toggleSourceFolderIncluded(id:d, 1)",
            "saveSourceConfiguration(video_raw id:s)",
            "toggleSourceFolderExpanded(id:c)",
            "toggleSourceFolderExpanded(id:c)",
            "loadSourceFolderChildren(/clients, false)",
            "retrySourceFolderChildren(/shoots)",
            "loadSourceFolderChildren(/shoots, false)",
            "loadSourceFolderChildren(, false)",
        ])
        tryCompare(byName(rowOf(card, "id:d"), "stateText"), "text", "Исключено вручную")
        compare(byName(card, "excludedCount").text, "Исключено вручную: 2")

        // Return acts on the focused control.
        byName(rowOf(card, "id:o"), "includeButton").forceActiveFocus()
        keyClick(Qt.Key_Return)
        byName(rowOf(card, "id:o"), "chevronButton").forceActiveFocus()
        keyClick(Qt.Key_Enter)
        compare(driver.calls().slice(-3), [
            "toggleSourceFolderIncluded(id:o, 1)",
            "saveSourceConfiguration(video_raw id:s)",
            "toggleSourceFolderExpanded(id:o)",
        ])
    }

    function test_loadingLineAndDisabledButtons() {
        driver.setConnected(true)
        driver.setTopFolders([shoots, clients])
        driver.setSubfolders("/clients", [acme])
        driver.setExpanded(["id:s", "id:c"])
        driver.setTreeLoading(["/shoots", "/clients", ""])
        driver.setTreeHasMore(["/clients", ""])
        const card = makeCard()
        const loading = lineOf(card, "loading", "id:s")
        compare(byName(loading, "loadingText").text, "Читаем подпапки…")
        compare(loading.indent, 56)
        const spinner = byName(loading, "loadingSpinner")
        compare(spinner.contentItem.width, spinner.width, "the spinner over its whole frame")
        compare(delegates(card).filter(item => item.kind === "loading").length, 1, "a further page: no loading line")
        verify(!byName(lineOf(card, "more", "id:c"), "moreButton").enabled)
        verify(!byName(lineOf(card, "rootMore", ""), "rootMoreButton").enabled)
    }

    function test_rowHeights_data() {
        return [{ tag: "regular", compact: false, height: 30 }, { tag: "compact", compact: true, height: 28 }]
    }

    function test_rowHeights(data) {
        driver.setTopFolders([shoots, clients])
        const card = makeCard(data.compact)
        const rows = delegates(card)
        compare(rows.length, 2)
        for (const row of rows) {
            verify(row.height >= data.height, row.height)
            verify(row.height < data.height + 4, row.height)
        }
    }

    function test_textsShownAsTyped() {
        const marked = { id: "id:m", path: "/<b>Жирный &amp; 'x' %20 😀<img src=x>" }
        const longFolder = { id: "id:l", path: "/" + "Очень длинное имя папки ".repeat(13) }
        const nfd = { id: "id:n", path: "/Пе\u0301тр" }
        driver.setTopFolders([marked, longFolder, nfd])
        const card = makeCard()
        const row = rowOf(card, "id:m")
        const name = byName(row, "folderName")
        compare(name.textFormat, Text.PlainText)
        compare(name.text, "<b>Жирный &amp; 'x' %20 😀<img src=x>")
        compare(byName(row, "folderPath").text, marked.path)
        compare(row.toolTip, marked.path + " • Источник не выбран")
        mouseMove(row, row.width - 20, row.height / 2)
        const tip = byName(row, "rowToolTip")
        tryVerify(() => tip.opened, 3000)
        compare(byName(tip, "toolTipLabel").textFormat, Text.PlainText)
        compare(byName(tip, "toolTipLabel").text, marked.path + " • Источник не выбран")

        const longRow = rowOf(card, "id:l")
        verify(byName(longRow, "folderName").truncated, "a long name elided")
        compare(byName(longRow, "folderName").lineCount, 1)
        verify(byName(longRow, "folderPath").truncated)
        compare(byName(rowOf(card, "id:n"), "folderName").text, "Пе\u0301тр")
    }

    // A name that fits shows whole: its width is not rounded below the text's.
    function test_aNameThatFitsIsNotElided() {
        const names = ["A", "Day 1", "Заказы 2026", "iiiiiiiiiil", "WWWWMMMM", "Пе\u0301тр и Ко"]
        driver.setTopFolders(names.map((n, i) => ({ id: "id:" + i, path: "/" + n })))
        for (const width of [900, 613, 457]) {
            testCase.width = width
            const card = makeCard()
            for (let i = 0; i < names.length; ++i) {
                const label = byName(rowOf(card, "id:" + i), "folderName")
                verify(!label.truncated, names[i] + " at " + width + ": " + label.width + " < " + label.implicitWidth)
            }
        }
        testCase.width = 900
    }

    function test_everyControlIsNamed() {
        seedTree()
        driver.setTreeHasMore(["", "/clients"])
        driver.setTreeError("/shoots", "x")
        driver.setFolderListError("x")
        const card = makeCard()
        let controls = 0
        function walk(item) {
            if (!item.visible)
                return
            if (typeof item.clicked === "function") {
                ++controls
                verify(item.Accessible.name !== "", "a control without a name: " + item + " " + item.objectName)
                return
            }
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(card)
        verify(controls >= 6 * 2 + 5, controls)
        compare(byName(rowOf(card, "id:c"), "chevronButton").Accessible.name, "Свернуть Clients")
        compare(byName(rowOf(card, "id:d"), "chevronButton").Accessible.name, "Показать подпапки Day 1")
        compare(byName(rowOf(card, "id:o"), "includeButton").Accessible.description, "Снова включить эту вложенную папку")
    }
}
