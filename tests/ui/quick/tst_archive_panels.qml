// The archive screen's panels below the stage card over seeded scripted models (manual clock,
// a hash read meter of the test's own): which progress panel shows, the preflight's clock over
// three ticks of its schedule, the fill offer and its dialog (every way out drops the pending
// fill, after the accept button's command), the routes to the queue, and the accessible names.
import QtQuick
import QtTest
import Vandrel.Screens

GuardedTestCase {
    id: testCase

    name: "ArchivePanels"

    Component {
        id: shellStub

        QtObject {
            property string route: "Архивирование"
            property bool driveWizard: false
            property bool attentionSheet: false

            onRouteChanged: driver.note("route=" + route)
        }
    }

    Component {
        id: screenComponent

        ArchiveScreen {
            width: 1040
            height: 2600
        }
    }

    function cleanup() {
        driver.useSharedHashMeter()
    }

    function open(state) {
        driver.seedArchivePanels(state)
        const shell = createTemporaryObject(shellStub, testCase)
        const screen = createTemporaryObject(screenComponent, testCase, { model: driver.model, shell: shell })
        verify(screen)
        waitForRendering(screen)
        return screen
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    function visibleTexts(item, out) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (!c.visible)
                continue
            if (typeof c.text === "string" && c.text !== "")
                out.push(c.text)
            visibleTexts(c, out)
        }
        return out
    }

    function test_variant_data() {
        return [
            { tag: "project", state: "panelsProject", variant: "project", title: "Съёмка 1",
              ticking: false },
            { tag: "preflight", state: "panelsPreflight", variant: "preflight",
              title: "Сверяем уже лежащие файлы · Свадьба", ticking: true },
            { tag: "preflight of the other track", state: "panelsPreflightPhoto", variant: "preflight",
              title: "Сверяем уже лежащие файлы · Фотосессия в парке", ticking: true },
            { tag: "an active project wins", state: "panelsBoth", variant: "project", title: "Съёмка 1",
              ticking: false },
            { tag: "nothing moving", state: "panelsCapacity", variant: "none", title: "", ticking: false },
        ]
    }

    function test_variant(data) {
        const screen = open(data.state)
        const presenter = child(screen, "archivePresenter")
        compare(presenter.progressVariant, data.variant)
        compare(presenter.preflightTicking, data.ticking)
        const panel = child(screen, "transferPanel")
        compare(panel.visible, data.variant !== "none")
        if (data.variant === "project") {
            compare(child(panel, "projectName").text, data.title)
            compare(child(panel, "projectState").text, "Скачивается")
            compare(child(panel, "progressBar").Accessible.name, "Прогресс проекта")
            compare(child(panel, "statusLine").text, "Данные поступают")
            compare(child(panel, "bottleneck").text, "Узкое место: сеть")
            compare(child(panel, "tile:Записано на диск").value, "95,5 МБ/с")
            compare(child(panel, "remainingCaption").text, "Осталось · по скорости за час")
            verify(child(panel, "queueLine").visible)
        }
        if (data.variant === "preflight")
            compare(child(panel, "preflightHeader").text, data.title)
    }

    // The model measures the video track only: a photo download shows none of its figures.
    function test_photoProjectShowsNoVideoFigures() {
        const screen = open("panelsPhotoProject")
        const panel = child(screen, "transferPanel")
        compare(child(panel, "tile:Записано на диск").value, "0 МБ/с")
        verify(!child(panel, "bottleneck").visible)
    }

    function test_preflightClockAfterThreeTicks() {
        driver.setHashMeter(0, 50000000)
        const screen = open("panelsPreflight")
        const presenter = child(screen, "archivePresenter")
        const elapsed = child(screen, "preflightElapsed")
        const remaining = child(screen, "preflightRemaining")
        compare(elapsed.text, "00:00:03")
        verify(!remaining.visible, "not before 5 s")
        for (let i = 0; i < 3; ++i) {
            driver.advanceClock(1)
            presenter.tickPreflight()
        }
        compare(elapsed.text, "00:00:06")
        // 450 GB at 50 MB/s: 9,000 s.
        verify(remaining.visible)
        verify(remaining.text.startsWith("· осталось ≈ 2 ч 30 мин · "), remaining.text)
        verify(remaining.text.endsWith("/с"), remaining.text)
        driver.setHashMeter(0, 999999)
        driver.advanceClock(1)
        presenter.tickPreflight()
        compare(elapsed.text, "00:00:07")
        verify(!remaining.visible, "a rate below 1,000,000 B/s gives no remaining time")
    }

    function test_timerStopsWithThePreflight() {
        const screen = open("panelsPreflight")
        const presenter = child(screen, "archivePresenter")
        verify(presenter.preflightTicking)
        driver.clearPreflight()
        compare(presenter.progressVariant, "none")
        verify(!presenter.preflightTicking)
        verify(!child(screen, "transferPanel").visible)
    }

    function test_fillOffer() {
        const screen = open("panelsCapacity")
        compare(child(screen, "planPanel").visible, true)
        verify(Qt.colorEqual(child(screen, "tile:Не хватит места").tone, "#ff453a"))
        const button = child(screen, "fillButton")
        compare(button.text, "Дописать сюда то, что помещается · 2")
        mouseClick(button)
        compare(driver.calls(), ["pendingCapacityFill=video|project-5,project-6|Съёмка 3"])
        const dialog = child(screen, "fillDialog")
        tryVerify(() => dialog.opened)
        compare(dialog.title, "Дописать на этот диск 2 съёмки?")
        verify(dialog.message.startsWith("Съёмка 5, Съёмка 6 — "), dialog.message)
        verify(dialog.message.indexOf("Они встанут перед «Съёмка 3», которая сюда не помещается.") > 0, dialog.message)
    }

    // The capacity banner shows whenever the summary carries a warning, an empty one too.
    function test_capacityBanner_data() {
        return [
            { tag: "text", warning: "Видеоархиву не хватает 96 ГБ.", shown: true },
            { tag: "empty", warning: "", shown: true },
            { tag: "none", warning: null, shown: false },
        ]
    }

    function test_capacityBanner(data) {
        const screen = open("panelsCapacity")
        driver.setCapacityWarning(data.warning)
        const banner = child(screen, "capacityBanner")
        compare(banner.visible, data.shown)
        compare(banner.detail, data.warning ?? "")
        compare(banner.title, "Место на диске")
    }

    // The accept button runs the fill (the engine-less model keeps the record, so the screen
    // drops it); the cancel button and Escape only drop it.
    function test_fillDialogWaysOut_data() {
        return [
            { tag: "accept", action: "acceptButton",
              calls: ["pendingCapacityFill=video|project-5,project-6|Съёмка 3", "fillRemainingDiskCapacity()",
                      "pendingCapacityFill=none"] },
            { tag: "cancel", action: "cancelButton",
              calls: ["pendingCapacityFill=video|project-5,project-6|Съёмка 3", "pendingCapacityFill=none"] },
            { tag: "escape", action: "",
              calls: ["pendingCapacityFill=video|project-5,project-6|Съёмка 3", "pendingCapacityFill=none"] },
        ]
    }

    function test_fillDialogWaysOut(data) {
        const screen = open("panelsCapacity")
        mouseClick(child(screen, "fillButton"))
        const dialog = child(screen, "fillDialog")
        tryVerify(() => dialog.opened)
        if (data.action === "")
            keyClick(Qt.Key_Escape)
        else
            mouseClick(child(dialog.contentItem, data.action))
        tryVerify(() => !dialog.visible)
        compare(driver.calls(), data.calls)
        compare(child(screen, "archivePresenter").fillDialogShown, false)
    }

    function test_routesToTheQueue() {
        const screen = open("panelsCapacity")
        const showAll = child(screen, "showAllButton")
        compare(showAll.text, "Показать все · 6")
        mouseClick(showAll)
        mouseClick(child(screen, "queueDetailsButton"))
        compare(driver.calls(), ["route=Очередь"])
    }

    function test_previewBoundary() {
        const screen = open("panelsCapacity")
        const texts = visibleTexts(child(screen, "queuePreview"), [])
        const marker = texts.indexOf("дальше на этот диск не поместится · подготовьте следующий")
        verify(marker > 0, texts)
        compare(texts.filter(t => t === "не поместится сюда").length, 3)
        verify(texts.indexOf("частично · 5 из 12") >= 0, texts)
        verify(child(screen, "diskForecast").visible)
        verify(child(screen, "nextDiskWarning").visible)
    }

    function test_checkResults() {
        const screen = open("panelsCheck")
        verify(child(screen, "checkResults").visible)
        verify(!child(screen, "capacitySection").visible)
        compare(child(screen, "tile:Уже на диске").value, "1\u00a0950")
        const line = child(screen, "exclusionLine")
        verify(line.text.startsWith("Почему исключено: исключённая папка — 7; нет в последнем сканировании — 7; "),
               line.text)
        verify(line.lineCount <= 3, line.lineCount)
        compare(child(screen, "previewEmpty").text,
                "Очередь пуста — сверьтесь с Dropbox и поставьте найденное в очередь.")
    }

    function test_everyPanelControlHasAnAccessibleName_data() {
        return [{ tag: "panelsProject" }, { tag: "panelsPreflight" }, { tag: "panelsCapacity" },
                { tag: "panelsCheck" }]
    }

    function test_everyPanelControlHasAnAccessibleName(data) {
        const screen = open(data.tag)
        for (const name of ["transferPanel", "planPanel", "queuePreview", "diskForecast"]) {
            const panel = child(screen, name)
            if (panel.visible)
                verify(panel.Accessible.name !== "", name)
        }
        for (const name of ["fillButton", "showAllButton", "queueDetailsButton"]) {
            const button = findChild(screen, name)
            if (button && button.visible)
                verify(button.Accessible.name !== "", name)
        }
    }
}
