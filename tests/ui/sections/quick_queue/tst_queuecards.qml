// The queue section's cards over the scripted model (manual clock): the active transfer card's
// fixed heights, symbols, no-file texts and detail rows; the summary card of the filter; the
// popovers opening and closing through the cards' flags and following a new row; a stalled
// row's seconds advancing on the refresh stamp alone; long texts on one line with whole
// tooltips; the shown row leaving the queue; a hidden card taking its open panel with it.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "QueueCards"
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
        id: metricRow

        QueueMetricRow {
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

    function card(view) {
        return byName(view, "activeTransferCard")
    }

    function downloading(extra) {
        const row = { id: "a", projectName: "Свадьба", bytesCompleted: 250, bytesTotal: 1000, selectedFiles: 10,
                      verifiedFiles: 3, lastByteAgo: 2, speed: 12345678 }
        for (const key in extra)
            row[key] = extra[key]
        return row
    }

    function detailLabels(popover) {
        const panel = popover.contentItem.item
        compare(panel.objectName, "detailPanel")
        const out = []
        for (const row of panel.rows)
            out.push(row.kind === "divider" ? "—" : row.label)
        return out
    }

    function test_heightsFollowTheLayoutWidth() {
        driver.setRows([downloading({})])
        const view = makeView()
        verify(card(view).visible)
        compare(view.width, 1200)
        compare(card(view).height, 268)
        testCase.width = 1000
        tryCompare(card(view), "height", 244)
        testCase.width = 1200
        tryCompare(card(view), "height", 268)
        compare(byName(card(view), "speed").width, 116)
        const metrics = byName(card(view), "metricsRow")
        verify(metrics.height > 20, "the metrics row is drawn: " + metrics.height)
        compare(metrics.metrics.length, 3)
    }

    function test_headerSymbolAndNoFileTexts() {
        driver.setRows([downloading({})])
        const view = makeView()
        compare(byName(card(view), "headerSymbol").name, "arrow.down.circle.fill")
        compare(byName(card(view), "speed").text, "12.3 МБ/с")
        compare(byName(card(view), "fileLine").text, "Подготавливаем следующий файл…")
        driver.setRows([downloading({ state: "verifying", currentFile: "/Съёмки/День 1/C0001.MP4" })])
        tryCompare(byName(card(view), "headerSymbol"), "name", "checkmark.shield")
        compare(byName(card(view), "fileLine").text, "C0001.MP4")
        card(view).showsDetails = true
        const popover = byName(card(view), "detailsPopover")
        tryVerify(() => popover.opened)
        const pathText = () => byName(byName(popover.contentItem.item, "detailRow_path"), "detailPath").text
        compare(pathText(), "/Съёмки/День 1/C0001.MP4")
        driver.setRows([downloading({})])
        tryVerify(() => pathText() === "Подготавливаем следующий файл…")
        verify(popover.opened, "a new row keeps the panel open")
    }

    function test_detailRowsByTheirConditions() {
        driver.setRows([downloading({})])
        const view = makeView()
        card(view).showsDetails = true
        const popover = byName(card(view), "detailsPopover")
        tryVerify(() => popover.opened)
        compare(detailLabels(popover), ["Текущая загрузка", "Полный Dropbox path", "Точное состояние", "Прогресс",
                                        "Последний полученный байт", "Безопасно закреплено на диске"])
        driver.setRows([downloading({ eta: { status: "ready", seconds: 5400, basis: 3 }, currentChunk: 7,
                                      bufferBytes: 10, bufferCapacity: 100, pipelinePhase: "odd_phase" })])
        tryCompare(detailLabels(popover), "length", 10)
        compare(detailLabels(popover), ["Текущая загрузка", "Полный Dropbox path", "Точное состояние", "Прогресс",
                                        "Прогноз текущего архива", "Durable checkpoint", "Последний полученный байт",
                                        "Безопасно закреплено на диске", "RAM-буфер сети", "Этап конвейера"])
        const panel = popover.contentItem.item
        compare(panel.rows[9].value, "odd_phase")
        compare(panel.rows[5].value, "7 MiB")
        verify(findChild(panel, "detailEstimate"))
    }

    function test_popoversOpenAndCloseThroughTheirFlags() {
        driver.setRows([downloading({})])
        driver.setAggregate({ totalProjects: 2, remainingProjects: 1, totalFiles: 5, verifiedFiles: 1,
                              eta: { status: "warming_up" } })
        const view = makeView()
        const aggregate = byName(view, "queueAggregateCard")
        tryVerify(() => aggregate.visible)
        for (const owner of [card(view), aggregate]) {
            verify(!owner.showsDetails, "false when made")
            const popover = byName(owner, "detailsPopover")
            const button = byName(owner, "detailsButton")
            mouseClick(button)
            tryVerify(() => popover.opened)
            verify(owner.showsDetails)
            verify(popover.contentItem.item)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !popover.visible)
            verify(!owner.showsDetails, "closing clears the card's flag")
            mouseClick(button)
            tryVerify(() => popover.opened)
            owner.showsDetails = false
            tryVerify(() => !popover.visible)
            verify(!popover.contentItem.item, "content only while open")
        }
    }

    function test_capacityCardOnATrackFilter() {
        driver.setRows([downloading({})])
        driver.setAggregate({ totalProjects: 1, eta: { status: "ready" } })
        driver.setForecast("photo", { fitting: 2, additionalBytes: 0 })
        const view = makeView()
        const aggregate = byName(view, "queueAggregateCard")
        const capacity = byName(view, "capacityForecastCard")
        tryVerify(() => aggregate.visible)
        verify(!capacity.visible)
        compare(byName(aggregate, "compactRow").height, 58)
        driver.setFilter("photo")
        tryVerify(() => capacity.visible)
        verify(!aggregate.visible)
        verify(!card(view).visible, "the video row is not on the photo filter")
        compare(capacity.title, "Ёмкость диска · Фото")
        compare(byName(capacity, "compactRow").height, 58)
        capacity.showsDetails = true
        const popover = byName(capacity, "detailsPopover")
        tryVerify(() => popover.opened)
        compare(byName(popover.contentItem.item, "timeLine").text,
                "Для прогноза времени пока недостаточно устойчивых данных; объёмный расчёт уже точный.")
        driver.setForecast("photo", { fitting: 2, additionalBytes: 1, additionalDisks: 1, etaSeconds: 3725, basisMinutes: 4 })
        tryCompare(byName(popover.contentItem.item, "timeLine"), "text",
                   "При текущем устойчивом темпе диск заполнится примерно через 1:02:05 · по средней скорости за 4 мин.")
        driver.setFilter("video")
        tryVerify(() => !capacity.visible)
        tryVerify(() => !popover.visible, 5000, "the panel goes with its card")
        verify(!capacity.showsDetails)
    }

    function test_stalledSecondsAdvanceOnTheRefreshStampAlone() {
        driver.setRows([downloading({ lastByteAgo: 20 })])
        const view = makeView()
        const line = byName(card(view), "activityLine")
        compare(line.text, "Нет данных 20 сек.")
        compare(line.toolTipText, "Нет данных 20 сек. — запрос ещё выполняется")
        driver.advance(5)
        compare(line.text, "Нет данных 20 сек.", "no timer of its own")
        driver.markRefreshed()
        tryCompare(line, "text", "Нет данных 25 сек.")
    }

    function test_longTextsStayOnOneLine() {
        const name = "Очень длинное название проекта ".repeat(17).slice(0, 500)
        const file = "Файл с очень длинным именем ".repeat(12) + ".MP4"
        const path = "/" + "Папка/".repeat(700) + file
        verify(path.length > 4096)
        driver.setRows([downloading({ projectName: name, currentFile: path, state: "failed_needs_attention",
                                      lastError: "Ошибка ".repeat(60) })])
        const view = makeView()
        const heightBefore = card(view).height
        for (const lineName of ["projectLine", "fileLine", "activityLine"]) {
            const line = byName(card(view), lineName)
            compare(line.lineCount, 1, lineName)
            verify(line.width <= card(view).width, lineName)
        }
        verify(byName(card(view), "projectLine").truncated)
        verify(byName(card(view), "fileLine").truncated)
        compare(byName(card(view), "projectLine").toolTipText, name)
        compare(byName(card(view), "fileLine").toolTipText, file)
        verify(byName(card(view), "activityLine").toolTipText.startsWith("Требуется внимание • Ошибка"))
        compare(card(view).height, heightBefore)
    }

    function test_theShownRowLeavesTheQueue() {
        driver.setRows([downloading({ id: "a", projectName: "Первый" }), downloading({ id: "b", projectName: "Второй" })])
        const view = makeView()
        compare(byName(card(view), "projectLine").text, "Первый")
        card(view).showsDetails = true
        tryVerify(() => byName(card(view), "detailsPopover").opened)
        driver.setRows([downloading({ id: "b", projectName: "Второй" })])
        tryCompare(byName(card(view), "projectLine"), "text", "Второй")
        const popover = byName(card(view), "detailsPopover")
        driver.setRows([])
        tryVerify(() => !card(view).visible)
        compare(byName(card(view), "projectLine").text, "")
        tryVerify(() => !popover.visible, 5000, "the panel goes with its card")
        verify(!card(view).showsDetails, "and the card's flag with it")
        driver.setRows([downloading({ id: "c", projectName: "Третий" })])
        tryVerify(() => card(view).visible)
        verify(!popover.visible, "the next transfer's card comes back closed")
    }

    // The metrics come and go with the cards (4, none, 3): a positioner places them, sharing
    // the width equally, and lets go of the freed ones.
    function test_metricRowFollowsItsCount() {
        const row = createTemporaryObject(metricRow, testCase, { width: 600 })
        verify(row)
        const place = byName(row, "metricPlace")
        verify(place instanceof Row, "placed by a positioner, not a layout")
        const metrics = () => {
            const out = []
            for (let i = 0; i < place.children.length; ++i)
                if (place.children[i].objectName === "metric")
                    out.push(place.children[i])
            return out
        }
        const four = [{ label: "a", value: "1" }, { label: "b", value: "2" }, { label: "c", value: "3" },
                      { label: "d", value: "4" }]
        for (const list of [four, [], four.slice(0, 3), [], four]) {
            row.metrics = list
            tryVerify(() => metrics().length === list.length, 5000, "count " + list.length)
            const width = (600 - 18 * (list.length - 1)) / list.length
            waitForRendering(row)
            metrics().forEach((metric, i) => {
                compare(metric.width, width)
                compare(metric.x, i * (width + 18))
                compare(metric.value, list[i].value)
            })
            verify(list.length === 0 || row.implicitHeight > 20, "height " + row.implicitHeight)
        }
    }

    function test_aggregateWithEveryConditionFalse() {
        driver.setRows([{ id: "q", state: "queued" }])
        driver.setAggregate({ eta: { status: "insufficient_data" } })
        const view = makeView()
        const aggregate = byName(view, "queueAggregateCard")
        tryVerify(() => aggregate.visible)
        verify(!card(view).visible, "a queued row is no active transfer")
        aggregate.showsDetails = true
        const popover = byName(aggregate, "detailsPopover")
        tryVerify(() => popover.opened)
        compare(detailLabels(popover), ["Объём, диск и дубликаты", "Проекты", "Файлы", "—", "Выбрано",
                                        "Уже есть и проверено", "Реально осталось скачать", "Safety reserve", "—",
                                        "Вся активная очередь"])
        driver.setRows([])
        tryVerify(() => !aggregate.visible, 5000, "an empty queue shows no totals")
        tryVerify(() => !popover.visible, 5000, "nor their panel")
        verify(!aggregate.showsDetails)
    }
}
