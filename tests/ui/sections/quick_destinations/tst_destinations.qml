// The destinations section over the scripted model, offscreen: its pieces in order per
// fixture; the cards' states, rows and buttons (each recording chooseArchiveDestination with
// its track; the screen going away while the folder panel is open); the year switch (a
// refusal snaps back, its keyboard focus ring); the other-disk box's titles and
// disabling by the flags, "Отмена" recording no command and removing the box, the disclosure
// collapsed at each showing; the duplicates' keep by its confirmation, "Отмена", Escape and
// Return on a focused «Отмена», the reveal recording its path, only the groups in view made;
// the compact metrics at 1049 and 1050; long and marked-up texts shown as typed; every
// control named.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "Destinations"
    width: 1300
    height: 2400

    Component {
        id: viewPage

        DestinationsView {
            width: testCase.width
            height: testCase.height
            model: driver.model
            shell: null
        }
    }

    FontMetrics {
        id: digitProbe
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

    function list(view) {
        return byName(view, "destinationsColumn")
    }

    // The visible pieces of the column by name, top to bottom.
    function pieces(view) {
        const names = ["trackGrid", "yearBox", "duplicatesSection", "duplicateCopy", "sameVolumeWarning",
                       "otherDiskBox", "lockNote"]
        const found = []
        function walk(item) {
            if (!item.visible)
                return
            if (names.indexOf(item.objectName) >= 0 && item.height > 0)
                found.push({ name: item.objectName, y: item.mapToItem(view, 0, 0).y })
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(list(view).contentItem)
        found.sort((a, b) => a.y - b.y)
        const out = []
        for (const piece of found)
            if (out.length === 0 || out[out.length - 1] !== piece.name)
                out.push(piece.name)
        return out
    }

    function test_piecesInOrder_data() {
        return [
            { tag: "no profile", setup: () => {}, pieces: ["trackGrid", "yearBox", "lockNote"] },
            { tag: "everything", setup: () => {
                driver.setProfiles([{ track: "photo", uuid: "A" }, { track: "video", uuid: "A" }])
                driver.setDuplicates(1, false)
                driver.pointVideoAt("NEW")
              },
              pieces: ["trackGrid", "yearBox", "duplicatesSection", "duplicateCopy", "sameVolumeWarning",
                       "otherDiskBox", "lockNote"] },
            { tag: "two volumes, a retarget", setup: () => {
                driver.setProfiles([{ track: "photo", uuid: "A" }, { track: "video", uuid: "B" }])
                driver.pointVideoAt("NEW")
              },
              pieces: ["trackGrid", "yearBox", "otherDiskBox", "lockNote"] },
        ]
    }

    function test_piecesInOrder(data) {
        data.setup()
        const view = makeView()
        compare(pieces(view), data.pieces)
        compare(byName(view, "screenBar").title, "Назначения")
        compare(byName(view, "screenBar").subtitle, "Photo и Video используют независимые папки, UUID и checkpoints.")
        const photo = byName(view, "trackCard_photo")
        const video = byName(view, "trackCard_video")
        verify(photo.mapToItem(view, 0, 0).x < video.mapToItem(view, 0, 0).x, "photo first, side by side")
    }

    function test_cardStatesAndRows() {
        driver.setProfiles([{ track: "photo", uuid: "A", enabled: false }, { track: "video", uuid: "B" }])
        driver.setOverviews([{ track: "video", health: "connected", reserved: 1500, ready: 2, remaining: 5,
                               current: "<b>2025-11-23</b> Анна & Максим" }])
        const view = makeView()
        const photo = byName(view, "trackCard_photo")
        const video = byName(view, "trackCard_video")
        compare(byName(photo, "stateChip").title, "Трек выключен")
        compare(byName(photo, "stateChip").color, VandrelTheme.textSecondary)
        verify(shown(photo, "trackOffNotice"))
        compare(photo.Accessible.name, "Photo archive, Трек выключен")
        compare(byName(video, "stateChip").title, "Подключён")
        compare(byName(video, "stateChip").color, VandrelTheme.success)
        verify(!shown(video, "trackOffNotice"))
        compare(byName(video, "freeValue").text, "—", "no free bytes")
        compare(byName(video, "queueValue").text, "2 готово · 5 осталось")
        for (const name of ["freeValue", "reservedValue", "queueValue"]) {
            digitProbe.font = byName(video, name).font
            const zero = digitProbe.advanceWidth("0")
            for (const digit of "123456789")
                compare(digitProbe.advanceWidth(digit), zero, name + ": digits of one width")
        }
        compare(byName(video, "currentValue").text, "<b>2025-11-23</b> Анна & Максим")
        compare(byName(video, "currentValue").textFormat, Text.PlainText)
        verify(!shown(photo, "freeValue"), "no overview: no queue rows")
        compare(byName(video, "chooseFolder_video").text, "Сменить диск / папку…")
    }

    function test_cardButtonsRecordTheirTrack_data() {
        return [{ tag: "photo", track: "photo" }, { tag: "video", track: "video" }]
    }

    function test_cardButtonsRecordTheirTrack(data) {
        const view = makeView()
        const button = byName(view, "chooseFolder_" + data.track)
        compare(button.text, "Выбрать папку…")
        driver.clearCalls()
        mouseClick(button)
        tryVerify(() => driver.calls().length > 0)
        compare(driver.calls(), ["chooseArchiveDestination(" + data.track + ")"])
    }

    // The folder panel waits in an event loop of its own, during which a publish may make the
    // screen anew: the card and its button go away while the panel is open, and the program
    // goes on.
    function test_theScreenMayGoWhileThePanelIsOpen() {
        driver.holdFolderPanel()
        const view = makeView()
        let opened = 0
        const goAway = () => {
            opened += 1
            Qt.callLater(() => {
                view.destroy()
                closer.start()
            })
        }
        driver.panelOpened.connect(goAway)
        try {
            mouseClick(byName(view, "chooseFolder_video"))
            tryVerify(() => opened === 1 && !closer.running)
            compare(driver.calls(), ["chooseArchiveDestination(video)"])
        } finally {
            driver.panelOpened.disconnect(goAway)
        }
    }

    Timer {
        id: closer

        interval: 50
        onTriggered: driver.closePanel()
    }

    // The notice wraps in a narrow card and the button stays below all of its lines.
    function test_noticeNeverRunsOverTheButton_data() {
        return [{ tag: "wide", width: 1300 }, { tag: "two narrow columns", width: 780 }, { tag: "one column", width: 420 }]
    }

    function test_noticeNeverRunsOverTheButton(data) {
        testCase.width = data.width
        const view = makeView()
        const card = byName(view, "trackCard_photo")
        const notice = byName(card, "trackOffNotice")
        const button = byName(card, "chooseFolder_photo")
        const noticeBottom = notice.mapToItem(card, 0, notice.height).y
        verify(noticeBottom <= button.mapToItem(card, 0, 0).y, noticeBottom + " over the button")
        verify(button.mapToItem(card, 0, button.height).y <= card.height, "the button inside the card")
        testCase.width = 1300
    }

    function test_yearSwitchRefusedSnapsBack() {
        const view = makeView()
        const toggle = byName(view, "yearSwitch")
        verify(toggle.checked)
        compare(byName(view, "yearHelp").text.indexOf("«2025-11-23 Анна & Максим»") > 0, true)
        driver.clearCalls()
        mouseClick(toggle)
        compare(driver.calls(), ["setYearGroupingEnabled(false)"])
        verify(toggle.checked, "engine-less: the model keeps its value and the switch shows it")
    }

    // The switch reached by the keyboard shows a ring round its track; a click shows none.
    function test_yearSwitchShowsItsKeyboardFocus() {
        const view = makeView()
        const toggle = byName(view, "yearSwitch")
        const ring = byName(view, "yearSwitchFocusRing")
        verify(!ring.visible)
        toggle.forceActiveFocus(Qt.TabFocusReason)
        verify(ring.visible)
        verify(ring.width > toggle.indicator.width && ring.height > toggle.indicator.height, "round the track")
        toggle.focus = false
        verify(!ring.visible)
    }

    function test_boxTitlesAndFlags_data() {
        return [
            { tag: "idle", flags: {}, titles: ["Переназначить не начатые", "Переименовать сам том",
                                               "1. Проверить точную копию", "2. Завершить замену"],
              enabled: [true, true, true, true, false] },
            { tag: "retargeting", flags: { retarget: true }, titles: ["Сохраняем…", "Переименовать сам том",
                                                                  "1. Проверить точную копию", "2. Завершить замену"],
              enabled: [false, false, true, true, false] },
            { tag: "renaming", flags: { rename: true }, titles: ["Переназначить не начатые", "Переименовываем…",
                                                             "1. Проверить точную копию", "2. Завершить замену"],
              enabled: [true, true, false, false, false] },
            { tag: "scanning", flags: { scan: true }, titles: ["Переназначить не начатые", "Переименовать сам том",
                                                           "Проверяем новый диск…", "2. Завершить замену"],
              enabled: [true, true, false, false, false] },
            { tag: "scanned", flags: {}, scanned: "NEW", titles: ["Переназначить не начатые", "Переименовать сам том",
                                                               "1. Проверить точную копию", "2. Завершить замену"],
              enabled: [true, true, true, true, true] },
            { tag: "another volume scanned", flags: {}, scanned: "OLD", titles: ["Переназначить не начатые",
                "Переименовать сам том", "1. Проверить точную копию", "2. Завершить замену"],
              enabled: [true, true, true, true, false] },
            { tag: "committing", flags: { commit: true }, scanned: "NEW", titles: ["Переназначить не начатые",
                "Переименовать сам том", "1. Проверить точную копию", "Применяем…"],
              enabled: [true, true, true, true, false] },
        ]
    }

    function test_boxTitlesAndFlags(data) {
        driver.pointVideoAt("NEW")
        driver.setBoxFlags(data.flags)
        driver.setScannedVolume(data.scanned ?? "")
        const view = makeView()
        mouseClick(byName(byName(view, "replacementDisclosure"), "collapsibleHeader"))
        const names = ["retargetButton", "cancelRetargetButton", "renameButton", "checkCopyButton",
                       "commitReplacementButton"]
        const titles = []
        const enabled = []
        for (const name of names) {
            const button = byName(view, name)
            if (name !== "cancelRetargetButton")
                titles.push(button.text)
            enabled.push(name === "renameButton" ? button.enabled : button.enabled)
        }
        compare(titles, data.titles)
        compare([enabled[0], enabled[1], enabled[2], enabled[3], enabled[4]], data.enabled)
    }

    function test_boxCommands() {
        driver.pointVideoAt("NEW")
        driver.setScannedVolume("NEW")
        driver.logDiskCommands()
        const view = makeView()
        mouseClick(byName(byName(view, "replacementDisclosure"), "collapsibleHeader"))
        const field = byName(view, "volumeNameField")
        compare(field.text, "Quorvex Archive Видео")
        mouseClick(field)
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (const ch of "vol<b>")
            keySequence(ch)
        compare(driver.volumeName(), "vol<b>")
        verify(field.width <= 320)
        driver.clearCalls()
        for (const name of ["renameButton", "checkCopyButton", "commitReplacementButton", "retargetButton"])
            mouseClick(byName(view, name))
        compare(driver.calls(), ["renameArchiveVolume()", "startFullLocalArchiveScan(video, false, false)",
                                 "commitDiskReplacement", "retargetQueueToNewDisk()"])
    }

    function test_cancelRecordsNothingAndRemovesTheBox() {
        driver.pointVideoAt("NEW")
        const view = makeView()
        verify(shown(view, "otherDiskBox"))
        driver.clearCalls()
        mouseClick(byName(view, "cancelRetargetButton"))
        compare(driver.calls(), [])
        verify(!driver.retargetPending())
        tryVerify(() => !findChild(view, "otherDiskBox"), 5000, "the box is gone")
    }

    function test_disclosureCollapsedAtEachShowing() {
        driver.pointVideoAt("NEW")
        const view = makeView()
        const header = byName(byName(view, "replacementDisclosure"), "collapsibleHeader")
        verify(!findChild(view, "volumeNameField"), "collapsed: its content not made")
        mouseClick(header)
        verify(shown(view, "volumeNameField"))
        mouseClick(byName(view, "cancelRetargetButton"))
        tryVerify(() => !findChild(view, "otherDiskBox"), 5000)
        driver.pointVideoAt("OTHER")
        tryVerify(() => shown(view, "otherDiskBox"), 5000)
        verify(!findChild(view, "volumeNameField"), "shown again: collapsed")
    }

    function test_keepConfirmation_data() {
        return [
            { tag: "confirm", click: "acceptButton", keeps: true },
            { tag: "Отмена", click: "cancelButton", keeps: false },
            { tag: "Escape", keys: [Qt.Key_Escape], keeps: false },
            { tag: "Return on a focused Отмена", keys: [Qt.Key_Tab, Qt.Key_Return], keeps: false },
        ]
    }

    function test_keepConfirmation(data) {
        driver.setDuplicatePair("<i>Проект</i>", "/media/u/A/P", "/media/u/B/P")
        const view = makeView()
        const section = byName(view, "duplicatesSection")
        const dialog = byName(section, "keepConfirmation")
        driver.clearCalls()
        const keeps = []
        function walk(item) {
            if (item.objectName === "keepCopy")
                keeps.push(item)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(list(view).contentItem)
        compare(keeps.length, 2)
        mouseClick(keeps[1])
        tryVerify(() => dialog.opened, 5000)
        compare(section.confirmKeep.path, "/media/u/B/P")
        compare(byName(dialog.contentItem, "dialogTitle").text, "Оставить одну копию «<i>Проект</i>»?")
        compare(byName(dialog.contentItem, "dialogMessage").text,
                "Останется: /media/u/B/P. Ничего не удаляется безвозвратно — копии перемещаются в Корзину этого диска.")
        compare(byName(dialog.contentItem, "acceptButton").text, "Оставить выбранную, остальные в Корзину")
        verify(dialog.destructive)
        if (data.click)
            mouseClick(byName(dialog.contentItem, data.click))
        for (const key of data.keys ?? [])
            keyClick(key)
        tryVerify(() => !dialog.visible, 5000)
        compare(section.confirmKeep, null, "every way out clears it")
        compare(driver.calls(), data.keeps ? ["resolveDuplicateFolders(<i>Проект</i>, /media/u/B/P)"] : [])
    }

    function test_keepEnablingAndReveal() {
        driver.setDuplicates(0, true)
        const view = makeView()
        const copies = []
        function walk(item) {
            if (item.objectName === "duplicateCopy")
                copies.push(item)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(list(view).contentItem)
        compare(copies.length, 3)
        const enabled = copies.map(c => byName(c, "keepCopy").enabled)
        compare(enabled, [true, true, false], "the partial copy may not be kept alone")
        compare(byName(copies[2], "keepCopy").Accessible.description,
                "Есть различия или не все файлы захэшированы — выполните полное сканирование HDD и сравните папки в файловом менеджере.")
        compare(byName(copies[0], "copyStats").text.indexOf("4 файлов · "), 0)
        driver.setResolutionPending(true)
        compare(copies.map(c => byName(c, "keepCopy").enabled), [false, false, false])
        const reveal = byName(copies[2], "revealCopy")
        verify(reveal.enabled, "always enabled")
        driver.clearCalls()
        mouseClick(reveal)
        compare(driver.calls(), ["reveal(/media/u/C/Частичная)"])
    }

    function test_onlyTheGroupsInViewAreMade() {
        driver.setDuplicates(600, false)
        const view = makeView()
        let made = 0
        const items = list(view).contentItem.children
        for (let i = 0; i < items.length; ++i)
            if (items[i].copies !== undefined)
                ++made
        verify(made > 0 && made < 60, made + " groups made of 600")
        compare(list(view).count, 600)
    }

    function test_compactBoundary_data() {
        return [
            { tag: "1049", width: 1049, compact: true, spacing: 12, padding: 16 },
            { tag: "1050", width: 1050, compact: false, spacing: 16, padding: 20 },
        ]
    }

    function test_compactBoundary(data) {
        testCase.width = data.width
        const view = makeView()
        const scroll = byName(view, "destinationsScroll")
        compare(scroll.width, data.width)
        compare(view.compactLayout, data.compact)
        compare(view.spacing, data.spacing)
        compare(view.padding, data.padding)
        const grid = byName(view, "trackGrid")
        compare(grid.mapToItem(list(view).contentItem, 0, 0).x, data.padding)
        compare(grid.columnSpacing, data.spacing)
        testCase.width = 1300
    }

    function test_longAndMarkedUpTexts() {
        const longPath = "/media/u/A/" + "Очень длинная папка <b>архива</b> ".repeat(10)
        driver.setProfiles([{ track: "photo", uuid: "A", path: longPath }])
        driver.setDuplicatePair("<b>Группа</b> " + "Ж".repeat(300), longPath + "/P", "/media/u/B/P")
        const view = makeView()
        const folder = byName(byName(view, "trackCard_photo"), "folderPath")
        verify(folder.text.length < longPath.length, "elided")
        verify(folder.text.indexOf("…") > 0 && folder.text.startsWith("/media"), "in the middle")
        verify(folder.contentWidth <= folder.width + 1)
        compare(folder.lineCount, 2, "two lines of the path")
        verify(folder.text.endsWith(longPath.slice(-4)), "its end kept")
        compare(folder.Accessible.name, longPath)
        folder.forceActiveFocus()
        compare(folder.text, longPath, "focused: the whole path, to select and copy")
        const name = byName(view, "groupName")
        compare(name.textFormat, Text.PlainText)
        verify(name.text.startsWith("<b>Группа</b>"))
        verify(name.width <= view.width)
    }

    function test_everyControlIsNamed() {
        driver.setProfiles([{ track: "photo", uuid: "A" }, { track: "video", uuid: "A" }])
        driver.setDuplicates(2, true)
        driver.pointVideoAt("NEW")
        const view = makeView()
        mouseClick(byName(byName(view, "replacementDisclosure"), "collapsibleHeader"))
        let controls = 0
        function walk(item) {
            if (!item.visible)
                return
            if (typeof item.clicked === "function" || typeof item.textEdited === "function"
                    || typeof item.toggled === "function") {
                ++controls
                verify(item.Accessible.name !== "", "a control without a name: " + item + " " + item.objectName)
                return
            }
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(view)
        verify(controls >= 24, controls)
    }
}
