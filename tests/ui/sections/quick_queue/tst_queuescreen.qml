// The queue screen around its cards over the scripted model: compact at 1049 px and not at
// 1050; the picker's counts on segments of their own width, writing the model's filter; the
// tools popover opened and closed by its button and Escape, and "Изменить в Настройках"
// closing it and selecting the settings in one press; showing the screen starting the
// monitor; the state lines; the empty state and the stored preview with its folded reasons;
// two presses on save raising one dialog; only "Подтверждаю очередь" committing while every
// other way out only lowers the flag; one dialog in the whole layout; and a wheel turned past
// an inner file list's end leaving the screen's column where it was.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "QueueScreen"
    width: 1200
    height: 900

    Component {
        id: viewPage

        QueueView {
            anchors.fill: parent
            model: driver.model
            shell: null
        }
    }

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
        testCase.width = 1200
    }

    function makeView() {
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

    function preview(extra) {
        const value = { projects: 3, files: 40, bytes: 1500000, excludedProjects: 1, excludedFiles: 2, excludedBytes: 0 }
        for (const key in extra)
            value[key] = extra[key]
        return value
    }

    function count(list, text) {
        return list.filter(entry => entry === text).length
    }

    function test_compactBelow1050_data() {
        return [
            { tag: "1049", width: 1049, compact: true, padding: 16, spacing: 12 },
            { tag: "1050", width: 1050, compact: false, padding: 20, spacing: 16 },
        ]
    }

    function test_compactBelow1050(data) {
        testCase.width = data.width
        const view = makeView()
        const bar = byName(view, "queueFilterBar")
        const results = byName(view, "queueResults")
        compare(view.compactLayout, data.compact)
        compare(results.compactLayout, data.compact)
        compare(byName(view, "screenBar").compactLayout, false, "the bar takes the host's flag")
        compare(bar.mapToItem(view, 0, 0).x, data.padding)
        compare(bar.width, data.width - 2 * data.padding)
        compare(results.mapToItem(view, 0, 0).y - bar.mapToItem(view, 0, bar.height).y, data.spacing)
    }

    function test_pickerCountsAndFilter() {
        driver.setRows([{ id: "a", state: "queued", track: "photo" }, { id: "b", state: "verified" },
                        { id: "c", state: "skipped_for_now" }])
        const view = makeView()
        const picker = byName(view, "queueFilterPicker")
        compare(picker.width, 420, "a width of its own")
        const texts = { overview: "Обзор", photo: "Фото (1)", video: "Видео (2)" }
        for (const filter in texts) {
            const segment = byName(picker, "filter_" + filter)
            compare(segment.text, texts[filter])
            verify(!byName(segment, "segmentText").truncated, filter + " reads whole")
            verify(Math.abs(segment.width - byName(picker, "filter_overview").width) < 1, "equal segments")
        }
        verify(byName(picker, "filter_overview").chosen)
        mouseClick(byName(picker, "filter_photo"))
        compare(driver.filter(), "photo")
        tryVerify(() => byName(picker, "filter_photo").chosen)
        verify(!byName(picker, "filter_overview").chosen)
        mouseClick(byName(picker, "filter_video"))
        compare(driver.filter(), "video")
        // A new count changes the segment in place: the row never lists a segment a new list freed.
        const video = byName(picker, "filter_video")
        driver.setRows([{ id: "a", state: "queued", track: "photo" }, { id: "b", state: "verified" }])
        tryCompare(video, "text", "Видео (1)")
        verify(byName(picker, "filter_video") === video, "the same segment")
    }

    function test_toolsPopover() {
        const view = makeView()
        compare(driver.calls().filter(c => c === "startQueueMonitor").length, 1, "showing starts the monitor")
        const button = byName(view, "queueToolsButton")
        const popover = byName(view, "queueToolsPopover")
        mouseClick(button)
        tryCompare(popover, "opened", true)
        const panel = byName(popover.contentItem, "queueToolsPanel")
        compare(panel.width, 560)
        compare(panel.height, 440)
        compare(byName(panel, "bandwidthText").text, "Без ограничения")
        compare(byName(panel, "monitoringText").text, "Запускаем мониторинг…")
        mouseClick(button)
        tryCompare(popover, "visible", false)
        verify(!view.presenter.toolsExpanded)

        mouseClick(button)
        tryCompare(popover, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(popover, "visible", false)
        verify(!view.presenter.toolsExpanded, "Escape writes the flag back")

        mouseClick(button)
        tryCompare(popover, "opened", true)
        driver.setMonitorError("Мониторинг временно недоступен: <b>диск</b>")
        const error = byName(popover.contentItem, "monitoringError")
        tryCompare(error, "visible", true)
        compare(error.text, "Мониторинг временно недоступен: <b>диск</b>")
        compare(error.textFormat, Text.PlainText)
        compare(byName(popover.contentItem, "monitoringDot").color, VandrelTheme.warning)
        driver.clearCalls()
        mouseClick(byName(popover.contentItem, "openSettingsButton"))
        compare(driver.section(), "Настройки", "one press")
        verify(!view.presenter.toolsExpanded)
        tryCompare(popover, "visible", false)
    }

    // Escape closes the open tools panel alone; the open file list stays open.
    function test_escapeClosesThePanelFirst() {
        driver.setRows([{ id: "a", state: "queued" }])
        const view = makeView()
        const card = byName(view, "queueResultCard")
        mouseClick(byName(card, "chevronButton"))
        tryCompare(card, "expanded", true)
        const popover = byName(view, "queueToolsPopover")
        mouseClick(byName(view, "queueToolsButton"))
        tryCompare(popover, "opened", true)
        driver.clearCalls()
        keyClick(Qt.Key_Escape)
        tryCompare(popover, "visible", false)
        compare(driver.calls(), [])
        verify(card.expanded)
        keyClick(Qt.Key_Escape)
        compare(driver.calls(), ["toggleQueueJobFiles(a, false)"])
    }

    function test_stateLines() {
        driver.setRows([{ id: "v", state: "downloading", track: "video" }, { id: "p", state: "paused", track: "photo" }])
        driver.setPauseMessage("Загрузка приостановлена безопасно")
        const view = makeView()
        verify(byName(view, "activeTransferCard").visible)
        verify(!byName(view, "transferBanner").visible)
        verify(!byName(view, "pauseBanner").visible, "the video track transfers")
        driver.setFilter("photo")
        tryVerify(() => byName(view, "transferBanner").visible)
        verify(!byName(view, "activeTransferCard").visible)
        compare(byName(byName(view, "transferBanner"), "bannerText").text,
                "Сейчас сеть не используется. Нажмите «Скачать всю очередь»; режим одного файла оставлен в меню.")
        verify(byName(view, "pauseBanner").visible)
        compare(byName(view, "pauseBanner").symbol, "pause.circle.fill")
        driver.setTransferMessage("<i>Файл проверен</i>")
        tryCompare(byName(byName(view, "transferBanner"), "bannerText"), "text", "<i>Файл проверен</i>")
        compare(byName(byName(view, "transferBanner"), "bannerText").textFormat, Text.PlainText)
    }

    // The idle line's button is the one its text names, and it starts the selected track's
    // queue: under «Обзор» the video track's (no video rows: disabled), under «Фото» the photo
    // track's, through the start confirmation; continued once the whole-queue mode is kept.
    function test_idleLineStartsTheSelectedTrack() {
        driver.setRows([{ id: "p", state: "queued", track: "photo", selectedFiles: 3 }])
        driver.setAuthorized(true)
        const view = makeView()
        const button = byName(view, "bannerActionButton")
        verify(button.visible)
        compare(button.text, "Скачать всю очередь")
        verify(!button.enabled, "the overview filter acts on the video track")
        driver.setFilter("photo")
        tryVerify(() => button.enabled)
        mouseClick(button)
        compare(driver.startConfirmation(), "photo")
        driver.setWholeQueue("photo", true)
        tryCompare(button, "text", "Продолжить очередь")
        compare(byName(byName(view, "transferBanner"), "bannerText").text,
                "Сейчас сеть не используется. Режим всей очереди сохранён — нажмите «Продолжить очередь».")
        driver.setTransferMessage("Файл проверен")
        tryVerify(() => !button.visible)
    }

    function test_emptyStateAndPreview() {
        const view = makeView()
        const empty = byName(view, "queueEmptyState")
        verify(empty.visible)
        compare(empty.description, "Откройте Overview и нажмите «Подготовить Queue preview».")
        driver.setPreviewError("План не сохранён: disk I/O error")
        tryCompare(empty, "description", "План не сохранён: disk I/O error")
        verify(!byName(view, "previewLoader").active)

        const longReason = "Причина ".repeat(62) + "конец"
        const reasons = { "Служебный файл": 3 }
        reasons[longReason] = 12
        driver.setPreview(preview({ reasons: reasons }))
        const loader = byName(view, "previewLoader")
        tryCompare(loader, "status", Loader.Ready)
        verify(!empty.visible)
        const panel = loader.item
        compare(byName(byName(panel, "eligibleLine"), "value").text, "3 проектов • 40 файлов • 1,5 МБ")
        compare(byName(byName(panel, "excludedLine"), "value").text, "1 проектов • 2 файлов • Ноль КБ")
        const rows = byName(panel, "reasonRows")
        verify(!rows.active, "folded at first")
        verify(!findChild(panel, "reasonRow"), "no rows made while folded")
        mouseClick(byName(panel, "reasonsDisclosure"))
        tryCompare(rows, "status", Loader.Ready)
        const first = byName(rows.item, "reasonText")
        compare(first.text, longReason, "most files first")
        tryVerify(() => first.truncated, 5000, "a long reason on one line")
        verify(first.width < panel.width)
        mouseClick(byName(panel, "reasonsDisclosure"))
        tryCompare(rows, "active", false)
    }

    function test_saveTwiceRaisesOneDialog() {
        driver.setPreview(preview({}))
        const view = makeView()
        const panel = byName(view, "previewLoader").item
        const dialog = byName(panel, "queueCommitDialog")
        driver.recordFlags()
        const save = byName(panel, "saveQueueButton")
        compare(save.text, "Подтвердить и сохранить очередь")
        mouseClick(save)
        mouseClick(save)
        tryVerify(() => dialog.opened, 5000)
        compare(count(driver.calls(), "showQueueCommitConfirmation=true"), 1, driver.calls().join(" | "))
        compare(byName(dialog.contentItem, "dialogTitle").text, "Сохранить 3 проектов в очередь?")
        compare(byName(dialog.contentItem, "dialogMessage").text,
                "Загрузка не начнётся автоматически. Dropbox остаётся read-only; следующий файл запускается отдельной кнопкой.")
        compare(byName(dialog.contentItem, "acceptButton").text, "Подтверждаю очередь")
        compare(byName(dialog.contentItem, "cancelButton").text, "Отмена")
        verify(dialog.destructive)
    }

    function test_disabledSave_data() {
        return [
            { tag: "no projects", preview: { projects: 0 } },
            { tag: "no files", preview: { files: 0 } },
            { tag: "committing", preview: {}, committing: true },
        ]
    }

    function test_disabledSave(data) {
        driver.setPreview(preview(data.preview))
        driver.setCommitting(data.committing === true)
        const view = makeView()
        const save = byName(byName(view, "previewLoader").item, "saveQueueButton")
        verify(!save.enabled)
        compare(save.text, data.committing ? "Сохраняем очередь…" : "Подтвердить и сохранить очередь")
        mouseClick(save)
        verify(!driver.commitConfirmationShown())
    }

    function test_dialogWaysOut_data() {
        return [
            { tag: "Подтверждаю очередь", click: "acceptButton", commits: true },
            { tag: "Отмена", click: "cancelButton", commits: false },
            { tag: "Escape", keys: [Qt.Key_Escape], commits: false },
            { tag: "Return on a focused Отмена", keys: [Qt.Key_Tab, Qt.Key_Return], commits: false },
        ]
    }

    function test_dialogWaysOut(data) {
        driver.setPreview(preview({}))
        const view = makeView()
        const panel = byName(view, "previewLoader").item
        const dialog = byName(panel, "queueCommitDialog")
        mouseClick(byName(panel, "saveQueueButton"))
        tryVerify(() => dialog.opened, 5000)
        driver.clearCalls()
        if (data.click)
            mouseClick(byName(dialog.contentItem, data.click))
        for (const key of data.keys ?? [])
            keyClick(key)
        tryVerify(() => !dialog.visible, 5000)
        verify(!driver.commitConfirmationShown(), "every way out lowers the flag")
        compare(driver.calls(), data.commits ? ["commitQueue"] : [])
    }

    function test_oneDialogInTheLayout() {
        driver.setPreview(preview({}))
        driver.selectQueue()
        const layout = createTemporaryObject(layoutPage, testCase)
        verify(layout)
        waitForRendering(layout)
        const screen = byName(layout, "screen").item
        tryCompare(byName(screen, "previewLoader"), "status", Loader.Ready)
        mouseClick(byName(screen, "saveQueueButton"))
        const own = byName(screen, "queueCommitDialog")
        tryVerify(() => own.opened, 5000)
        verify(!byName(layout, "commitConfirmation").visible, "the frame leaves the flag to the screen")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !own.visible, 5000)
        verify(!driver.commitConfirmationShown())
    }

    // The column is taller than the window: a wheel turned on at the inner list's end stays in
    // the inner list.
    function test_wheelPastTheInnerListsEnd() {
        const rows = []
        for (let i = 0; i < 12; ++i)
            rows.push({ id: "j" + i, state: "queued", selectedFiles: 80 })
        driver.setRows(rows)
        const view = makeView()
        const column = byName(view, "queueResults")
        const card = column.itemAtIndex(0)
        mouseClick(byName(card, "chevronButton"))
        tryCompare(card, "expanded", true)
        const files = []
        for (let f = 0; f < 80; ++f)
            files.push({ id: "f" + f, path: "x/" + f + ".mov" })
        driver.setFiles("j0", files)
        const inner = byName(card, "fileListView")
        tryVerify(() => inner.contentHeight > inner.height)
        verify(column.contentHeight > column.height, "the column scrolls")
        const top = inner.contentY
        mouseWheel(inner, inner.width / 2, inner.height / 2, 0, -120)
        tryVerify(() => inner.contentY > top, 5000, "the inner list scrolls first")
        inner.positionViewAtEnd()
        tryVerify(() => inner.atYEnd)
        const outer = column.contentY
        for (let turn = 0; turn < 3; ++turn) {
            mouseWheel(inner, inner.width / 2, inner.height / 2, 0, -120)
            wait(100)
        }
        wait(500)
        compare(column.contentY, outer)
    }
}
