// The drive wizard over a scripted model: the preset and the cards, "Назад", the setup page's
// continue, the retarget banner, the check's start order and "Готово", "Повторить", the
// candidate rows and the comparison's buttons, the acceptance, Escape, and an accessible name
// on every control. Commands are logged by the model, never run.
import QtQuick
import QtTest
import Vandrel.Screens
import Vandrel.Shell

GuardedTestCase {
    id: testCase

    name: "DriveWizard"

    // The length of the calls log when the last sheet opened.
    property int callsBefore: 0

    Component {
        id: shellComponent

        ShellState {
            onDriveWizardChanged: driver.note("driveWizard=" + driveWizard)
        }
    }

    Component {
        id: wizardComponent

        DriveWizardView {}
    }

    // A fresh model with a video disk "NEW" at a long path, mounted, and two disks it may
    // replace ("DISK-0" with 4 queued jobs, then "DISK-1").
    function seed() {
        driver.reset()
        wizardDriver.setProfile("video", "", "NEW", "/media/NEW/RAW video/2026")
        wizardDriver.setMounted(["NEW", "DISK-1"])
        wizardDriver.setVolumes(2, "Архив ")
        wizardDriver.setBinding("DISK-0", "Архив 10", 4)
    }

    function open() {
        const shell = createTemporaryObject(shellComponent, testCase)
        shell.driveWizard = true
        const view = createTemporaryObject(wizardComponent, testCase, { model: driver.model, shell: shell })
        verify(view)
        waitForRendering(view)
        wizardDriver.recordFlags()
        callsBefore = driver.calls().length
        return view
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    // The visible button titled `text` inside `item`.
    function buttonIn(item, text) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.visible && typeof c.clicked === "function" && c.text === text)
                return c
            const found = buttonIn(c, text)
            if (found)
                return found
        }
        return null
    }

    function calls() {
        return driver.calls().slice(callsBefore).filter(c => !c.startsWith("setActivity"))
    }

    function openOn(intentIndex) {
        const view = open()
        mouseClick(child(view, "intentCard" + intentIndex))
        compare(view.wizardState.step, "setup")
        waitForRendering(view)
        return view
    }

    function continueTo(view, step) {
        mouseClick(child(view, "continueButton"))
        compare(view.wizardState.step, step)
        waitForRendering(view)
    }

    function test_presetOpensSetupAndIsCleared() {
        seed()
        wizardDriver.setProfile("photo", "", "PH", "/media/PH/Фото")
        wizardDriver.setSelectedTrack("photo")
        wizardDriver.setPreset("Замена сломанного диска")
        const view = open()
        compare(view.wizardState.step, "setup")
        compare(child(view, "setupTitle").text, "Замена сломанного диска")
        compare(child(view, "nameField").text, "Фотоархив")
        compare(child(view, "continueButton").text, "К сверке клона")
        verify(!wizardDriver.presetSet())
        compare(open().wizardState.step, "intent")
    }

    function test_cardAndBack_data() {
        return [
            { tag: "existing", index: 0, title: "Наш диск с архивом", next: "К проверке" },
            { tag: "newEmpty", index: 1, title: "Новый пустой диск", next: "К проверке" },
            { tag: "replacement", index: 2, title: "Замена сломанного диска", next: "К сверке клона" },
        ]
    }

    function test_cardAndBack(data) {
        seed()
        const view = openOn(data.index)
        compare(child(view, "setupTitle").text, data.title)
        compare(child(view, "continueButton").text, data.next)
        mouseClick(child(view, "backButton"))
        compare(view.wizardState.step, "intent")
        compare(view.wizardState.intent, data.title)
        const card = child(view, "intentCard" + ((data.index + 1) % 3))
        card.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(view.wizardState.step, "setup")
        compare(view.wizardState.intent, card.Accessible.name)
    }

    function test_enterChoosesACard() {
        seed()
        const view = open()
        child(view, "intentCard2").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(view.wizardState.intent, "Замена сломанного диска")
    }

    function test_continue_data() {
        return [
            { tag: "empty name", name: "", intent: 0, step: "check",
              calls: ["selectedArchiveTrack=photo"] },
            { tag: "spaces", name: "   ", intent: 1, step: "check",
              calls: ["saveDiskDisplayName(photo,    )", "selectedArchiveTrack=photo"] },
            { tag: "name to replacement", name: "Архив 12", intent: 2, step: "replacement",
              calls: ["saveDiskDisplayName(photo, Архив 12)", "selectedArchiveTrack=photo"] },
        ]
    }

    function test_continue(data) {
        seed()
        wizardDriver.setProfile("photo", "", "PH", "/media/PH/Фото")
        const view = openOn(data.intent)
        mouseClick(child(view, "segment_photo"))
        compare(view.wizardState.track, "photo")
        const field = child(view, "nameField")
        field.text = data.name
        field.textEdited()
        compare(view.wizardState.name, data.name)
        continueTo(view, data.step)
        compare(calls(), data.calls)
        compare(wizardDriver.selectedTrack(), "photo")
    }

    function test_continueNeedsAFolder() {
        seed()
        wizardDriver.setProfile("video", "", "", "")
        const view = openOn(0)
        compare(child(view, "diskButton").text, "Выбрать диск…")
        verify(child(view, "diskHint").visible)
        verify(!child(view, "continueButton").enabled)
        mouseClick(child(view, "diskButton"))
        compare(calls(), ["chooseArchiveDestination(video)"])
        wizardDriver.setProfile("video", "", "NEW", "/media/NEW/x")
        verify(child(view, "continueButton").enabled)
        compare(child(view, "diskButton").text, "Выбрать другой диск…")
        compare(child(view, "diskStatus").text, "ext4 · подключён")
        wizardDriver.setMounted([])
        compare(child(view, "diskStatus").text, "ext4 · не подключён")
    }

    function test_retargetBanner_data() {
        return [
            { tag: "track, existing", retarget: "video", intent: 0, shown: true },
            { tag: "track, replacement", retarget: "video", intent: 2, shown: false },
            { tag: "other track", retarget: "photo", intent: 1, shown: false },
            { tag: "none", retarget: "", intent: 1, shown: false },
        ]
    }

    function test_retargetBanner(data) {
        seed()
        wizardDriver.setRetarget(data.retarget)
        const view = openOn(data.intent)
        const banner = child(view, "retargetBanner")
        compare(banner.visible, data.shown)
        if (!data.shown)
            return
        compare(banner.title, "Это другой диск, чем раньше")
        // The long detail wraps beside the button and inside the banner.
        const detail = findChild(banner, "detail")
        const action = buttonIn(banner, "Перенести не начатые")
        tryVerify(() => detail.mapToItem(banner, 0, detail.height).y <= banner.height - 12, 1000,
                  "the detail inside the banner")
        tryVerify(() => detail.mapToItem(banner, 0, detail.height).y >= banner.height - 14, 1000,
                  "the banner no taller than its text")
        verify(detail.mapToItem(banner, detail.width, 0).x <= action.mapToItem(banner, 0, 0).x, "beside the button")
        mouseClick(buttonIn(banner, "Перенести не начатые"))
        compare(calls(), ["retargetQueueToNewDisk()"])
        wizardDriver.setRetarget("")
        verify(!banner.visible)
    }

    function test_checkStartOrderAndDone() {
        seed()
        wizardDriver.setQuickCheck(4)
        const view = openOn(0)
        continueTo(view, "check")
        const start = child(view, "startCheckButton")
        const done = child(view, "checkDoneButton")
        verify(start.enabled)
        verify(!done.enabled)
        mouseClick(start)
        compare(calls().slice(-3), ["localArchiveLastQuickCheck=none", "startQuickCatalogCheck(video)",
                                    "startInventory()"])
        verify(!start.visible)
        verify(view.wizardState.checkStarted)
        verify(!done.enabled)
        driver.setFlag("inventoryRunning", true)
        wizardDriver.setPlan(5, 2, 30, 4000000)
        verify(!done.enabled)
        driver.setFlag("inventoryRunning", false)
        verify(done.enabled)
        verify(child(view, "checkResultBanner").visible)
        compare(child(view, "checkClosingText").text,
                "Дальше: на экране «Архивирование» нажмите «Поставить в очередь», затем «Начать архивирование».")
        mouseClick(child(view, "checkBackButton"))
        continueTo(view, "check")
        verify(!start.visible)
        verify(done.enabled)
        mouseClick(done)
        compare(calls().slice(-1), ["driveWizard=false"])
    }

    // New figures rebind the result's tiles in place (a layout keeps a freed tile listed until
    // its next pass, which a parent's resize may read first).
    function test_checkTilesChangeInPlace() {
        seed()
        const view = openOn(0)
        continueTo(view, "check")
        mouseClick(child(view, "startCheckButton"))
        wizardDriver.setPlan(5, 2, 30, 4000000)
        const row = child(view, "checkTiles")
        verify(row.visible)
        const tilesOf = () => {
            const tiles = []
            for (let i = 0; i < row.children.length; ++i) {
                if (row.children[i].title !== undefined)
                    tiles.push(row.children[i])
            }
            return tiles
        }
        const before = tilesOf()
        verify(before.length > 0)
        const values = before.map(tile => tile.value)
        wizardDriver.setPlan(6, 7, 31, 9000000)
        const after = tilesOf()
        compare(after.length, before.length)
        for (let i = 0; i < after.length; ++i)
            verify(after[i] === before[i], "tile " + i + " kept")
        verify(after.some((tile, i) => tile.value !== values[i]), "new figures shown")
    }

    function test_checkWithoutDisk() {
        seed()
        wizardDriver.setMounted([])
        const view = openOn(1)
        continueTo(view, "check")
        verify(!child(view, "startCheckButton").enabled)
        verify(child(view, "checkDiskWarning").visible)
        wizardDriver.setMounted(["NEW"])
        verify(child(view, "startCheckButton").enabled)
        verify(!child(view, "checkDiskWarning").visible)
    }

    // A failed inventory leaves the earlier plan: the banner, no result, and "Повторить".
    function test_checkRetryAfterAFailure() {
        seed()
        wizardDriver.setPlan(1, 3, 3, 3)
        const view = openOn(0)
        continueTo(view, "check")
        mouseClick(child(view, "startCheckButton"))
        wizardDriver.setError("inventory", "Dropbox не ответил")
        const banner = child(view, "checkErrorBanner")
        verify(banner.visible)
        compare(banner.detail, "Dropbox не ответил")
        verify(!child(view, "checkResultBanner").visible)
        verify(!child(view, "checkTiles").visible)
        verify(child(view, "checkDoneButton").enabled)
        view.wizardState.retryCheck()
        verify(child(view, "startCheckButton").visible)
        verify(!banner.visible)
    }

    function test_candidateRows() {
        seed()
        const view = openOn(2)
        continueTo(view, "replacement")
        const first = child(view, "candidate_DISK-0")
        const second = child(view, "candidate_DISK-1")
        compare(child(first, "candidateCircle").name, "largecircle.fill.circle")
        compare(child(second, "candidateCircle").name, "circle")
        compare(first.Accessible.description, "4 проекта очереди · 1 000 файлов в каталоге".replace(" 000", "\u00a0000"))
        mouseClick(second)
        compare(child(first, "candidateCircle").name, "circle")
        compare(child(second, "candidateCircle").name, "largecircle.fill.circle")
        compare(view.wizardState.oldVolumeUUID, "DISK-1")
        verify(!child(view, "replacementDoneButton").enabled)
    }

    // The new disk's dot shows once the page does (it was hidden while the setup page was on
    // screen): laid out between the label and the disk's text.
    function test_newDiskRowLaidOut() {
        seed()
        const view = openOn(2)
        continueTo(view, "replacement")
        const dot = child(view, "newDiskDot")
        const text = child(view, "newDiskText")
        compare(dot.opacity, 1)
        verify(dot.x >= 110, "the dot after the label: " + dot.x)
        verify(dot.x + dot.width <= text.x, "the dot before the text: " + dot.x + " " + text.x)
    }

    function test_modeButtons_data() {
        return [
            { tag: "ready", mounted: ["NEW"], flag: "", enabled: true, warning: false },
            { tag: "new disk unplugged", mounted: [], flag: "", enabled: false, warning: true },
            { tag: "scan running", mounted: ["NEW"], flag: "localArchiveScanRunning", enabled: false, warning: false },
            { tag: "quick check running", mounted: ["NEW"], flag: "localArchiveQuickCheckRunning", enabled: false,
              warning: false },
        ]
    }

    function test_modeButtons(data) {
        seed()
        wizardDriver.setMounted(data.mounted)
        if (data.flag !== "")
            driver.setFlag(data.flag, true)
        const view = openOn(2)
        continueTo(view, "replacement")
        compare(child(view, "quickCompareButton").enabled, data.enabled)
        compare(child(view, "fullCompareButton").enabled, data.enabled)
        compare(child(view, "newDiskWarning").visible, data.warning)
    }

    // The picker moves to a track where the old disk chosen on opening is no candidate.
    function test_oldDiskOfTheOtherTrackIsNone() {
        seed()
        wizardDriver.setProfile("photo", "", "DISK-0", "/media/DISK-0/Фото")
        wizardDriver.setMounted(["NEW", "DISK-0"])
        const view = openOn(2)
        mouseClick(child(view, "segment_photo"))
        continueTo(view, "replacement")
        compare(view.wizardState.oldVolumeUUID, "DISK-0")
        verify(!child(view, "quickCompareButton").enabled)
        compare(child(child(view, "candidate_DISK-1"), "candidateCircle").name, "circle")
        mouseClick(child(view, "candidate_DISK-1"))
        verify(child(view, "quickCompareButton").enabled)
    }

    function test_quickComparisonAndAcceptance() {
        seed()
        const view = openOn(2)
        continueTo(view, "replacement")
        mouseClick(child(view, "quickCompareButton"))
        compare(calls().slice(-1), ["startReplacementCheck(video, DISK-0, quick)"])
        verify(!child(view, "quickCompareButton").visible)
        const activity = child(view, "replacementActivity")
        verify(!activity.visible)
        driver.setFlag("localArchiveScanRunning", true)
        verify(activity.visible)
        wizardDriver.setSummary("NEW", "DISK-0", true, 100, 95)
        verify(!child(view, "acceptButton").visible)
        driver.setFlag("localArchiveScanRunning", false)
        verify(!activity.visible)
        const accept = child(view, "acceptButton")
        verify(accept.visible)
        compare(child(view, "verdictBanner").title, "Похоже на копию прежнего диска")
        wizardDriver.setMounted([])
        verify(accept.visible)
        mouseClick(accept)
        compare(calls().slice(-1), ["applyDiskReplacement(video, DISK-0)"])
        driver.setFlag("replacementCommitInFlight", true)
        verify(!accept.enabled)
        driver.setFlag("replacementCommitInFlight", false)
        verify(accept.enabled)
        mouseClick(child(view, "candidate_DISK-1"))
        verify(!child(view, "acceptButton").visible)
        verify(!child(view, "quickCompareButton").visible)
        wizardDriver.setReplacementResult(12, 1500, 20)
        const doneBanner = child(view, "replacementDoneBanner")
        verify(doneBanner.visible)
        compare(doneBanner.title, "Диск заменён")
        verify(doneBanner.detail.startsWith("Проектов перенесено: 12. Уже на новом диске: 1"))
        verify(child(view, "replacementDoneButton").enabled)
    }

    function test_comparisonRetry() {
        seed()
        const view = openOn(2)
        continueTo(view, "replacement")
        mouseClick(child(view, "fullCompareButton"))
        compare(calls().slice(-1), ["startReplacementCheck(video, DISK-0, full)"])
        wizardDriver.setError("scan", "Диск отключён")
        const banner = child(view, "comparisonErrorBanner")
        verify(banner.visible)
        compare(banner.detail, "Диск отключён")
        view.wizardState.retryComparison()
        verify(child(view, "quickCompareButton").visible)
    }

    function test_nothingToReplace() {
        seed()
        wizardDriver.setVolumes(0, "")
        wizardDriver.setBinding("NEW", "Новый", 1)
        const view = openOn(2)
        continueTo(view, "replacement")
        verify(child(view, "nothingToReplaceBanner").visible)
        verify(child(view, "replacementDoneButton").enabled)
        mouseClick(child(view, "goToCheckButton"))
        compare(view.wizardState.step, "check")
    }

    function test_escapeAndCancelClose() {
        seed()
        let view = open()
        keyClick(Qt.Key_Escape)
        compare(view.shell.driveWizard, false)
        view = open()
        mouseClick(child(view, "cancelButton"))
        compare(view.shell.driveWizard, false)
    }

    // Every visible control, on every page, carries an accessible name.
    function unnamedControls(item) {
        let out = []
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (!c.visible)
                continue
            const control = typeof c.clicked === "function" || c.hasOwnProperty("placeholderText")
            if (control && !c.Accessible.name)
                out.push(c.objectName || String(c))
            out = out.concat(unnamedControls(c))
        }
        return out
    }

    function test_accessibleNames() {
        seed()
        const view = open()
        compare(unnamedControls(view), [])
        mouseClick(child(view, "intentCard2"))
        compare(unnamedControls(view), [])
        continueTo(view, "replacement")
        compare(unnamedControls(view), [])
        mouseClick(child(view, "quickCompareButton"))
        wizardDriver.setSummary("NEW", "DISK-0", true, 100, 40)
        compare(unnamedControls(view), [])
        view.wizardState.back()
        view.wizardState.back()
        mouseClick(child(view, "intentCard0"))
        continueTo(view, "check")
        compare(unnamedControls(view), [])
    }
}
