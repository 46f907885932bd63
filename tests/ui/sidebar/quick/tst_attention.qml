// The attention sheet over the scripted model and a stand-in of the shell's state: opened and
// closed through the flag (Escape, "Закрыть", "Подключить диск…" before the drive wizard),
// each attention state's row and actions, the banners, the success state, 2,000 rows kept
// across refreshes, long names wrapping, and an accessible name on every control.
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vandrel.Design
import Vandrel.Shell
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "AttentionSheet"

    Component {
        id: shellState

        QtObject {
            property string route: "Архивирование"
            property bool attentionSheet: false
            property bool driveWizard: false
            property var writes: []

            onAttentionSheetChanged: writes = writes.concat(["attentionSheet=" + attentionSheet])
            onDriveWizardChanged: writes = writes.concat(["driveWizard=" + driveWizard])
        }
    }

    Component {
        id: page

        Item {
            id: holder

            required property QtObject stub
            property alias sheet: sheet

            width: 1040
            height: 700

            AttentionSheet {
                id: sheet

                model: driver.model
                shell: holder.stub
            }
        }
    }

    property QtObject stub

    function init() {
        failOnWarning(/.*/)
        driver.reset()
        stub = createTemporaryObject(shellState, testCase)
    }

    // The sheet, opened through the shell's flag.
    function openSheet() {
        const p = createTemporaryObject(page, testCase, { stub: stub })
        verify(p)
        stub.attentionSheet = true
        tryVerify(() => p.sheet.opened)
        stub.writes = []
        waitForRendering(p.sheet.contentItem)
        return p.sheet
    }

    function list(sheet) {
        return findChild(sheet.contentItem, "attentionList")
    }

    function rowAt(sheet, index) {
        const view = list(sheet)
        view.positionViewAtIndex(index, ListView.Beginning)
        return view.itemAtIndex(index)
    }

    function test_openAndCloseThroughTheFlag() {
        const sheet = openSheet()
        compare(sheet.width, 680)
        compare(sheet.height, 540)
        verify(sheet.modal)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !sheet.visible)
        compare(stub.writes, ["attentionSheet=false"])

        stub.attentionSheet = true
        tryVerify(() => sheet.opened)
        mouseClick(findChild(sheet.contentItem, "closeButton"))
        tryVerify(() => !sheet.visible)
        verify(!stub.attentionSheet)

        stub.attentionSheet = true
        tryVerify(() => sheet.opened)
        stub.attentionSheet = false  // the shell clears its flag
        tryVerify(() => !sheet.visible)
        compare(driver.calls(), [])
    }

    function test_opensWhenTheFlagIsAlreadySet() {
        stub.attentionSheet = true
        const p = createTemporaryObject(page, testCase, { stub: stub })
        tryVerify(() => p.sheet.opened)
    }

    function test_rows_data() {
        const checkpoint = "Копирование прервано. Можно повторить с сохранённой контрольной точки."
        const playback = "Файл скачан полностью, но как видео не открывается. Нажмите «Повторить»: если байты совпадут с Dropbox, файл сохранится как есть, с пометкой, и съёмка пойдёт дальше."
        return [
            { tag: "waiting for disk", row: { id: "a", state: "waiting_for_disk" },
              explanation: "Ожидаем архивный диск. Копирование продолжится само, как только он появится.",
              symbol: "exclamationmark.triangle.fill", tint: VandrelTheme.warning, error: "",
              buttons: ["attachDiskButton"] },
            { tag: "waiting for new disk", row: { id: "a", state: "waiting_for_new_disk", lastError: "Диск набора заполнен" },
              explanation: "Диск для этого проекта не подключён или на нём нет места. Подключите следующий диск набора.",
              symbol: "exclamationmark.triangle.fill", tint: VandrelTheme.warning, error: "Диск набора заполнен",
              buttons: ["attachDiskButton"] },
            { tag: "insufficient space", row: { id: "a", state: "insufficient_space" },
              explanation: "На текущем диске не хватает места для целого проекта. Нужен следующий диск.",
              symbol: "externaldrive.badge.exclamationmark", tint: VandrelTheme.danger, error: "",
              buttons: ["attachDiskButton"] },
            { tag: "failed, playback", row: { id: "a", state: "failed_needs_attention", lastError: "ffprobe: moov atom not found" },
              explanation: playback, symbol: "exclamationmark.triangle.fill", tint: VandrelTheme.danger,
              error: "ffprobe: moov atom not found", buttons: ["retryButton", "deferButton"] },
            { tag: "failed, empty error", row: { id: "a", state: "failed_needs_attention", lastError: "" },
              explanation: checkpoint, symbol: "exclamationmark.triangle.fill", tint: VandrelTheme.danger, error: "",
              buttons: ["retryButton", "deferButton"] },
            { tag: "failed, no error", row: { id: "a", state: "failed_needs_attention" },
              explanation: checkpoint, symbol: "exclamationmark.triangle.fill", tint: VandrelTheme.danger, error: "",
              buttons: ["retryButton", "deferButton"] },
        ]
    }

    function test_rows(data) {
        driver.setQueue([{ id: "before", state: "downloading" }, data.row, { id: "after", state: "paused" }])
        const sheet = openSheet()
        compare(list(sheet).count, 1)
        const row = rowAt(sheet, 0)
        compare(findChild(row, "projectName").text, "Проект a")
        compare(findChild(row, "explanation").text, data.explanation)
        const error = findChild(row, "lastError")
        compare(error.visible, data.error !== "")
        compare(error.text, data.error)
        verify(error.selectByMouse)
        compare(findChild(row, "rowSymbol").name, data.symbol)
        compare(findChild(row, "rowSymbol").color, data.tint)
        for (const name of ["attachDiskButton", "retryButton", "deferButton"])
            compare(findChild(row, name).visible, data.buttons.indexOf(name) >= 0, name)
        verify(!findChild(sheet.contentItem, "allClearBanner").visible)
    }

    function test_retryAndDeferKeepTheSheetOpen() {
        driver.setQueue([{ id: "one", state: "failed_needs_attention", track: "photo" },
                         { id: "two", state: "failed_needs_attention", track: "photo" }])
        const sheet = openSheet()
        mouseClick(findChild(rowAt(sheet, 1), "retryButton"))
        mouseClick(findChild(rowAt(sheet, 0), "deferButton"))
        compare(driver.calls(), ["retryFailedProject(two)", "deferProject(one)"])
        verify(sheet.opened)
        compare(stub.writes, [])
    }

    function test_attachDiskClosesTheSheetBeforeTheWizard() {
        driver.setQueue([{ id: "a", state: "insufficient_space" }])
        const sheet = openSheet()
        mouseClick(findChild(rowAt(sheet, 0), "attachDiskButton"))
        tryVerify(() => !sheet.visible)
        compare(stub.writes, ["attentionSheet=false", "driveWizard=true"])
        compare(driver.calls(), [])
    }

    function test_allClear() {
        driver.setQueue([{ id: "a", state: "verified" }, { id: "b", state: "downloading" }])
        const sheet = openSheet()
        const clear = findChild(sheet.contentItem, "allClearBanner")
        verify(clear.visible)
        compare(clear.title, "Активных проблем нет")
        compare(clear.Accessible.name, "Активных проблем нет")
        verify(!list(sheet).visible)
        verify(!findChild(sheet.contentItem, "videoBanner").visible)
        verify(!findChild(sheet.contentItem, "damagedBanner").visible)

        // A job that needs the user comes and goes.
        driver.setQueue([{ id: "a", state: "waiting_for_disk" }])
        verify(!clear.visible)
        verify(list(sheet).visible)
        driver.setQueue([{ id: "a", state: "verified" }])
        verify(clear.visible)
    }

    function test_videoBanner_data() {
        return [
            { tag: "playback probe failure", error: "ffprobe: moov atom not found", action: "Повторить",
              calls: ["retryFailedProject(v2)"] },
            { tag: "other failure", error: "Размер файла не совпал с Dropbox", action: "Проверить и исправить",
              calls: ["findExactReplacementInDropbox(video)"] },
        ]
    }

    function test_videoBanner(data) {
        driver.setQueue([{ id: "p1", state: "failed_needs_attention", track: "photo", lastError: "ffprobe: x" },
                         { id: "v2", state: "failed_needs_attention", lastError: data.error },
                         { id: "v3", state: "failed_needs_attention", lastError: "ffprobe: y" }])
        const sheet = openSheet()
        const banner = findChild(sheet.contentItem, "videoBanner")
        verify(banner.visible)
        compare(banner.title, "Копирование остановлено безопасно")
        verify(banner.detail !== "")
        compare(banner.actionTitle, data.action)
        banner.actionTriggered()
        compare(driver.calls(), data.calls)
        verify(sheet.opened)
    }

    function test_damagedInCloud() {
        driver.setUnplayable(7)
        const sheet = openSheet()
        const banner = findChild(sheet.contentItem, "damagedBanner")
        verify(banner.visible)
        compare(banner.title, "Повреждены уже в Dropbox · 7")
        compare(banner.detail, "Скачаны байт в байт с Dropbox и сохранены на диск как есть, но как видео не открываются: "
                + "C1.MP4 (Съёмка 1), C2.MP4 (Съёмка 2), C3.MP4 (Съёмка 3), C4.MP4 (Съёмка 4), C5.MP4 (Съёмка 5). "
                + "Если у оператора сохранилась карта, файл можно залить в Dropbox заново.")
        compare(banner.actionTitle, "")
        // Damaged files alone leave the list empty: the success banner still shows.
        verify(findChild(sheet.contentItem, "allClearBanner").visible)
    }

    function test_twoThousandRowsKeepTheirDelegates() {
        const rows = []
        for (let i = 0; i < 2000; ++i)
            rows.push({ id: "job-" + i, state: i % 2 ? "waiting_for_disk" : "failed_needs_attention",
                        track: "photo", lastError: "Ошибка " + i })
        driver.setQueue(rows)
        const sheet = openSheet()
        const view = list(sheet)
        compare(view.count, 2000)
        const first = view.itemAtIndex(0)
        verify(first)
        const created = view.contentItem.children.length
        // A refresh: one error changed, a row far below replaced.
        rows[0].lastError = "Новая ошибка"
        rows[1500] = { id: "job-new", state: "insufficient_space", track: "photo" }
        driver.setQueue(rows)
        compare(view.count, 2000)
        verify(view.itemAtIndex(0) === first)
        compare(findChild(first, "lastError").text, "Новая ошибка")
        compare(view.contentItem.children.length, created)
        // Scrolled to the end and back: the scroll bar shows and the rows follow.
        view.positionViewAtEnd()
        verify(view.ScrollBar.vertical.visible)
        compare(findChild(view.itemAtIndex(1999), "projectName").text, "Проект job-1999")
    }

    function test_longNamesWrap() {
        const name = "Свадьба Анны и Сергея в усадьбе Архангельское, подготовка, церемония и банкет ".repeat(4).slice(0, 300)
        compare(name.length, 300)
        driver.setQueue([{ id: "a", state: "failed_needs_attention", projectName: name,
                           lastError: "Не удалось записать файл: ".repeat(12) }])
        const sheet = openSheet()
        const row = rowAt(sheet, 0)
        const title = findChild(row, "projectName")
        compare(title.text, name)
        verify(title.lineCount > 1)
        verify(!title.truncated)
        verify(findChild(row, "lastError").lineCount > 1)
        // The buttons stay inside the row.
        const retry = findChild(row, "retryButton")
        verify(retry.mapToItem(row, retry.width, 0).x <= row.width)
    }

    function controlsIn(item, out) {
        if (item.focusPolicy !== undefined && item.focusPolicy !== Qt.NoFocus && item.visible)
            out.push(item)
        for (let i = 0; i < item.children.length; ++i)
            controlsIn(item.children[i], out)
        return out
    }

    function test_everyControlNamed() {
        driver.setQueue([{ id: "a", state: "failed_needs_attention", lastError: "ffprobe: x" },
                         { id: "b", state: "waiting_for_disk" }])
        driver.setUnplayable(2)
        const sheet = openSheet()
        const controls = controlsIn(sheet.contentItem, [])
        // Закрыть, the video banner's action, Повторить, Отложить, Подключить диск…
        compare(controls.map(c => c.Accessible.name).sort(),
                ["Закрыть", "Отложить", "Повторить", "Повторить", "Подключить диск…"].sort())
        for (const control of controls)
            verify(control.Accessible.name !== "", control.objectName)
        compare(findChild(sheet.contentItem, "sheetContent").Accessible.name, "Требует внимания")
    }
}
