// The archive screen over seeded scripted models: per state the texts and the buttons shown
// and enabled; each click logs its model command or flag (and the stand-in shell's writes) in
// order; Ctrl+Return acts only while the primary button is enabled; the picker switches every
// section but not the attention count; every control has an accessible name.
import QtQuick
import QtTest
import Vandrel.Screens

GuardedTestCase {
    id: testCase

    name: "ArchiveScreen"

    // The smallest stand-in of the shell's state: the three properties the screen writes.
    Component {
        id: shellStub

        QtObject {
            property string route: "Архивирование"
            property bool driveWizard: false
            property bool attentionSheet: false

            onRouteChanged: driver.note("route=" + route)
            onDriveWizardChanged: driver.note("driveWizard=" + driveWizard)
            onAttentionSheetChanged: driver.note("attentionSheet=" + attentionSheet)
        }
    }

    Component {
        id: screenComponent

        ArchiveScreen {
            width: 1040
            height: 2000
        }
    }

    function open(state) {
        driver.seedArchive(state)
        const shell = createTemporaryObject(shellStub, testCase)
        const screen = createTemporaryObject(screenComponent, testCase, { model: driver.model, shell: shell })
        verify(screen)
        waitForRendering(screen)
        return screen
    }

    function child(screen, name) {
        const item = findChild(screen, name)
        verify(item, name)
        return item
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

    function test_stage_data() {
        return [
            { tag: "connectDropbox", title: "Шаг 2 · Подключите Dropbox", primary: "Подключить Dropbox…",
              enabled: true, queue: "", check: false, reason: "" },
            { tag: "connectDisk", title: "Шаг 3 · Подключите архивный диск", primary: "Подключить диск",
              enabled: true, queue: "", check: false, reason: "" },
            { tag: "chooseFolders", title: "Шаг 4 · Выберите папки Dropbox", primary: "Выбрать папки Dropbox…",
              enabled: true, queue: "", check: false, reason: "" },
            { tag: "needsCheck", title: "Диск подключён — нужна проверка", primary: "Свериться с Dropbox · ~10 мин",
              enabled: true, queue: "", check: false, reason: "" },
            { tag: "newShoots", title: "Есть новые съёмки: 3 съёмки", primary: "Поставить в очередь",
              enabled: true, queue: "", check: true, reason: "" },
            { tag: "ready", title: "Готово к архивированию", primary: "Начать архивирование",
              enabled: true, queue: "Поставить в очередь · 3 съёмки", check: true, reason: "" },
            { tag: "running", title: "Идёт копирование", primary: "Приостановить",
              enabled: true, queue: "Поставить в очередь · 3 съёмки", check: true, reason: "" },
            { tag: "pausing", title: "Идёт копирование", primary: "Останавливаем…",
              enabled: true, queue: "", check: true, reason: "" },
            { tag: "paused", title: "На паузе", primary: "Продолжить",
              enabled: true, queue: "", check: true, reason: "" },
            { tag: "needsAttention", title: "Нужно разобраться", primary: "Разобраться",
              enabled: true, queue: "", check: true, reason: "" },
            { tag: "recheck", title: "Писать нечего", primary: "Свериться с Dropbox заново",
              enabled: true, queue: "", check: true, reason: "" },
            { tag: "blocked", title: "Идёт проверка", primary: "Идёт проверка…",
              enabled: false, queue: "", check: false, reason: "Дождитесь завершения текущей операции." },
            { tag: "waitingForDisk", title: "Ждём диск «Архив 05»", primary: "Идёт проверка…", enabled: false,
              queue: "", check: false,
              reason: "Все проекты очереди ждут диск «Архив 05». Подключите его — копирование продолжится само; "
                      + "не начатые можно перенести сюда." },
        ]
    }

    function test_stage(data) {
        const screen = open(data.tag)
        compare(child(screen, "stageTitle").text, data.title)
        const primary = child(screen, "primaryButton")
        compare(primary.text, data.primary)
        compare(primary.enabled, data.enabled)
        const queue = child(screen, "queueButton")
        compare(queue.visible, data.queue !== "")
        if (data.queue !== "")
            compare(queue.text, data.queue)
        compare(child(screen, "checkAgainButton").visible, data.check)
        const reason = child(screen, "disabledReason")
        compare(reason.visible, data.reason !== "")
        compare(reason.text, data.reason)
    }

    function test_primaryClick_data() {
        return [
            { tag: "connectDropbox", calls: ["dropboxCardRequested=true", "route=Настройки"] },
            { tag: "chooseFolders", calls: ["dropboxCardRequested=true", "route=Настройки"] },
            { tag: "connectDisk", calls: ["driveWizardInitialIntent=none", "driveWizard=true"] },
            { tag: "needsCheck", calls: ["startDropboxAndDiskCheck(video)"] },
            { tag: "recheck", calls: ["startDropboxAndDiskCheck(video)"] },
            { tag: "newShoots", calls: ["showQueueCommitConfirmation=true"] },
            { tag: "running", calls: ["pauseTrack(video, true)"] },
            { tag: "pausing", calls: [] },
            { tag: "paused", calls: ["continueTrack(video)"] },
            { tag: "needsAttention", calls: ["findExactReplacementInDropbox(video)"] },
            { tag: "blocked", calls: [] },
        ]
    }

    function test_primaryClick(data) {
        const screen = open(data.tag)
        mouseClick(child(screen, "primaryButton"))
        compare(driver.calls(), data.calls)
    }

    function test_readyRaisesTheStartConfirmationTrackFirst() {
        const screen = open("ready")
        mouseClick(child(screen, "primaryButton"))
        compare(driver.calls(), ["pendingPlaybackTrack=video", "showContinuousQueueConfirmation=true"])
    }

    function test_secondaryButtons() {
        const screen = open("ready")
        mouseClick(child(screen, "queueButton"))
        mouseClick(child(screen, "checkAgainButton"))
        compare(driver.calls(), ["showQueueCommitConfirmation=true", "startDropboxAndDiskCheck(video)"])
    }

    function test_diskButtonOpensTheWizardWithoutIntent() {
        const screen = open("ready")
        compare(child(screen, "diskTitle").text, "Видеоархив · 07 · video · Архив 07")
        compare(child(screen, "diskDetail").text, "/media/Архив 07/Видеоархив · подключён · свободно 3,46 ТБ")
        compare(child(screen, "diskButton").text, "Писать видео на другой диск…")
        mouseClick(child(screen, "diskButton"))
        compare(driver.calls(), ["driveWizardInitialIntent=none", "driveWizard=true"])
    }

    function test_noticeClearsTheErrorsBeforeItsCommand() {
        const screen = open("notice")
        const notice = child(screen, "notice")
        verify(notice.visible)
        compare(notice.title, "Проверка не завершилась")
        compare(notice.detail, "Dropbox не ответил за 60 секунд.")
        compare(notice.actionTitle, "Свериться с Dropbox заново")
        const banner = child(screen, "catalogBanner")
        verify(banner.visible)
        compare(banner.title, "Каталог не сверен с очередью")
        mouseClick(buttonIn(notice, "Свериться с Dropbox заново"))
        compare(driver.calls(), ["dismissArchiveScreenErrors()", "startDropboxAndDiskCheck(video)"])
        verify(!notice.visible)
    }

    function test_diskNotesAndTheirMove() {
        const screen = open("diskNotes")
        const column = child(screen, "archiveColumn")
        const banners = []
        function collect(item) {
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (c.objectName === "diskNote")
                    banners.push(c)
                collect(c)
            }
        }
        collect(column)
        compare(banners.length, 2)
        compare(banners[0].title, "Очередь ждёт диск «Архив 05»")
        compare(banners[0].actionTitle, "Перенести не начатые сюда · 2")
        compare(banners[1].title, "Очередь пойдёт на диск «Архив 06»")
        compare(banners[1].actionTitle, "Перенести не начатые сюда · 1")
        mouseClick(buttonIn(banners[0], "Перенести не начатые сюда · 2"))
        compare(driver.calls(), ["retargetTrack=video", "showRetargetConfirmation=true"])
    }

    // A disk mounted or gone rebinds the notes in place (a layout keeps a freed note listed
    // until its next pass, which a parent's resize may read first).
    function test_diskNotesChangeInPlace() {
        const screen = open("diskNotes")
        const notes = child(screen, "diskNotes")
        const bannersOf = () => {
            const banners = []
            for (let i = 0; i < notes.children.length; ++i) {
                if (notes.children[i].objectName === "diskNote")
                    banners.push(notes.children[i])
            }
            return banners
        }
        const before = bannersOf()
        compare(before.length, 2)
        driver.setMountedVolumes(["UUID-05", "UUID-06"])
        const after = bannersOf()
        compare(after.length, 2)
        verify(after[0] === before[0], "first note kept")
        verify(after[1] === before[1], "second note kept")
        compare(after[0].title, "Очередь пойдёт на диск «Архив 05»")
    }

    function test_attentionButtonAndPicker() {
        const screen = open("photoFailed")
        const attention = child(screen, "attentionButton")
        verify(attention.visible)
        compare(attention.text, "Требует внимания · 1")
        compare(child(screen, "diskTitle").text, "Видеоархив · 07 · video · Архив 07")
        mouseClick(attention)
        compare(driver.calls(), ["attentionSheet=true"])
        mouseClick(findChild(screen, "segment_photo"))
        compare(driver.calls(), ["attentionSheet=true", "selectedArchiveTrack=photo"])
        tryCompare(child(screen, "stageTitle"), "text", "Шаг 3 · Подключите архивный диск")
        compare(child(screen, "diskTitle").text, "Диск не выбран")
        compare(child(screen, "primaryButton").text, "Подключить диск")
        compare(attention.text, "Требует внимания · 1")
    }

    function test_ctrlReturnOnlyWhileEnabled_data() {
        return [
            { tag: "running", calls: ["pauseTrack(video, true)"] },
            { tag: "blocked", calls: [] },
        ]
    }

    function test_ctrlReturnOnlyWhileEnabled(data) {
        const screen = open(data.tag)
        screen.forceActiveFocus()
        keyClick(Qt.Key_Return, Qt.ControlModifier)
        compare(driver.calls(), data.calls)
    }

    function test_everyControlHasAnAccessibleName_data() {
        return ["ready", "diskNotes", "notice", "photoFailed"].map(state => ({ tag: state }))
    }

    function test_everyControlHasAnAccessibleName(data) {
        const screen = open(data.tag)
        let controls = 0
        function walk(item) {
            if (!item.visible)
                return
            if (typeof item.clicked === "function") {
                ++controls
                verify(item.Accessible.name !== "", "a control without a name: " + item)
            }
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(screen.contentItem)
        verify(controls >= 3)
    }
}
