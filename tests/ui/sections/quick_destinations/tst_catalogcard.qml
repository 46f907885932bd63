// The archive disks' catalog card over the scripted model, offscreen: it stands in the
// destinations screen before the lock note, and its growing keeps the screen where it was
// scrolled; the confirmation from the screen's scrolled column; of many disks only the rows
// near the view made, an edited row kept and its draft back with it; its header per flags (idle, quick check, full
// scan); the full scan's confirmation ("Отмена", Escape and Return on a focused «Отмена»
// record nothing, the confirm records the start); the quick check; the stop while running
// (the cancel, then the activity) and after the end (nothing); the progress blocks; a sticker
// edit writing the draft and "Сохранить" recording the disk; a narrow row stacking the
// editor; the finder (no divider and no finder without folders, the search, the no-match
// text, the disclosure surviving the finder being hidden); texts shown as typed; every
// control named.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "CatalogCard"
    width: 1100
    height: 1400

    Component {
        id: cardPage

        Item {
            property alias card: card

            width: testCase.width
            height: testCase.height

            DestinationsViewPresenter {
                id: logic

                model: driver.model
            }

            LocalArchiveCatalogCard {
                id: card

                width: parent.width - 40
                x: 20
                y: 20
                presenter: logic
            }
        }
    }

    Component {
        id: viewPage

        DestinationsView {
            width: testCase.width
            height: 3000
            model: driver.model
            shell: null
        }
    }

    function init() {
        failOnWarning(/.*/)
        driver.fresh()
        driver.logDiskCommands()
    }

    function makeCard() {
        const page = createTemporaryObject(cardPage, testCase)
        verify(page)
        waitForRendering(page)
        return page.card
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

    function threeDisks() {
        driver.setCatalogDisks([{ uuid: "A", sticker: "7", files: 12 }, { uuid: "B" },
                                { uuid: "C", name: "<b>Диск</b> | C", mount: "/media/u/" + "очень-длинное-имя-".repeat(12) + "C" }])
    }

    function test_standsBeforeTheLockNote() {
        const view = createTemporaryObject(viewPage, testCase)
        waitForRendering(view)
        const card = byName(view, "catalogCard")
        const note = byName(view, "lockNote")
        verify(card.visible)
        verify(card.mapToItem(view, 0, card.height).y <= note.mapToItem(view, 0, 0).y)
    }

    // In the screen's scrolled column the confirmation opens and its confirm starts the scan.
    function test_confirmationInTheScreen() {
        threeDisks()
        const view = createTemporaryObject(viewPage, testCase)
        waitForRendering(view)
        const column = byName(view, "destinationsColumn")
        column.positionViewAtEnd()
        waitForRendering(view)
        const card = byName(view, "catalogCard")
        const dialog = byName(card, "fullScanConfirmation")
        driver.clearCalls()
        mouseClick(byName(card, "fullScanButton"))
        tryVerify(() => dialog.opened, 5000)
        mouseClick(byName(dialog.contentItem, "acceptButton"))
        tryVerify(() => !dialog.visible, 5000)
        compare(driver.calls(), ["startFullLocalArchiveScan(video, false, false)"])
    }

    // A check's progress growing the card keeps the screen where the user scrolled it.
    function test_progressKeepsTheScrollPosition() {
        threeDisks()
        const view = createTemporaryObject(viewPage, testCase, { height: 700 })
        waitForRendering(view)
        const column = byName(view, "destinationsColumn")
        column.contentY = column.originY + column.contentHeight - column.height
        waitForRendering(view)
        const scrolled = column.contentY - column.originY
        verify(scrolled > 100, "scrolled " + scrolled)
        driver.setQuickProgress(1, 4, "/media/u/A/a.mov")
        driver.setCheckFlags({ quick: true })
        waitForRendering(view)
        const now = column.contentY - column.originY
        verify(Math.abs(now - scrolled) < 2, "kept " + scrolled + ", now " + now)
    }

    // Of many disks in the screen only the rows near the view are made, each where it would
    // stand; a row being edited stays while scrolled away, and its draft comes back with it.
    function test_manyDisksMakeTheRowsInSight() {
        const disks = []
        for (let i = 0; i < 80; ++i)
            disks.push({ uuid: "D" + i, files: i })
        driver.setCatalogDisks(disks)
        const view = createTemporaryObject(viewPage, testCase, { height: 700 })
        waitForRendering(view)
        const column = byName(view, "destinationsColumn")
        const made = () => disks.filter(d => findChild(view, "diskRow_" + d.uuid) !== null).length
        verify(made() < 20, "made at the top " + made())
        const toEnd = () => {
            column.contentY = column.originY + column.contentHeight - column.height
            waitForRendering(view)
        }
        toEnd()
        toEnd()  // again, should the rows made have other heights than the ones guessed
        const rows = byName(view, "diskRows")
        const last = byName(view, "diskRow_D79")
        verify(!findChild(view, "diskRow_D0"))
        verify(made() < 30, "made at the end " + made())
        compare(last.mapToItem(rows, 0, last.height).y, rows.height, "the last row ends the stack")
        const before = byName(view, "diskRow_D78")
        compare(last.mapToItem(rows, 0, 0).y - before.mapToItem(rows, 0, before.height).y, 12)
        verify(byName(last, "diskCounts").text.startsWith("79 файлов"))

        const field = byName(before, "stickerField")
        mouseClick(field)
        for (const ch of "42")
            keySequence(ch)
        compare(driver.stickerDraft("D78"), "42")
        column.contentY = column.originY
        waitForRendering(view)
        verify(findChild(view, "diskRow_D78") === before, "kept while edited")
        verify(field.activeFocus)
        field.focus = false
        tryVerify(() => findChild(view, "diskRow_D78") === null, 5000, "let go once left")
        toEnd()
        toEnd()
        compare(byName(byName(view, "diskRow_D78"), "stickerField").text, "42")
    }

    function test_headerPerFlags_data() {
        return [
            { tag: "idle", flags: {}, stop: false, quick: true, full: true, quickTitle: "Быстро проверить", spinner: false },
            { tag: "quick check", flags: { quick: true }, stop: false, quick: false, full: false,
              quickTitle: "Быстро проверяем…", spinner: true },
            { tag: "full scan", flags: { scan: true }, stop: true, quickShown: false },
        ]
    }

    function test_headerPerFlags(data) {
        driver.setCheckFlags(data.flags)
        const card = makeCard()
        compare(shown(card, "stopScanButton"), data.stop)
        if (data.quickShown === false) {
            verify(!shown(card, "quickCheckButton"))
            verify(!shown(card, "fullScanButton"))
            return
        }
        const quick = byName(card, "quickCheckButton")
        const full = byName(card, "fullScanButton")
        verify(quick.visible && full.visible)
        compare(quick.enabled, data.quick)
        compare(full.enabled, data.full)
        compare(quick.text, data.quickTitle)
        compare(quick.Accessible.name, data.quickTitle)
        compare(byName(card, "quickCheckSpinner").visible, data.spinner)
        compare(full.text, "Полностью сканировать HDD · Video archive")
        driver.clearCalls()
        mouseClick(quick)
        compare(driver.calls(), data.quick ? ["startQuickCatalogCheck(video)"] : [])
    }

    function test_fullScanConfirmation_data() {
        return [
            { tag: "confirm", click: "acceptButton", calls: ["startFullLocalArchiveScan(video, false, false)"] },
            { tag: "Отмена", click: "cancelButton", calls: [] },
            { tag: "Escape", keys: [Qt.Key_Escape], calls: [] },
            { tag: "Return on a focused Отмена", keys: [Qt.Key_Tab, Qt.Key_Return], calls: [] },
        ]
    }

    function test_fullScanConfirmation(data) {
        const card = makeCard()
        const dialog = byName(card, "fullScanConfirmation")
        driver.clearCalls()
        mouseClick(byName(card, "fullScanButton"))
        tryVerify(() => dialog.opened, 5000)
        compare(driver.calls(), [], "nothing starts before the confirmation")
        compare(byName(dialog.contentItem, "dialogTitle").text, "Полное сканирование может читать содержимое файлов много часов")
        compare(byName(dialog.contentItem, "dialogMessage").text,
                "Используйте её для первого импорта старого диска, после реального удаления/повреждения или для создания замещающей копии. При обычном подключении выбранного HDD достаточно «Быстро проверить». Очередь должна оставаться на паузе.")
        compare(byName(dialog.contentItem, "acceptButton").text, "Запустить полную проверку")
        compare(byName(dialog.contentItem, "cancelButton").text, "Отмена")
        if (data.click)
            mouseClick(byName(dialog.contentItem, data.click))
        for (const key of data.keys ?? [])
            keyClick(key)
        tryVerify(() => !dialog.visible, 5000)
        verify(!card.showFullScanConfirmation, "every way out clears the flag")
        compare(driver.calls(), data.calls)
    }

    function test_stopWhileRunningThenAfterTheEnd() {
        driver.setCheckFlags({ scan: true })
        const card = makeCard()
        const stop = byName(card, "stopScanButton")
        compare(stop.Accessible.name, "Остановить безопасно")
        driver.clearCalls()
        mouseClick(stop)
        compare(driver.calls(), ["stopFullLocalArchiveScan()",
                                 "setActivity(Останавливаем полное сканирование… | Последний завершённый каталог остаётся действующим; очередь остаётся на паузе. | none | calm) cancelled: scan"])
        verify(stop.visible, "the card does not clear the running flag")
        // The scan ends a moment before the press reaches the model.
        driver.setCheckFlags({})
        driver.clearCalls()
        card.presenter.stopFullScan()
        compare(driver.calls(), ["stopFullLocalArchiveScan()"], "after the end the model sets no activity")
        verify(!shown(card, "stopScanButton"))
    }

    function test_progressBlocks() {
        const card = makeCard()
        verify(!shown(card, "quickProgress"))
        verify(!shown(card, "fullProgress"))
        driver.setQuickProgress(5, 0, "/media/u/A/<b>a.mov</b>")
        verify(!shown(card, "quickProgress"), "the record alone shows nothing")
        driver.setCheckFlags({ quick: true })
        verify(shown(card, "quickProgress"))
        compare(byName(card, "quickBar").to, 1)
        compare(byName(card, "quickBar").value, 1)
        compare(byName(card, "quickLine").text, "Быстрая проверка: 5 из 0 • найдено в каталоге 0")
        compare(byName(card, "quickPath").text, "/media/u/A/<b>a.mov</b>")
        compare(byName(card, "quickPath").textFormat, Text.PlainText)
        driver.setCheckFlags({ scan: true })
        driver.setScanProgress(0, 0, "/media/u/A/b.mov")
        verify(!shown(card, "quickProgress"))
        verify(shown(card, "fullProgress"))
        verify(byName(card, "fullBar").indeterminate, "hashing with total 0")
        driver.setScanProgress(3, 9, "/media/u/A/b.mov")
        verify(!byName(card, "fullBar").indeterminate)
        compare(byName(card, "fullBar").value, 3)
        compare(byName(card, "fullBar").to, 9)
        compare(byName(card, "fullPhase").text, "2 из 4 · Сверяем 3 из 9")
        driver.setScanError("Номер диска не сохранён: <i>x</i>")
        compare(byName(card, "catalogError").text, "Номер диска не сохранён: <i>x</i>")
        compare(byName(card, "catalogError").textFormat, Text.PlainText)
        compare(byName(card, "catalogError").color, VandrelTheme.warning)
    }

    function test_stickerEditAndSave() {
        threeDisks()
        const card = makeCard()
        verify(!shown(card, "noDisks"))
        const row = byName(card, "diskRow_B")
        const field = byName(row, "stickerField")
        compare(field.text, "", "no draft: an empty field")
        compare(byName(byName(card, "diskRow_A"), "diskTitle").text, "07 · Archive A")
        mouseClick(field)
        for (const ch of "12|<b>")
            keySequence(ch)
        compare(driver.stickerDraft("B"), "12|<b>")
        compare(driver.stickerDraft("A"), "(none)")
        compare(field.text, "12|<b>")
        driver.clearCalls()
        const save = byName(row, "saveStickerButton")
        verify(save.enabled)
        compare(save.Accessible.name, "Сохранить номер наклейки: Archive B")
        compare(field.Accessible.name, "Номер наклейки: Archive B")
        mouseClick(save)
        compare(driver.calls(), ["setDiskStickerNumber(B)"])
        // Markup and "|" as typed; a long mount path elided in the middle.
        const c = byName(card, "diskRow_C")
        compare(byName(c, "diskTitle").text, "<b>Диск</b> | C")
        compare(byName(c, "diskTitle").textFormat, Text.PlainText)
        const mount = byName(c, "diskMount")
        verify(mount.truncated)
        compare(mount.elide, Text.ElideMiddle)
    }

    function test_narrowRowStacksTheEditor_data() {
        return [{ tag: "wide", width: 1100, stacked: false }, { tag: "narrow", width: 360, stacked: true }]
    }

    function test_narrowRowStacksTheEditor(data) {
        testCase.width = data.width
        threeDisks()
        const card = makeCard()
        const row = byName(card, "diskRow_A")
        const block = byName(row, "titleBlock")
        const editor = byName(row, "stickerEditor")
        const field = byName(row, "stickerField")
        const blockBottom = block.mapToItem(row, 0, block.height).y
        const editorTop = editor.mapToItem(row, 0, 0).y
        compare(editorTop >= blockBottom, data.stacked)
        verify(field.width >= 120 && field.width <= 180, "field " + field.width)
        verify(editor.mapToItem(row, editor.width, 0).x <= row.width, "the editor inside the row")
        testCase.width = 1100
    }

    function test_noDisksNoFolders() {
        const card = makeCard()
        verify(shown(card, "noDisks"))
        compare(byName(card, "noDisks").text, "Каталог появится после первой безопасной сверки диска.")
        verify(!shown(card, "finderDivider"))
        verify(!shown(card, "folderFinder"))
    }

    function test_folderFinder() {
        driver.setCatalogFolders([{ name: "anna & maxim", disk: "A", sticker: "7" }, { name: "Vera", disk: "B" },
                                  { name: "Nina", disk: "A", sticker: "7", root: "/media/u/A/Clients" }])
        const card = makeCard()
        verify(shown(card, "finderDivider"))
        const finder = byName(card, "folderFinder")
        verify(!findChild(card, "folderSearchField"), "folded: its content is not made")
        mouseClick(byName(finder, "collapsibleHeader"))
        verify(card.archiveFinderExpanded)
        const field = byName(card, "folderSearchField")
        const list = byName(card, "folderList")
        compare(list.count, 3)
        verify(list.height <= 260)
        mouseClick(field)
        for (const ch of "  ANNA")
            keySequence(ch)
        tryCompare(list, "count", 1)
        verify(!shown(card, "noFolderMatch"))
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (const ch of "07")
            keySequence(ch)
        tryCompare(list, "count", 2)
        field.selectAll()
        for (const ch of "lisbon")
            keySequence(ch)
        tryCompare(list, "count", 0)
        verify(shown(card, "noFolderMatch"))
        compare(byName(card, "noFolderMatch").text, "В каталоге нет папок, совпадающих с поиском.")
        // Hidden with the folders gone and back: the disclosure stays open, the search kept.
        driver.setCatalogFolders([])
        verify(!finder.visible)
        driver.setCatalogFolders([{ name: "Lisbon", disk: "C" }])
        verify(finder.visible)
        verify(card.archiveFinderExpanded)
        tryCompare(list, "count", 1)
    }

    function test_everyControlNamed() {
        threeDisks()
        driver.setCatalogFolders([{ name: "Вера", disk: "B" }])
        const card = makeCard()
        mouseClick(byName(byName(card, "folderFinder"), "collapsibleHeader"))
        const unnamed = []
        function walk(item) {
            if (!item.visible)
                return
            if ((item.Accessible.role === Accessible.Button || item.Accessible.role === Accessible.EditableText)
                    && !item.Accessible.name)
                unnamed.push(item.objectName)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(card)
        compare(unnamed, [])
        compare(byName(card, "folderSearchField").Accessible.name, "Название свадьбы или папки")
    }
}
