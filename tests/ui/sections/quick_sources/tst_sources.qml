// The sources section over the scripted model, offscreen: its cards per fixture; each button
// recording its command with its arguments; typing terms keeping the field's text while it
// is focused; the stop logging the stopping activity before the cancel; the commit's
// confirmation by its accept, "Отмена", Escape and Return on a focused «Отмена»; long and
// marked-up texts shown as typed; every control named.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "Sources"
    width: 1100
    height: 3000

    Component {
        id: viewPage

        SourcesView {
            width: testCase.width
            height: testCase.height
            model: driver.model
            shell: null
        }
    }

    function init() {
        failOnWarning(/.*/)
        driver.fresh()
    }

    function makeView() {
        const view = createTemporaryObject(viewPage, testCase)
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

    function cardTitles(view) {
        const out = []
        function walk(item) {
            if (!item.visible)
                return
            if (item.titleShown !== undefined)
                out.push(item.titleShown ? item.title : "")
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(byName(view, "sourcesContent"))
        return out
    }

    function test_cardsPerFixture_data() {
        const tail = ["Источники", "Media profile", "Video и production audio", "Исключения папок", "Каталог и будущая очередь", ""]
        return [
            { tag: "fresh", setup: () => {},
              cards: ["Подключение Dropbox", "Dropbox"].concat(tail) },
            { tag: "connected", setup: () => driver.setConnected(true), cards: ["Dropbox"].concat(tail) },
            { tag: "photo RAW", setup: () => { driver.setConnected(true); driver.setProfile("photo_raw") },
              cards: ["Dropbox", "Источники", "Media profile", "Photo RAW и дополнительные photo formats", "Исключения папок",
                      "Каталог и будущая очередь", ""] },
            { tag: "photo and video", setup: () => { driver.setConnected(true); driver.setProfile("photo_video") },
              cards: ["Dropbox", "Источники", "Media profile", "Video и production audio", "Photo RAW и дополнительные photo formats",
                      "Исключения папок", "Каталог и будущая очередь", ""] },
            { tag: "stale, stopped video", setup: () => { driver.setConnected(true); driver.setStale(true)
                                                          driver.stopVideoJob("<b>size mismatch</b>") },
              cards: ["Передача остановлена безопасно", "Изменения форматов и будущая очередь", "Dropbox"].concat(tail) },
            { tag: "inventory", setup: () => { driver.setConnected(true); driver.setInventory(2) },
              cards: ["Изменения форматов и будущая очередь", "Dropbox"].concat(tail) },
        ]
    }

    function test_cardsPerFixture(data) {
        data.setup()
        const view = makeView()
        compare(cardTitles(view), data.cards)
        compare(byName(view, "screenBar").title, "Источники")
    }

    function test_formatChangeStates() {
        driver.readyToRefresh()
        driver.setStale(true)
        const view = makeView()
        verify(shown(view, "refreshNeeded"))
        verify(byName(view, "formatRefreshButton").enabled)
        driver.setInventory(1)
        driver.setStale(false)
        driver.setRunning(true)
        verify(shown(view, "refreshing"))
        compare(byName(view, "refreshingText").text, "Каталог обновляется")
        driver.setProgress({ phase: "HDD · <i>сверка</i>", total: 2 })
        compare(byName(view, "refreshingText").text, "HDD · <i>сверка</i>")
        compare(byName(view, "refreshingText").textFormat, Text.PlainText)
        driver.setRunning(false)
        verify(shown(view, "upToDate"))
        verify(shown(view, "previewButton"))
        verify(!byName(view, "previewButton").enabled, "no acceptance")
        driver.passAcceptance()
        verify(byName(view, "previewButton").enabled)
        driver.setPlan({ projects: 2, files: 5, bytes: 2000000 })
        verify(!shown(view, "previewButton"))
        compare(byName(byName(view, "foundText"), "labelText").text, "Найдено: 2 проектов, 5 файлов, 2 МБ")
    }

    // The spinners shown while a refresh runs draw over their whole frame: the style's own
    // padding (6 px a side) left a dot of a few pixels in these 16 and 18 px frames.
    function test_spinnersFillTheirFrames() {
        driver.readyToRefresh()
        driver.setInventory(1)
        driver.setRunning(true)
        driver.setProgress({ phase: "Dropbox · чтение", total: 2 })
        const view = makeView()
        verify(shown(view, "refreshing"))
        const spinners = []
        function walk(item) {
            if (!item.visible)
                return
            if (item.running === true && item.contentItem !== undefined)
                spinners.push(item)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(byName(view, "sourcesContent"))
        compare(spinners.length, 2, "the refreshing line's and the active step's")
        for (const spinner of spinners) {
            verify(spinner.width >= 16)
            compare(spinner.contentItem.width, spinner.width)
            compare(spinner.contentItem.height, spinner.height)
        }
    }

    function test_buttonsRecordTheirCommands_data() {
        // The three refresh buttons with a photo destination, and with the video one alone.
        const refreshes = []
        for (const track of ["photo", "video"]) {
            refreshes.push(
                { tag: "refresh, " + track, setup: () => driver.readyToRefresh(track), button: "refreshButton",
                  call: "startInventory()" },
                { tag: "format-change refresh, " + track, setup: () => { driver.readyToRefresh(track); driver.setStale(true) },
                  button: "formatRefreshButton", call: "startInventory()" },
                { tag: "refresh again, " + track, setup: () => { driver.readyToRefresh(track); driver.stopVideoJob("x") },
                  button: "refreshAgainButton", call: "startInventory()" })
        }
        return refreshes.concat([
            { tag: "replacement", setup: () => driver.stopVideoJob("x"), button: "findReplacementButton",
              call: "findExactReplacementInDropbox(video)" },
            { tag: "preview", setup: () => { driver.setConnected(true); driver.setInventory(1); driver.passAcceptance() },
              button: "previewButton", call: "prepareQueuePreview()" },
            { tag: "connect", setup: () => {}, button: "connectDropboxButton", call: "connectDropbox()" },
            { tag: "retry", setup: () => driver.setInventoryError("Сеть недоступна"), button: "retryButton",
              call: "startInventory()" },
            { tag: "video box", setup: () => {}, button: "format_MOV", call: "setVideoExtensions(MOV, false)" },
            { tag: "photo box", setup: () => driver.setProfile("photo_raw"), button: "format_HEIC",
              call: "setPhotoExtensions(HEIC, true)" },
            { tag: "profile", setup: () => {}, button: "profile_photo_video", call: "saveSourceConfiguration(photo_video)" },
            { tag: "App Console", setup: () => {}, button: "appConsoleLink",
              call: "openWebPage(https://www.dropbox.com/developers/apps)" },
        ])
    }

    function test_buttonsRecordTheirCommands(data) {
        data.setup()
        const view = makeView()
        driver.clearCalls()
        const button = byName(view, data.button)
        verify(button.enabled, data.button)
        byName(view, "sourcesScroll").contentItem.contentY = Math.max(0, button.mapToItem(byName(view, "sourcesContent"), 0, 0).y - 100)
        waitForRendering(view)
        mouseClick(button)
        compare(driver.calls()[0], data.call)
    }

    function test_refreshBlockedDisablesAllThree() {
        driver.setStale(true)
        driver.stopVideoJob("x")
        const view = makeView()
        for (const name of ["refreshButton", "formatRefreshButton", "refreshAgainButton"])
            verify(!byName(view, name).enabled, name + ": not connected")
        verify(byName(view, "findReplacementButton").enabled)
        verify(byName(view, "connectDropboxButton").enabled, "an empty key does not disable it")
    }

    function test_selectAllAndClear() {
        driver.setProfile("photo_video")
        const view = makeView()
        const photo = byName(view, "photoFormatsCard")
        mouseClick(byName(photo, "selectAllButton"))
        compare(driver.photoExtensions().length, 15)
        verify(byName(view, "format_TIFF").checked)
        mouseClick(byName(byName(view, "videoFormatsCard"), "clearAllButton"))
        compare(driver.videoExtensions(), [])
        verify(!byName(view, "format_MOV").checked)
        compare(driver.profile(), "photo_video")
    }

    function test_lowerCaseNameShowsOffAndATickStoresItOnce() {
        driver.setVideoExtensions(["mov"])
        const view = makeView()
        const box = byName(view, "format_MOV")
        verify(!box.checked)
        mouseClick(box)
        compare(driver.videoExtensions(), ["MOV"])
        verify(box.checked)
        view.forceActiveFocus()
        box.forceActiveFocus(Qt.TabFocusReason)
        verify(byName(box, "focusRing").visible, "the checked box shows its focus")
    }

    function test_typingTermsKeepsTheFieldsText() {
        const view = makeView()
        const field = byName(view, "termsField")
        compare(field.text, "deliverables, final, highlight, cinematic film, export")
        mouseClick(field)
        field.selectAll()
        keyClick(Qt.Key_Delete)
        compare(driver.terms(), [])
        for (const ch of "raw ,, cinematic film,")
            keySequence(ch === " " ? "Space" : ch)
        compare(field.text, "raw ,, cinematic film,", "the typed text stays while focused")
        compare(driver.terms(), ["raw", "cinematic film"])
        byName(view, "refreshButton").forceActiveFocus()
        compare(field.text, "raw, cinematic film", "unfocused: the stored terms")
    }

    function test_signInForm() {
        const view = makeView()
        compare(byName(view, "redirectLine").text, "Redirect URI: http://127.0.0.1:53682/oauth/callback")
        compare(byName(view, "callbackLine").text, "Callback должен быть: http://127.0.0.1:53682/oauth/callback")
        const key = byName(view, "appKeyField")
        mouseClick(key)
        keySequence("a")
        keySequence("b")
        compare(driver.appKey(), "ab")
        const picker = byName(view, "redirectPicker")
        picker.activated(0)
        compare(byName(view, "redirectLine").text, "Redirect URI: vandrel://oauth/callback")
        compare(byName(view, "callbackLine").text, "Callback должен быть: http://127.0.0.1:53682/oauth/callback")
        driver.setConnected(true)
        tryVerify(() => !findChild(view, "appKeyField"), 5000, "connected: no form")
        tryVerify(() => !findChild(view, "redirectPicker"), 5000)
        verify(shown(view, "connectedMark"))
    }

    function test_stopLogsTheActivityBeforeTheCancel() {
        driver.readyToRefresh()
        driver.setRunning(true)
        driver.setProgress({ phase: "Dropbox · чтение", source: "/Shoots", completed: 1, total: 4, files: 12 })
        driver.seedInventoryTask()
        const view = makeView()
        compare(byName(view, "inventoryBar").value, 0.25)
        compare(byName(view, "refreshButton").text, "Обновляем каталог…")
        verify(!byName(view, "refreshButton").enabled)
        driver.clearCalls()
        mouseClick(byName(view, "stopButton"))
        compare(driver.calls().length, 1)
        verify(driver.calls()[0].startsWith("setActivity(Останавливаем Inventory…"), driver.calls()[0])
        verify(driver.calls()[0].endsWith(" cancelled:"), "the texts come before the cancel")
        verify(driver.inventoryCancelled())
    }

    function test_stopWithoutATask() {
        driver.setRunning(true)
        driver.setProgress({ phase: "Dropbox", total: 0 })
        const view = makeView()
        compare(byName(view, "inventoryBar").value, 0)
        driver.clearCalls()
        mouseClick(byName(view, "stopButton"))
        compare(driver.calls().length, 1, "the activity alone")
    }

    function test_commitConfirmation_data() {
        return [
            { tag: "confirm", click: "acceptButton", commits: true },
            { tag: "Отмена", click: "cancelButton", commits: false },
            { tag: "Escape", keys: [Qt.Key_Escape], commits: false },
            { tag: "Return on a focused Отмена", keys: [Qt.Key_Tab, Qt.Key_Return], commits: false },
            { tag: "Return with nothing focused", keys: [Qt.Key_Return], commits: true },
        ]
    }

    function test_commitConfirmation(data) {
        driver.setInventory(1)
        driver.setPlan({ projects: 3, files: 40, bytes: 1500, excludedProjects: 1, excludedFiles: 2 })
        const view = makeView()
        compare(byName(byName(view, "eligibleLine"), "value").text, "3 проектов • 40 файлов • 2 КБ")
        compare(byName(byName(view, "excludedLine"), "value").text, "1 проектов • 2 файлов")
        const dialog = byName(view, "commitConfirmation")
        driver.clearCalls()
        mouseClick(byName(view, "commitButton"))
        tryVerify(() => dialog.opened, 5000)
        verify(driver.commitConfirmationShown())
        compare(byName(dialog.contentItem, "dialogTitle").text, "Добавить 3 проектов в будущую очередь?")
        compare(byName(dialog.contentItem, "cancelButton").text, "Отмена")
        compare(byName(dialog.contentItem, "acceptButton").text, "Подтверждаю будущую очередь")
        if (data.click)
            mouseClick(byName(dialog.contentItem, data.click))
        for (const key of data.keys ?? [])
            keyClick(key)
        tryVerify(() => !dialog.visible, 5000)
        verify(!driver.commitConfirmationShown(), "every way out writes the flag false")
        compare(driver.calls().indexOf("commitQueue") >= 0, data.commits, driver.calls().join(" | "))
    }

    function test_commitDisabled_data() {
        return [
            { tag: "no projects", plan: { projects: 0, files: 4 } },
            { tag: "no files", plan: { projects: 2, files: 0 } },
            { tag: "committing", plan: { projects: 2, files: 4 }, committing: true },
        ]
    }

    function test_commitDisabled(data) {
        driver.setPlan(data.plan)
        driver.setCommitting(data.committing === true)
        const view = makeView()
        verify(shown(view, "previewBlock"), "a plan without progress: the preview alone")
        verify(!shown(view, "progressBlock"))
        verify(!byName(view, "commitButton").enabled)
        if (data.committing)
            compare(byName(view, "commitButton").text, "Сохраняем будущую очередь…")
    }

    function test_stepsAndOutcome() {
        driver.setInventory(1)
        driver.setProgress({ phase: "Готово", total: 1, completed: 1 })
        const view = makeView()
        const rows = byName(view, "steps")
        const marks = []
        for (let i = 0; i < rows.children.length; ++i)
            if (rows.children[i].mark !== undefined)
                marks.push(rows.children[i].mark + ":" + rows.children[i].opacity)
        compare(marks, ["done:1", "done:1", "pending:0.55"])
        verify(shown(view, "outcome"))
        compare(byName(byName(view, "outcome"), "labelText").text,
                "Dropbox и HDD сверены. Предварительный просмотр требует внимания.")
    }

    function test_longAndMarkedUpTexts() {
        const longText = "<b>ошибка</b> " + "Очень длинное сообщение ".repeat(210)
        driver.stopVideoJob(longText)
        driver.setInventoryError(longText)
        const view = makeView()
        const message = byName(byName(view, "stoppedMessage"), "labelText")
        compare(message.textFormat, Text.PlainText)
        verify(message.text.indexOf("<b>") >= 0, "markup shows as typed")
        verify(message.lineCount > 1, "wraps")
        verify(message.width <= view.width)
        const error = byName(view, "inventoryError")
        compare(byName(error, "message").text, longText)
        verify(error.width <= view.width)
    }

    function test_everyControlIsNamed() {
        driver.stopVideoJob("x")
        driver.setStale(true)
        driver.setProfile("photo_video")
        driver.setProgress({ phase: "Dropbox", total: 1 })
        driver.setRunning(true)
        driver.setPlan({ projects: 1, files: 1 })
        driver.setInventoryError("x")
        const view = makeView()
        let controls = 0
        function walk(item) {
            if (!item.visible)
                return
            if (typeof item.clicked === "function" || typeof item.textEdited === "function"
                    || typeof item.activated === "function") {
                ++controls
                verify(item.Accessible.name !== "", "a control without a name: " + item + " " + item.objectName)
                return  // its own parts (a picker's field) are not controls of their own
            }
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(view)
        verify(controls >= 40, controls)
    }
}
