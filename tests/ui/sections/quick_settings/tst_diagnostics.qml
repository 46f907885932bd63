// The settings screen's advanced diagnostics group and the two-disk acceptance sheet over the
// scripted model, offscreen: opening raises the flag, then asks for the suggestion; the
// single-file test's enabling, its confirmation (recorded once, nothing on «Отмена», Escape
// or Return at a focused «Отмена»), result and disk check per phase; the sheet while a
// command runs, the confirmation section only in readyForConfirmation, the write
// confirmation, "Вернуться к выбору" in order, the stepper, the ways out, every control named.
import QtQuick
import QtQuick.Controls
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "AdvancedDiagnostics"
    width: 1100
    height: 3000

    Component {
        id: viewPage

        SettingsView {
            width: testCase.width
            height: testCase.height
            model: driver.model
            shell: null
            diagnosticsExpanded: true
        }
    }

    function init() {
        failOnWarning(/.*/)
        driver.fresh(false)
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

    function openSheet(view) {
        driver.setWizardFlag(true)
        const sheet = byName(view, "dualAcceptanceSheet")
        tryVerify(() => sheet.opened, 5000)
        const wizard = findChild(sheet.contentItem, "wizardForm")
        verify(wizard)
        return sheet.contentItem
    }

    function scrollTo(root, item) {
        const scroll = byName(root, "wizardScroll")
        const y = item.mapToItem(scroll.contentItem, 0, 0).y
        scroll.contentItem.contentY = Math.max(0, y - 40)
        waitForRendering(root)
    }

    function test_openingRaisesTheFlagThenAsksForTheSuggestion() {
        const view = makeView()
        driver.recordFlags()
        verify(!byName(view, "dualAcceptanceSheet").visible)
        mouseClick(byName(view, "openDualAcceptanceButton"))
        compare(driver.calls(), ["showDualVolumeAcceptanceWizard=true", "suggestAcceptanceFixtures"])
        const sheet = byName(view, "dualAcceptanceSheet")
        tryVerify(() => sheet.opened, 5000)
        verify(sheet.width >= 820 && sheet.height >= 650)
        compare(byName(sheet.contentItem, "wizardTitle").text, "Acceptance Photo + Video")
        compare(byName(sheet.contentItem, "headline").text, "1. Выберите два тестовых диска")
        verify(byName(sheet.contentItem, "profileNote").text.indexOf("Профиль: ") === 0)
        compare(byName(sheet.contentItem, "maxMiBStepper").value, 64)
        verify(!byName(sheet.contentItem, "checkFixturesButton").enabled)
        compare(byName(sheet.contentItem, "fixtureHint").text,
                "Для проверки нужны оба точных path: Photo и Video. Нажмите автоподбор выше или заполните отсутствующее поле.")
    }

    // The launch modes raise the flag before the section is chosen: the screen, once made,
    // presents the sheet at once, and asks for nothing.
    function test_aFlagRaisedBeforeTheScreenPresentsTheSheet() {
        driver.setWizardFlag(true)
        driver.setDualError("В изолированном режиме укажите два точных Dropbox path вручную.")
        const view = makeView()
        const sheet = byName(view, "dualAcceptanceSheet")
        tryVerify(() => sheet.opened, 5000)
        verify(shown(sheet.contentItem, "wizardError"))
        compare(driver.calls(), [])
    }

    function test_testButtonEnabling_data() {
        return [
            { tag: "ready", connected: true, rows: 1, path: "/Shoots/clip.mov", running: false, enabled: true },
            { tag: "web-view link", connected: true, rows: 1, path: "https://www.dropbox.com/home/a.mov", running: false, enabled: true },
            { tag: "share link", connected: true, rows: 1, path: "https://www.dropbox.com/s/abc/a.mov", running: false, enabled: false },
            { tag: "not connected", connected: false, rows: 1, path: "/a.mov", running: false, enabled: false },
            { tag: "no inventory", connected: true, rows: 0, path: "/a.mov", running: false, enabled: false },
            { tag: "running", connected: true, rows: 1, path: "/a.mov", running: true, enabled: false },
        ]
    }

    function test_testButtonEnabling(data) {
        driver.setSingleFixture(data.connected, data.rows, data.path, data.running)
        const view = makeView()
        const button = byName(view, "acceptanceTestButton")
        compare(button.enabled, data.enabled)
        compare(button.text, data.running ? "Проверяем…" : "Запустить bounded Range/resume/hash test")
        compare(byName(view, "acceptancePathField").text, data.path)
    }

    function test_pathFieldWritesEveryKeystroke() {
        const view = makeView()
        const field = byName(view, "acceptancePathField")
        field.forceActiveFocus()
        for (const c of "/a<b>")
            keyClick(c)
        compare(driver.acceptanceRemotePath(), "/a<b>")
    }

    function test_testConfirmation_data() {
        return [
            { tag: "confirm", click: "acceptButton", runs: true },
            { tag: "Отмена", click: "cancelButton", runs: false },
            { tag: "Escape", keys: [Qt.Key_Escape], runs: false },
            { tag: "Return at a focused Отмена", keys: [Qt.Key_Tab, Qt.Key_Return], runs: false },
        ]
    }

    function test_testConfirmation(data) {
        driver.setSingleFixture(true, 1, "/Shoots/clip.mov", false)
        const view = makeView()
        driver.recordFlags()
        mouseClick(byName(view, "acceptanceTestButton"))
        const dialog = byName(view, "acceptanceConfirmation")
        tryVerify(() => dialog.opened, 5000)
        compare(byName(dialog.contentItem, "dialogTitle").text, "Проверить один небольшой видеофайл?")
        compare(byName(dialog.contentItem, "dialogMessage").text, "Dropbox только читается. Live Queue не изменяется.")
        compare(byName(dialog.contentItem, "acceptButton").text, "Начать безопасную проверку")
        if (data.click)
            mouseClick(byName(dialog.contentItem, data.click))
        for (const key of data.keys ?? [])
            keyClick(key)
        tryVerify(() => !dialog.visible, 5000)
        compare(driver.calls(), data.runs
                ? ["showAcceptanceConfirmation=true", "showAcceptanceConfirmation=false", "runDownloadReadinessCheck"]
                : ["showAcceptanceConfirmation=true", "showAcceptanceConfirmation=false"])
    }

    function test_resultAndDiskCheck_data() {
        return [
            { tag: "no report", result: "", phase: "not_started", label: "", disk: false, button: false },
            { tag: "failed report", result: "failed", phase: "not_started", label: "Проверка не завершена", disk: false, button: false },
            { tag: "passed, not started", result: "passed", phase: "not_started", label: "Range/resume/size/content_hash: пройдено", disk: true, button: true },
            { tag: "ready to detach", result: "passed", phase: "ready_to_detach", label: "Range/resume/size/content_hash: пройдено", disk: true, button: false },
            { tag: "waiting for disk", result: "passed", phase: "waiting_for_disk", label: "Range/resume/size/content_hash: пройдено", disk: true, button: true },
            { tag: "passed check", result: "passed", phase: "passed", label: "Range/resume/size/content_hash: пройдено", disk: true, button: false },
            { tag: "failed check", result: "passed", phase: "failed", label: "Range/resume/size/content_hash: пройдено", disk: true, button: true },
        ]
    }

    function test_resultAndDiskCheck(data) {
        driver.setAcceptanceResult(data.result)
        driver.setPhysical(data.phase, "Состояние <b>диска</b>")
        driver.giveEngine()
        const view = makeView()
        compare(shown(view, "acceptanceResult"), data.result !== "")
        compare(shown(view, "exportAcceptanceButton"), data.result !== "")
        if (data.result !== "")
            compare(byName(byName(view, "acceptanceResult"), "labelText").text, data.label)
        compare(shown(view, "diskCheckLine"), data.disk)
        compare(shown(view, "diskCheckButton"), data.button)
        if (data.disk) {
            const line = byName(byName(view, "diskCheckLine"), "labelText")
            compare(line.text, "Состояние <b>диска</b>")
            compare(line.textFormat, Text.PlainText)
            compare(Qt.colorEqual(line.color, data.phase === "passed" ? VandrelTheme.success : VandrelTheme.warning), true)
        }
        if (data.result !== "") {
            mouseClick(byName(view, "exportAcceptanceButton"))
            compare(driver.calls(), ["exportAcceptanceReport"])
            driver.clearCalls()
        }
        if (data.button) {
            mouseClick(byName(view, "diskCheckButton"))
            compare(driver.calls(), ["preparePhysicalDetachCheck"])
        }
    }

    function test_diskCheckNeedsAnEngine() {
        driver.setAcceptanceResult("passed")
        const view = makeView()
        mouseClick(byName(view, "diskCheckButton"))
        compare(driver.calls(), [])
    }

    function test_whileRunning() {
        driver.setDualRunning(true)
        const view = makeView()
        const sheet = openSheet(view)
        const suggest = byName(sheet, "suggestFixturesButton")
        compare(suggest.text, "Ищем два маленьких файла…")
        verify(!suggest.enabled)
        compare(byName(sheet, "checkFixturesButton").text, "Проверяем metadata…")
        verify(!byName(sheet, "checkFixturesButton").enabled)
        verify(!byName(sheet, "resetWizardButton").enabled)
        verify(shown(sheet, "progressSection"))
        for (const name of ["closeWizardButton", "photoPathField", "videoPathField", "maxMiBStepper"])
            verify(byName(sheet, name).enabled, name)
        const boxes = ["photoDestinationBox", "videoDestinationBox"]
        for (const box of boxes)
            verify(byName(byName(sheet, box), "chooseDestinationButton").enabled, box)
        mouseClick(byName(byName(sheet, "videoDestinationBox"), "chooseDestinationButton"))
        compare(driver.calls(), ["chooseDualAcceptanceDestination(video)"])
        driver.setDualRunning(false)
        compare(suggest.text, "Подставить 2 небольших файла из последнего Inventory")
        verify(!shown(sheet, "progressSection"))
        verify(byName(sheet, "resetWizardButton").enabled)
    }

    function test_sectionsByState_data() {
        return [
            { tag: "select destinations", phase: "select_destinations", confirmation: false },
            { tag: "select fixtures", phase: "select_fixtures", confirmation: false },
            { tag: "ready for confirmation", phase: "ready_for_confirmation", confirmation: true },
            { tag: "running", phase: "running", confirmation: false },
            { tag: "passed", phase: "passed", confirmation: false },
            { tag: "failed", phase: "failed", confirmation: false },
        ]
    }

    function test_sectionsByState(data) {
        driver.setDualPhase(data.phase)
        const view = makeView()
        const sheet = openSheet(view)
        compare(shown(sheet, "confirmationSection"), data.confirmation)
        verify(!shown(sheet, "resultSection"))
        verify(!shown(sheet, "wizardError"))
        verify(!shown(sheet, "photoMetadataRow"))
        compare(Qt.colorEqual(byName(byName(sheet, "headline"), "labelText").color,
                              data.phase === "passed" ? VandrelTheme.success : VandrelTheme.textPrimary), true)
    }

    function test_destinationsMetadataAndResult() {
        driver.chooseDual("photo", "VOL-A", true)
        driver.chooseDual("video", "VOL-A", false)
        driver.setDualPaths("/Acceptance/small.CR3", "  ")
        driver.setDualEstimates(9437184, 10485760)
        driver.setDualMetadata()
        driver.setDualResult("failed")
        driver.setDualError("Папка <i>занята</i>")
        driver.setProtectedMessage("Диск ARCHIVE защищён")
        const view = makeView()
        const sheet = openSheet(view)
        const photo = byName(sheet, "photoDestinationBox")
        compare(byName(photo, "destinationPath").text, "/media/test/VOL-A/Acceptance photo")
        compare(byName(photo, "destinationDetails").text, "ext4 • 2 ГБ свободно")
        compare(byName(byName(photo, "destinationState"), "labelText").text,
                "Read-only preflight готов; тестовый файл ещё не создавался.")
        compare(byName(byName(byName(sheet, "videoDestinationBox"), "destinationState"), "labelText").text,
                "Папка недоступна для записи.")
        verify(shown(sheet, "sameVolumeWarning"))
        verify(shown(sheet, "protectedVolumeWarning"))
        compare(byName(sheet, "photoEstimate").text, "Оценка по последнему read-only inventory: 9,4 МБ")
        compare(byName(sheet, "fixtureHint").text,
                "Для проверки нужны оба точных path: Photo и Video. Нажмите автоподбор выше или заполните отсутствующее поле.")
        driver.setDualPaths("/Acceptance/small.CR3", "/Acceptance/small.MOV")
        compare(byName(sheet, "fixtureHint").text, "Сначала выберите обе destination-папки и дождитесь зелёного preflight.")
        verify(!byName(sheet, "checkFixturesButton").enabled)
        compare(byName(sheet, "photoMetadataRow").Accessible.name, "Фото: small.CR3 • 9,4 МБ")
        compare(byName(sheet, "videoMetadataRow").Accessible.name, "Видео: small.MOV • 10,5 МБ")
        verify(byName(sheet, "photoMetadataRow").visible && byName(sheet, "videoMetadataRow").visible)
        compare(byName(byName(sheet, "resultLine"), "labelText").text, "Проверка не завершена")
        compare(byName(sheet, "resultSizes").text, "Photo: 9,4 МБ • Video: 10,5 МБ")
        compare(byName(sheet, "wizardError").message, "Папка <i>занята</i>")
        scrollTo(sheet, byName(sheet, "exportDualReportButton"))
        mouseClick(byName(sheet, "exportDualReportButton"))
        compare(driver.calls(), ["exportDualVolumeAcceptanceReport"])
    }

    function test_checkWhenReady() {
        driver.chooseDual("photo", "VOL-A", true)
        driver.chooseDual("video", "vol-a", true)
        driver.setDualPaths("/Acceptance/small.CR3", "/Acceptance/small.MOV")
        const view = makeView()
        const sheet = openSheet(view)
        verify(!shown(sheet, "sameVolumeWarning"), "letter case differs")
        verify(!shown(sheet, "fixtureHint"))
        const check = byName(sheet, "checkFixturesButton")
        verify(check.enabled)
        scrollTo(sheet, check)
        mouseClick(check)
        compare(driver.calls(), ["fetchDualAcceptanceFixtureMetadata"])
    }

    function test_writeConfirmation_data() {
        return [
            { tag: "confirm", click: "acceptButton", runs: true },
            { tag: "Отмена", click: "cancelButton", runs: false },
            { tag: "Escape", keys: [Qt.Key_Escape], runs: false },
            { tag: "Return at a focused Отмена", keys: [Qt.Key_Tab, Qt.Key_Return], runs: false },
            { tag: "bare Return", keys: [Qt.Key_Return, Qt.Key_Escape], runs: false },
        ]
    }

    function test_writeConfirmation(data) {
        driver.setDualPhase("ready_for_confirmation")
        const view = makeView()
        const sheet = openSheet(view)
        driver.recordFlags()
        const button = byName(sheet, "confirmWriteButton")
        scrollTo(sheet, button)
        mouseClick(button)
        const dialog = byName(sheet, "dualAcceptanceSheetContent").item.writeConfirmation
        tryVerify(() => dialog.opened, 5000)
        verify(dialog.destructive)
        compare(byName(dialog.contentItem, "dialogTitle").text, "Разрешить запись ровно двух acceptance fixtures?")
        compare(byName(dialog.contentItem, "acceptButton").text, "Начать два bounded fixtures")
        if (data.click)
            mouseClick(byName(dialog.contentItem, data.click))
        for (const key of data.keys ?? [])
            keyClick(key)
        tryVerify(() => !dialog.visible, 5000)
        compare(driver.calls(), data.runs
                ? ["showDualAcceptanceWriteConfirmation=true", "showDualAcceptanceWriteConfirmation=false", "runDualVolumeAcceptance"]
                : ["showDualAcceptanceWriteConfirmation=true", "showDualAcceptanceWriteConfirmation=false"])
        verify(byName(view, "dualAcceptanceSheet").opened, "the sheet stays")
    }

    function test_backToSelectionInOrder() {
        driver.setDualPhase("failed")
        driver.setDualError("В изолированном режиме укажите два точных Dropbox path вручную.")
        const view = makeView()
        const sheet = openSheet(view)
        driver.recordFlags()
        const callout = byName(sheet, "wizardError")
        scrollTo(sheet, callout)
        mouseClick(byName(callout, "retryButton"))
        compare(driver.calls(), ["dualAcceptancePhase=select_destinations", "dualAcceptanceError=none"])
        verify(!callout.visible)
        compare(byName(byName(sheet, "headline"), "labelText").text, "1. Выберите два тестовых диска")
        const field = byName(sheet, "photoPathField")
        field.forceActiveFocus()
        keyClick("x")
        compare(driver.dualPhotoPath(), "x")
    }

    function test_stepper() {
        const view = makeView()
        const sheet = openSheet(view)
        const stepper = byName(sheet, "maxMiBStepper")
        compare(stepper.editable, false)
        stepper.increase()
        stepper.valueModified()
        compare(driver.dualMaxMiB(), 72)
        compare(byName(sheet, "maxMiBLabel").text, "Максимум на файл: 72 MiB")
        for (let i = 0; i < 80; ++i) {
            stepper.increase()
            stepper.valueModified()
        }
        compare(driver.dualMaxMiB(), 512)
        for (let i = 0; i < 80; ++i) {
            stepper.decrease()
            stepper.valueModified()
        }
        compare(driver.dualMaxMiB(), 8)
    }

    function test_waysOutOnlyClearTheFlag_data() {
        return [
            { tag: "Закрыть", close: sheet => mouseClick(byName(sheet, "closeWizardButton")) },
            { tag: "Escape", close: () => keyClick(Qt.Key_Escape) },
        ]
    }

    function test_waysOutOnlyClearTheFlag(data) {
        driver.setDualRunning(true)
        const view = makeView()
        const sheet = openSheet(view)
        driver.recordFlags()
        data.close(sheet)
        const popup = byName(view, "dualAcceptanceSheet")
        tryVerify(() => !popup.visible, 5000)
        compare(driver.calls(), ["showDualVolumeAcceptanceWizard=false"])
        verify(!driver.wizardFlag())
        tryVerify(() => findChild(popup, "wizardForm") === null, 5000)
        // Opened again during the run: the run, then the result.
        openSheet(view)
        verify(shown(popup.contentItem, "progressSection"))
        driver.setDualRunning(false)
        driver.setDualResult("passed")
        driver.setDualPhase("passed")
        compare(byName(byName(popup.contentItem, "resultLine"), "labelText").text, "Оба fixtures загружены и проверены")
    }

    function test_everyControlIsNamed() {
        driver.setSingleFixture(true, 1, "/a.mov", false)
        driver.setAcceptanceResult("passed")
        driver.chooseDual("photo", "VOL-A", true)
        driver.setDualPhase("ready_for_confirmation")
        driver.setDualResult("passed")
        driver.setDualError("x")
        driver.setDualMetadata()
        const view = makeView()
        const sheet = openSheet(view)
        let controls = 0
        function walk(item) {
            if (!item.visible)
                return
            if (typeof item.clicked === "function" || typeof item.textEdited === "function"
                    || typeof item.valueModified === "function") {
                ++controls
                verify(item.Accessible.name !== "", "a control without a name: " + item + " " + item.objectName)
                return
            }
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(sheet)
        verify(controls >= 12, controls)
        controls = 0
        walk(byName(view, "diagnosticsContent"))
        verify(controls >= 5, controls)
    }
}
