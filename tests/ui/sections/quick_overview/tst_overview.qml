// The overview over the scripted model (manual clock), offscreen: the width rule at 1049 and
// 1050 px; every card and panel button selecting its section; the next-step button deciding at
// the click; the activity's stop logging the stopping activity before the one cancel; the
// sources-step button's rule; the progress indicator by case; the freshness clock ticking while
// shown and stopping while hidden; the project in transfer; long texts kept on their lines with
// the cards' heights; a republish changing the cards' and queue lines' texts in place.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "Overview"
    width: 1200
    height: 1400

    Component {
        id: viewPage

        OverviewView {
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

    function gridCards(view) {
        const grid = byName(view, "statusGrid")
        const out = []
        for (let i = 0; i < grid.children.length; ++i)
            if (grid.children[i].eyebrow !== undefined)
                out.push(grid.children[i])
        return out
    }

    function test_widthRule_data() {
        return [
            { tag: "1049", width: 1049, columns: 2, spacing: 12, padding: 16, panelColumns: 1 },
            { tag: "1050", width: 1050, columns: 4, spacing: 16, padding: 20, panelColumns: 2 },
        ]
    }

    function test_widthRule(data) {
        testCase.width = data.width
        const view = makeView()
        const grid = byName(view, "statusGrid")
        compare(grid.columns, data.columns)
        compare(grid.columnSpacing, data.spacing)
        compare(grid.rowSpacing, data.spacing)
        const content = byName(view, "overviewContent")
        compare(content.x, data.padding)
        compare(content.spacing, data.spacing)
        compare(byName(view, "panels").columns, data.panelColumns)
        const cards = gridCards(view)
        compare(cards.length, 4)
        for (const card of cards) {
            compare(card.height, 132)
            fuzzyCompare(card.width, cards[0].width, 1)
        }
        const side = byName(view, "sideColumn")
        const active = byName(view, "activePanel")
        if (data.panelColumns === 2) {
            compare(side.width, 400)
            compare(active.width + data.spacing + 400, content.width)
            compare(active.y, side.y)
        } else {
            compare(side.width, content.width)
            compare(active.width, content.width)
            verify(side.y > active.y + active.height - 1)
        }
        testCase.width = 1200
    }

    function test_buttonsSetTheirSections() {
        const view = makeView()
        const cards = gridCards(view)
        const expected = ["Источники", "Назначения", "Назначения", "История и журналы"]
        for (let i = 0; i < 4; ++i) {
            driver.setSelection("Обзор")
            mouseClick(byName(cards[i], "statusAction"))
            compare(driver.selection(), expected[i], cards[i].eyebrow)
        }
        const panels = [["activePanel", "Очередь"], ["queuesPanel", "Очередь"], ["activityPanel", "История и журналы"]]
        for (const [name, section] of panels) {
            driver.setSelection("Обзор")
            mouseClick(byName(byName(view, name), "panelAction"))
            compare(driver.selection(), section, name)
        }
        compare(driver.calls(), [], "navigation calls no command")
    }

    function test_nextStepDecidesAtTheClick() {
        const view = makeView()
        const card = byName(view, "nextActionCard")
        compare(card.title, "Нужен read-only Inventory")
        compare(card.buttonTitle, "Открыть источники")
        compare(byName(view, "idleTitle").text, "Передача не запущена")
        compare(byName(view, "idleSymbol").name, "circle.dashed")
        mouseClick(byName(card, "nextStepButton"))
        compare(driver.selection(), "Источники")

        driver.setSelection("Обзор")
        driver.setInventory(2)
        compare(card.title, "Inventory готов")
        compare(card.buttonTitle, "Открыть Inventory")
        driver.setRows([{ id: "a", state: "queued", selectedFiles: 3 }])
        compare(card.title, "Очередь сохранена")
        compare(byName(view, "idleTitle").text, "Сеть сейчас не используется")
        mouseClick(byName(card, "nextStepButton"))
        compare(driver.selection(), "Очередь")

        driver.setSelection("Обзор")
        driver.setRows([{ id: "a", state: "verified", selectedFiles: 3, verifiedFiles: 3 }])
        compare(card.title, "Очередь завершена")
        driver.setActiveTracks(["photo"])
        compare(card.title, "Очередь завершена", "a photo transfer alone")
        driver.setActiveTracks(["video"])
        compare(card.title, "Video архив загружается")
        driver.setActiveTracks([])
        driver.setRows([])
        mouseClick(byName(card, "nextStepButton"))
        compare(driver.selection(), "Источники", "the step of the click: the inventory is ready")
    }

    function test_stopInventoryAnalysis() {
        driver.setActivity({ title: "Читаем Dropbox", detail: "Папка 1 из 3", progress: 0.4, inventoryRunning: true,
                             startedAgo: 3 })
        driver.seedInventoryTask()
        driver.setSelection("Источники")
        const view = makeView()
        const status = byName(view, "activityStatus")
        const button = byName(status, "activityAction")
        verify(button.visible)
        compare(button.text, "Остановить анализ")
        compare(byName(status, "activityState").text, "Работает")
        verify(!driver.inventoryCancelled())
        mouseClick(button)
        compare(driver.calls(), ["setActivity(Останавливаем Inventory… | Завершаем текущий read-only запрос и "
                                 + "сохраняем последний целый manifest. | 0.400000 | calm) cancelled:"])
        verify(driver.inventoryCancelled(), "then the one cancel")
        compare(byName(status, "activityTitle").text, "Останавливаем Inventory…")
        compare(driver.selection(), "Источники")
    }

    function test_sourcesStepButton_data() {
        return [
            { tag: "overview, empty inventory", selection: "Обзор", inventory: 0, attention: false, shown: true },
            { tag: "on sources", selection: "Источники", inventory: 0, attention: true, shown: false },
            { tag: "inventory present", selection: "Обзор", inventory: 1, attention: false, shown: false },
            { tag: "inventory present with attention", selection: "Обзор", inventory: 1, attention: true, shown: true },
            { tag: "queue section", selection: "Очередь", inventory: 0, attention: false, shown: true },
        ]
    }

    function test_sourcesStepButton(data) {
        driver.setInventory(data.inventory)
        driver.setActivity({ title: "Готово", attention: data.attention })
        driver.setSelection(data.selection)
        const view = makeView()
        const button = byName(byName(view, "activityStatus"), "activityAction")
        compare(button.visible, data.shown)
        compare(byName(view, "activityState").text, "Ожидает действия")
        if (!data.shown)
            return
        compare(button.text, "Перейти к следующему шагу в Sources")
        // In the side column of 400 px the title stays whole; the state word moves below it.
        verify(button.width >= button.implicitWidth - 0.5, "the title whole: " + button.width + " of "
               + button.implicitWidth)
        const state = byName(view, "activityState")
        verify(state.width >= state.implicitWidth - 0.5, "the state word whole")
        verify(state.visible)
        mouseClick(button)
        compare(driver.selection(), "Источники")
        verify(!button.visible)
        compare(driver.calls(), [])
    }

    function test_progressIndicator_data() {
        return [
            { tag: "nothing", activity: {}, bar: false, spinner: false },
            { tag: "start-up", activity: { bootstrapping: true }, bar: false, spinner: true },
            { tag: "half", activity: { progress: 0.5 }, bar: true, spinner: false, value: 0.5 },
            { tag: "half while working", activity: { progress: 0.5, foldersLoading: true }, bar: true, spinner: false,
              value: 0.5 },
        ]
    }

    function test_progressIndicator(data) {
        driver.setActivity(data.activity)
        const view = makeView()
        const bar = byName(view, "activityBar")
        const spinner = byName(view, "activitySpinner")
        compare(bar.visible, data.bar)
        compare(spinner.visible, data.spinner)
        if (data.bar)
            compare(bar.value, data.value)
    }

    function test_clockTicksWhileShownOnly() {
        driver.setActivity({ title: "Читаем Dropbox", inventoryRunning: true, startedAgo: 29 })
        const view = makeView()
        const text = byName(view, "freshnessText")
        const logic = view.presenter
        compare(text.text, "Активно • последнее обновление 29 сек. назад")
        compare(logic.freshnessDotTone, "success")
        verify(logic.activityShown)
        driver.advance(1)
        tryCompare(text, "text", "Dropbox отвечает медленно: последнее обновление 30 сек. назад", 5000,
                   "the next tick reads the model's clock")
        compare(logic.freshnessTextTone, "warning")
        verify(logic.clockRunning)
        view.visible = false
        verify(!logic.activityShown)
        verify(!logic.clockRunning, "the timer stops while hidden")
        driver.advance(90)
        compare(text.text, "Dropbox отвечает медленно: последнее обновление 30 сек. назад", "no tick while hidden")
        view.visible = true
        verify(logic.clockRunning)
        compare(text.text, "Нет нового ответа 120 сек. — можно безопасно отменить и повторить", "read again when shown")
    }

    function test_activeTransfer() {
        const view = makeView()
        verify(byName(view, "idleSummary").visible)
        verify(byName(view, "idleSummary").height >= 140)
        verify(!byName(view, "activeTransfer").visible)
        driver.setRows([{ id: "a", state: "waiting_for_new_disk" }, { id: "b", state: "downloading", projectName: "Свадьба",
                          bytesCompleted: 250, bytesTotal: 1000, speed: 12345678, etaSeconds: 3720 }])
        const transfer = byName(view, "activeTransfer")
        verify(transfer.visible)
        verify(!byName(view, "idleSummary").visible)
        compare(byName(transfer, "projectName").text, "Свадьба")
        compare(byName(transfer, "fileText").text, "Подготавливается следующий файл")
        compare(byName(transfer, "transferProgress").value, 0.25)
        compare(byName(byName(transfer, "speedMetric"), "metricValue").text, "12.3 МБ/с")
        compare(byName(byName(transfer, "remainingMetric"), "metricValue").text, "1 ч 2 мин")
        tryVerify(() => transfer.height >= 170, 1000, "at least 170 px: " + transfer.height)
        const lines = byName(view, "queuesPanel")
        tryVerify(() => findChild(lines, "lineValue") !== null)
    }

    // A layout must never be left listing an item a republish freed (Qt's layouts read a freed
    // item when its repeater's model is replaced between two layout passes): the cards and the
    // queue lines stay the same items while their texts change, here in a narrowed window.
    function test_republishChangesTheItemsInPlace() {
        testCase.width = 1049
        const view = makeView()
        const cards = gridCards(view)
        const lineValues = () => {
            const panel = byName(view, "queuesPanel")
            const out = []
            const walk = item => {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.objectName === "lineValue") out.push(child)
                    walk(child)
                }
            }
            walk(panel)
            return out
        }
        const lines = lineValues()
        compare(lines.length, 3)
        const before = lines.map(line => line.text)
        driver.setStatus(true, "Архив 2026", 2, 1, 0)
        driver.setRows([{ id: "a", state: "downloading", projectName: "Свадьба", bytesTotal: 10 }])
        waitForRendering(view)
        const after = gridCards(view)
        compare(after.length, 4)
        for (let i = 0; i < 4; ++i)
            verify(after[i] === cards[i], "card " + i + " kept")
        compare(after[1].title, "Архив 2026")
        const linesAfter = lineValues()
        compare(linesAfter.length, 3)
        for (let i = 0; i < 3; ++i)
            verify(linesAfter[i] === lines[i], "line " + i + " kept")
        verify(linesAfter.some((line, i) => line.text !== before[i]), "a line's value changed")
        testCase.width = 1200
    }

    function test_longTextsKeepTheirLines() {
        const longText = "Очень длинное название проекта со съёмки ".repeat(8).substring(0, 300)
        driver.setStatus(true, "/media/u/" + longText, 1, 0, 0)
        driver.setRows([{ id: "a", state: "downloading", projectName: longText, currentFile: "/" + longText + "/" + longText + ".MOV",
                          bytesTotal: 10 }])
        driver.setActivity({ title: longText, detail: longText })
        testCase.width = 1049
        const view = makeView()
        const transfer = byName(view, "activeTransfer")
        const project = byName(transfer, "projectName")
        compare(project.lineCount, 1)
        verify(project.truncated)
        const file = byName(transfer, "fileText")
        compare(file.lineCount, 1)
        verify(file.truncated)
        for (const card of gridCards(view)) {
            compare(card.height, 132)
            verify(byName(card, "statusTitle").lineCount <= 2)
        }
        compare(byName(view, "nextActionCard").height, 84)
        verify(byName(view, "nextStepDetail").lineCount <= 2)
        testCase.width = 1200
    }
}
