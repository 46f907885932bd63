// The global header over the scripted model: wide at 1120 (figures, video chip, update
// button), compact at 1119.5 with the popover that Escape and a press outside close; the
// island's main button, its menu items and the space bar reach the model for video; the
// space bar leaves a focused text field and a check box reached by Tab alone, and pauses after
// a click left a button or check box with the focus; "stop after the current file"
// does nothing without an engine; every control is named; the island keeps its size; in the
// layout, "Запустить" goes through the shell's start confirmation.
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vandrel.Design
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "Header"
    width: 1400
    height: 500

    Component {
        id: headerPage

        Item {
            property alias header: header
            property alias field: field
            property alias check: check

            width: testCase.width
            height: 300

            VandrelGlobalHeader {
                id: header

                width: 1120
                height: 52
                model: driver.model
            }

            TextField {
                id: field

                objectName: "field"
                y: 120
                width: 200
            }

            CheckBox {
                id: check

                objectName: "check"
                y: 180
                text: "Отметка"
                // The style's own indicator draws a cached image that outlives the test.
                indicator: Rectangle {
                    implicitWidth: 16
                    implicitHeight: 16
                    color: check.checked ? "white" : "gray"
                }
            }
        }
    }

    Component {
        id: layoutPage

        SectionedLayout {
            width: 1400
            height: 700
            model: driver.model
        }
    }

    function init() {
        failOnWarning(/.*/)
        driver.fresh()
    }

    function makePage() {
        const page = createTemporaryObject(headerPage, testCase)
        verify(page)
        waitForRendering(page)
        return page
    }

    function byName(root, name) {
        const found = findChild(root, name)
        verify(found, name)
        return found
    }

    function videoRow(state) {
        return { id: "v", state: state, selectedFiles: 3 }
    }

    function test_wideAndCompact() {
        driver.setUpdate({ state: "available", version: "0.16.0" })
        headerDriver.setPerformance({ network: 50000, networkAverage: 50000, disk: 12345678, diskAverage: 11800000,
                                      bottleneck: "disk" })
        const page = makePage()
        const header = page.header
        verify(!header.compact)
        verify(byName(header, "performanceCluster").visible)
        verify(!byName(header, "compactPerformanceButton").visible)
        compare(byName(header, "videoChip").title, "Video 0")
        verify(byName(header, "videoChip").visible)
        verify(byName(header, "updateButton").visible)
        compare(byName(header, "updateLabel").text, "Обновить до 0.16.0")
        compare(byName(header, "photoChip").title, "Photo off")
        compare(byName(header, "accessText").text, "Dropbox: требуется вход")
        compare(byName(header, "accessText").color, VandrelTheme.warning)
        const network = byName(header, "networkMetric")
        compare(byName(network, "metricCurrent").text, "0 МБ/с")
        compare(byName(network, "metricAverage").text, "ср. 30 с —")
        compare(byName(header, "diskMetric").Accessible.name,
                "HDD →: сейчас 12,3 МБ/с, средняя за 30 секунд 11,8 МБ/с")
        const island = byName(header, "transferIsland")
        const update = byName(header, "updateButton")
        // The update button takes the room left before the island, at least its symbol.
        header.width = 1400
        verify(!byName(update, "updateLabel").truncated)
        compare(update.height, 28)
        compare(island.mapToItem(header, island.width, 0).x, header.width - 16)
        header.width = 1200
        verify(update.width >= 28 && update.width < update.implicitWidth, update.width)
        compare(island.mapToItem(header, island.width, 0).x, header.width - 16)
        header.width = 1120
        verify(update.visible)
        driver.setUpdate({ state: "upToDate" })
        verify(!update.visible)
        tryVerify(() => island.mapToItem(header, island.width, 0).x === header.width - 16, 5000, "the row fits at 1120")
        driver.setUpdate({ state: "available", version: "0.16.0" })

        header.width = 1119.5
        verify(header.compact)
        verify(!byName(header, "performanceCluster").visible)
        verify(!byName(header, "videoChip").visible)
        verify(!byName(header, "updateButton").visible)
        const button = byName(header, "compactPerformanceButton")
        verify(button.visible)
        compare(button.Accessible.name, "Показатели передачи Dropbox и записи HDD")
        compare(byName(button, "compactNetwork").text, "0,0")
        compare(byName(button, "compactDisk").text, "12,3")
        compare(island.width, 300)
        compare(island.height, 34)
    }

    function test_popoverOpensAndCloses() {
        headerDriver.setPerformance({ network: 12345678, networkAverage: 11800000, bottleneck: "retry" })
        const page = makePage()
        const header = page.header
        header.width = 1100
        const button = byName(header, "compactPerformanceButton")
        const popover = byName(header, "performancePopover")
        mouseClick(button)
        verify(header.showsCompactPerformance)
        tryVerify(() => popover.opened)
        compare(byName(popover.contentItem, "bottleneckText").text, "Повторная попытка")
        compare(byName(byName(popover.contentItem, "popoverCluster"), "metricCurrent").text, "12,3 МБ/с")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !popover.visible)
        compare(header.showsCompactPerformance, false)

        mouseClick(button)
        tryVerify(() => popover.opened)
        mouseClick(page, 1300, 280)
        tryVerify(() => !popover.visible)
        compare(header.showsCompactPerformance, false)
    }

    function test_islandPhasesAndEnabled() {
        const page = makePage()
        const island = byName(page.header, "transferIsland")
        const main = byName(island, "mainButton")
        compare(byName(island, "statusText").text, "Очередь пуста")
        compare(byName(main, "buttonLabel").text, "Нет задач")
        verify(!main.enabled)
        compare(main.Accessible.name, "Глобальное управление Video Queue: Нет задач")
        compare(main.Accessible.description, "В подтверждённой Video Queue нет файлов для продолжения")
        compare(byName(island, "islandStatus").Accessible.name, "Состояние Video Queue: Очередь пуста")
        driver.setQueue([videoRow("queued")])
        compare(byName(main, "buttonLabel").text, "Запустить")
        verify(!main.enabled, "not authorised")
        headerDriver.setAuthorized(true)
        verify(main.enabled)
        headerDriver.setPauseInFlight(true)
        verify(!main.enabled, "a pause in flight")
        headerDriver.setPauseInFlight(false)
        driver.setQueue([videoRow("failed_needs_attention")])
        compare(byName(main, "buttonLabel").text, "Исправить")
        compare(island.width, 300)
        compare(island.height, 34)
        compare(main.width, 96)
    }

    function test_mainButtonMenuAndSpace() {
        headerDriver.recordFlags()
        headerDriver.setAuthorized(true)
        driver.setQueue([videoRow("queued")])
        const page = makePage()
        const island = byName(page.header, "transferIsland")
        mouseClick(byName(island, "mainButton"))
        verify(driver.calls().indexOf("showContinuousQueueConfirmation=true") >= 0, driver.calls())
        driver.setQueue([videoRow("downloading")])
        island.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(driver.calls().filter(c => c.startsWith("pauseTrack")), ["pauseTrack(video, true)"])

        const menuButton = byName(island, "menuButton")
        compare(menuButton.Accessible.name, "Дополнительные команды Video Queue")
        const menu = byName(island, "islandMenu")
        mouseClick(menuButton)
        tryVerify(() => menu.opened)
        const downloadNext = byName(menu, "downloadNextItem")
        verify(!downloadNext.enabled, "a running row")
        compare(menu.count, 3, "not listed")
        // A phase change while the menu is open updates its items.
        driver.setQueue([videoRow("queued")])
        verify(downloadNext.enabled)
        mouseClick(downloadNext)
        tryVerify(() => !menu.visible)
        verify(driver.calls().indexOf("downloadNextFileOnly(video)") >= 0, driver.calls())

        headerDriver.setContinuous(true)
        mouseClick(menuButton)
        tryVerify(() => menu.opened)
        compare(menu.count, 4)
        let stopItem = menu.itemAt(3)
        compare(stopItem.text, "Остановить после текущего файла")
        verify(!downloadNext.enabled)
        mouseClick(stopItem)
        tryVerify(() => !menu.visible)
        compare(driver.calls().filter(c => c.startsWith("stopAfterCurrentFile")), [], "no engine")
        headerDriver.giveEngine()
        mouseClick(menuButton)
        tryVerify(() => menu.opened)
        stopItem = menu.itemAt(3)
        mouseClick(stopItem)
        tryVerify(() => !menu.visible)
        compare(driver.calls().filter(c => c.startsWith("stopAfterCurrentFile")), ["stopAfterCurrentFile(video)"])

        mouseClick(menuButton)
        tryVerify(() => menu.opened)
        mouseClick(byName(menu, "openQueueItem"))
        compare(driver.selection(), "Очередь")
    }

    function test_spaceLeavesFocusedControlsAlone() {
        headerDriver.setAuthorized(true)
        driver.setQueue([videoRow("downloading")])
        const page = makePage()
        page.field.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(page.field.text, " ")
        page.check.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        verify(page.check.checked)
        compare(driver.calls().filter(c => c.startsWith("pauseTrack")), [])
        // Nothing that takes the key holds the focus: the space bar pauses.
        page.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(driver.calls().filter(c => c.startsWith("pauseTrack")), ["pauseTrack(video, true)"])
    }

    // A button or check box keeps the focus after a click without showing it: Space then
    // pauses and leaves the control alone; reached by Tab, the control takes Space again.
    function test_spaceAfterAClick() {
        headerDriver.setAuthorized(true)
        driver.setQueue([videoRow("downloading")])
        const page = makePage()
        mouseClick(page.check)
        verify(page.check.checked)
        verify(page.check.activeFocus)
        keyClick(Qt.Key_Space)
        verify(page.check.checked, "the clicked box keeps its mark")
        compare(driver.calls().filter(c => c.startsWith("pauseTrack")), ["pauseTrack(video, true)"])
        page.field.forceActiveFocus()
        page.check.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        verify(!page.check.checked)
        compare(driver.calls().filter(c => c.startsWith("pauseTrack")).length, 1)
    }

    // In the layout: a sidebar row clicked keeps the focus; Space pauses and selects nothing.
    function test_spaceAfterASidebarClick() {
        headerDriver.setAuthorized(true)
        driver.setQueue([videoRow("downloading")])
        const layout = createTemporaryObject(layoutPage, testCase)
        waitForRendering(layout)
        const row = byName(layout, "section1")
        mouseClick(row)
        verify(row.activeFocus)
        compare(driver.selection(), row.text)
        keyClick(Qt.Key_Space)
        compare(driver.calls().filter(c => c.startsWith("pauseTrack")), ["pauseTrack(video, true)"])
        compare(driver.selection(), row.text)
    }

    function test_updateButtonAndNames() {
        const longVersion = "9".repeat(200)
        driver.setUpdate({ state: "available", version: longVersion })
        const page = makePage()
        const header = page.header
        const update = byName(header, "updateButton")
        compare(update.Accessible.description, "Открывает безопасную установку в Настройках")
        verify(update.width <= 220)
        verify(byName(update, "updateLabel").truncated, "a long version elides")
        mouseClick(update)
        compare(driver.selection(), "Настройки")
        for (const name of ["updateButton", "mainButton", "menuButton", "islandStatus", "networkMetric", "diskMetric",
                            "accessLine"])
            verify(byName(header, name).Accessible.name !== "", name)
        header.width = 1000
        verify(byName(header, "compactPerformanceButton").Accessible.name !== "")
        driver.setUpdate({ state: "installing", version: "1" })
        header.width = 1400
        verify(!update.visible)
    }

    // In the layout: "Запустить" asks the shell's start confirmation, whose "Начать" starts the
    // video queue.
    function test_startThroughTheShellsConfirmation() {
        headerDriver.setAuthorized(true)
        driver.setQueue([videoRow("queued")])
        const layout = createTemporaryObject(layoutPage, testCase)
        waitForRendering(layout)
        const header = byName(layout, "globalHeader")
        mouseClick(byName(header, "mainButton"))
        const dialog = byName(layout, "startConfirmation")
        tryVerify(() => dialog.opened)
        compare(byName(dialog, "dialogTitle").text, "Начать архивирование «Видео»?")
        const accept = byName(dialog, "acceptButton")
        compare(accept.text, "Начать")
        mouseClick(accept)
        tryVerify(() => driver.calls().indexOf("continueQueue(video)") >= 0, 5000, driver.calls().join(", "))
        tryVerify(() => !dialog.visible)
    }
}
