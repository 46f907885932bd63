// The queue screen over a seeded scripted model (QueueFixtures.h): the filter and the search
// change the rows, the monitor banner and the manual-order notice follow the model, and each
// click logs its command: a header toggles with the right flag, every menu item, the
// load-more button (350, then 100, then gone), a verified file's "Показать в файловом
// менеджере" (no menu for other files), and a row dropped onto another (an offscreen drag
// carries no text, so the row's drop signal stands in for the drop).
import QtQuick
import QtTest
import Vandrel.Screens

GuardedTestCase {
    id: testCase

    name: "QueueScreen"

    Component {
        id: screenComponent

        QueueScreen {
            width: 1040
            height: 700
        }
    }

    function open() {
        driver.seedQueue()
        const screen = createTemporaryObject(screenComponent, testCase, { model: driver.model, shell: testCase })
        verify(screen)
        waitForRendering(screen)
        return screen
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    // The list's items as "kind:jobID" in order (the delegates in view).
    function rows(screen) {
        const list = child(screen, "queueList")
        list.forceLayout()
        const out = []
        for (let i = 0; i < list.count; ++i) {
            const item = list.itemAtIndex(i)
            if (item)
                out.push(item.kind + ":" + (item.fileID !== "" ? item.fileID : item.jobID))
        }
        return out
    }

    function rowItem(screen, kind, id) {
        const list = child(screen, "queueList")
        list.forceLayout()
        for (let i = 0; i < list.count; ++i) {
            const item = list.itemAtIndex(i)
            if (item && item.kind === kind && (item.fileID === id || (item.fileID === "" && item.jobID === id)))
                return item
        }
        fail("no " + kind + " item " + id)
        return null
    }

    function visibleChild(item, name) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.objectName === name && c.visible)
                return c
            const found = visibleChild(c, name)
            if (found)
                return found
        }
        return null
    }

    function test_filter_and_search_change_the_rows() {
        const screen = open()
        compare(rows(screen), ["header:a", "header:b", "header:e", "header:f"])
        compare(child(screen, "remainingText").text, "Осталось 12\u00a0345 файлов · 1,23 ГБ")

        mouseClick(child(screen, "filter-Все"))
        compare(screen.filter, "Все")
        compare(rows(screen), ["header:a", "header:b", "header:c", "header:d", "header:e", "header:f"])

        const search = child(screen, "queueSearch")
        compare(search.placeholderText, "Найти проект")
        search.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(screen.query, " ")
        compare(rows(screen), ["header:e", "header:f"])

        mouseClick(child(screen, "filter-Готово"))
        verify(child(screen, "emptyState").visible)
        verify(!child(screen, "queueList").visible)
        compare(child(screen, "emptyState").title, "Проектов нет")
        verify(!child(screen, "manualOrderNotice").visible)

        mouseClick(child(screen, "filter-Осталось"))
        search.forceActiveFocus()
        keyClick(Qt.Key_Backspace)
        compare(screen.query, "")
        compare(rows(screen), ["header:a", "header:b", "header:e", "header:f"])
        mouseClick(child(screen, "segment_photo"))
        compare(rows(screen), ["header:p"])
        verify(!child(screen, "manualOrderNotice").visible)
    }

    function test_banner_and_manual_order_notice() {
        const screen = open()
        const banner = child(screen, "monitorBanner")
        verify(!banner.visible)
        driver.setQueueMonitorError("Мониторинг очереди: база занята")
        verify(banner.visible)
        compare(banner.title, "Обновление очереди")
        compare(banner.detail, "Мониторинг очереди: база занята")

        verify(child(screen, "manualOrderNotice").visible)
        mouseClick(child(screen, "restoreAutomaticOrder"))
        compare(driver.calls(), ["reloadQueueOrderPinsInBackground", "restoreAutomaticQueueOrder(video)"])
    }

    function test_header_click_toggles() {
        const screen = open()
        mouseClick(rowItem(screen, "header", "a"), 300, 20)
        compare(rows(screen), ["header:a", "header:b", "header:e", "header:f"])  // nothing loaded
        mouseClick(rowItem(screen, "header", "a"), 300, 20)
        compare(driver.calls(), ["reloadQueueOrderPinsInBackground", "toggleQueueJobFiles(a, true)",
                                 "toggleQueueJobFiles(a, false)"])
    }

    function test_menu_items_data() {
        return [
            { tag: "failed", job: "b", items: ["Повторить с контрольной точки", "Отложить пока",
                                               "Показать папку архива в файловом менеджере"],
              calls: ["retryFailedProject(b)", "deferProject(b)", "openProjectFolder(b)"] },
            { tag: "skipped", job: "c", items: ["Вернуть в очередь", "Показать папку архива в файловом менеджере"],
              calls: ["restoreDeferredProject(c)", "openProjectFolder(c)"] },
            { tag: "done", job: "d", items: ["Показать папку архива в файловом менеджере"],
              calls: ["openProjectFolder(d)"] },
            { tag: "verified 4 of 5", job: "f", items: ["Отложить пока", "Показать папку архива в файловом менеджере"],
              calls: ["deferProject(f)", "openProjectFolder(f)"] },
        ]
    }

    function test_menu_items(data) {
        const screen = open()
        mouseClick(child(screen, "filter-Все"))
        const menu = child(screen, "rowMenu")
        for (let i = 0; i < data.items.length; ++i) {
            const button = visibleChild(rowItem(screen, "header", data.job), "menuButton")
            verify(button)
            compare(button.Accessible.name, "Действия: " + rowItem(screen, "header", data.job).projectName)
            mouseClick(button)
            tryCompare(menu, "opened", true)
            compare(menu.count, data.items.length)
            for (let j = 0; j < data.items.length; ++j)
                compare(menu.itemAt(j).text, data.items[j])
            waitForRendering(menu.contentItem)
            mouseClick(menu.itemAt(i))
            tryCompare(menu, "visible", false)
        }
        compare(driver.calls(), ["reloadQueueOrderPinsInBackground"].concat(data.calls))
    }

    function test_load_more_counts_down_then_goes() {
        const screen = open()
        mouseClick(rowItem(screen, "header", "a"), 300, 20)
        driver.publishQueueFiles("a", 250, 600)
        const list = child(screen, "queueList")
        list.positionViewAtEnd()
        waitForRendering(screen)
        let more = rowItem(screen, "loadMore", "a")
        compare(more.title, "Показать ещё · осталось 350")
        mouseClick(visibleChild(more, "loadMore"))
        driver.publishQueueFiles("a", 500, 600)
        list.positionViewAtEnd()
        waitForRendering(screen)
        more = rowItem(screen, "loadMore", "a")
        compare(more.title, "Показать ещё · осталось 100")
        driver.publishQueueFiles("a", 600, 600)
        list.positionViewAtEnd()
        waitForRendering(screen)
        compare(list.count, 4 + 600)  // the headers and the files, no button
        compare(driver.calls(), ["reloadQueueOrderPinsInBackground", "toggleQueueJobFiles(a, true)",
                                 "loadMoreQueueJobFiles(a)"])
    }

    function test_file_context_menu_only_for_a_verified_present_file() {
        const screen = open()
        mouseClick(rowItem(screen, "header", "a"), 300, 20)
        driver.publishQueueFiles("a", 3, 3)
        waitForRendering(screen)
        const menu = child(screen, "fileMenu")
        mouseClick(rowItem(screen, "file", "a-file-1"), 100, 10, Qt.RightButton)  // current, not verified
        wait(50)
        verify(!menu.opened)
        mouseClick(rowItem(screen, "file", "a-file-0"), 100, 10, Qt.RightButton)  // verified, on a disk
        tryCompare(menu, "opened", true)
        compare(child(screen, "revealFile").text, "Показать в файловом менеджере")
        mouseClick(child(screen, "revealFile"))
        tryCompare(menu, "visible", false)
        compare(driver.calls(), ["reloadQueueOrderPinsInBackground", "toggleQueueJobFiles(a, true)",
                                 "revealVerifiedFile(a-file-0)"])
    }

    function test_drop_sends_the_order_with_the_track_of_the_drop() {
        const screen = open()
        rowItem(screen, "header", "f").jobDropped("f", "a")  // no engine: nothing
        driver.giveEngineToken()
        rowItem(screen, "header", "a").jobDropped("f", "a")
        rowItem(screen, "header", "a").jobDropped("a", "a")  // onto itself: nothing
        mouseClick(child(screen, "segment_photo"))
        driver.note("photo")
        rowItem(screen, "header", "p").jobDropped("p", "p")
        compare(driver.calls(), ["reloadQueueOrderPinsInBackground", "moveQueueProject(video, f a b c d e)", "photo"])
    }
}
