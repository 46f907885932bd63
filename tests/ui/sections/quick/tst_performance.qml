// The performance card over a scripted model's video performance, offscreen: the chart
// draws the retry tint over a hash column and the two lines at their computed points; the
// details open and close (button, Escape, a press outside) writing the card's flag back and
// take a new snapshot in place while open; the card keeps its heights with long texts; the
// chart takes tiny and crowded canvases without a warning.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "PerformanceCard"

    OverviewViewPresenter {
        id: logic

        model: driver.model
    }

    VandrelPerformanceCard {
        id: card

        x: 20
        y: 20
        width: 808
        bottleneckTitle: logic.bottleneckTitle
        bottleneckSymbol: logic.bottleneckSymbol
        bottleneckTone: logic.bottleneckTone
        networkCurrentText: logic.networkCurrentText
        networkAverageText: logic.networkAverageText
        networkAccessibleName: logic.networkAccessibleName
        durableCurrentText: logic.durableCurrentText
        durableAverageText: logic.durableAverageText
        durableAccessibleName: logic.durableAccessibleName
        detailRows: logic.detailRows
        detailValues: logic.detailValues
        points: logic.chartPoints
    }

    VandrelPerformanceCard {
        id: longCard

        readonly property string longText: "Очень длинный текст, который не помещается в отведённую ему ширину метрики и заголовка"

        x: 20
        y: 700
        width: 808
        bottleneckTitle: longText
        bottleneckSymbol: "clock.fill"
        networkCurrentText: longText
        networkAverageText: longText
        durableCurrentText: longText
        durableAverageText: longText
        points: logic.chartPoints
    }

    PerformanceLineChart {
        id: loose

        x: 20
        y: 400
        width: 400
        height: 104
        points: logic.chartPoints
    }

    // Six buckets: network 100 (top edge), durable 50 (middle); 1 hash, 2 hash and retry,
    // 3 retry.
    function seed(extra) {
        const points = []
        for (let i = 0; i < 6; ++i)
            points.push({ network: 100, durable: 50, hash: i === 1 || i === 2, retry: i === 2 || i === 3 })
        const value = { bottleneck: "hashVerificationConcurrent", network: 12345678, networkAverage: 11800000,
                        durable: 100000, durableAverage: 99999, phase: "network_buffer_and_disk_writer",
                        bufferBytes: -5, bufferCapacity: 536870912, checkpoint: 1714557609, points: points }
        for (const key in extra)
            value[key] = extra[key]
        performanceDriver.setPerformance(value)
    }

    function byName(item, name) {
        return findChild(item, name)
    }

    function init() {
        failOnWarning(/.*/)
        driver.fresh()
        card.showsDetails = false
        tryVerify(() => !byName(card, "details").visible)
        seed({})
    }

    function blend(base, tint, alpha) {
        return Qt.rgba(base.r * (1 - alpha) + tint.r * alpha, base.g * (1 - alpha) + tint.g * alpha,
                       base.b * (1 - alpha) + tint.b * alpha, 1)
    }

    function near(actual, expected, tolerance, what) {
        for (const channel of ["r", "g", "b"])
            verify(Math.abs(actual[channel] - expected[channel]) <= tolerance,
                   what + " " + channel + ": " + actual + " against " + expected)
    }

    function test_chartDrawsShadingAndLines() {
        const chart = byName(card, "chart")
        compare(chart.width, 784)
        compare(chart.height, 104)
        const layout = chart.layout
        compare(layout.plot, Qt.rect(4, 4, 776, 96))
        compare(layout.yMax, 100)
        // The whole window, read at the chart's place in it (a grab of a nested item is cut at
        // its position in its parent).
        const image = grabImage(testCase)
        const origin = chart.mapToItem(testCase, 0, 0)
        const pixel = (x, y) => image.pixel(Math.round(origin.x + x), Math.round(origin.y + y))
        const step = 776 / 6
        const middle = (i) => Math.round(4 + (i + 0.5) * step)
        const y = 64  // between the grid lines at 52 and 76, below both lines
        const plain = pixel(middle(0), y)
        near(pixel(middle(1), y), blend(plain, VandrelTheme.verification, 0.13), 3 / 255, "hash")
        near(pixel(middle(2), y), blend(blend(plain, VandrelTheme.verification, 0.13), VandrelTheme.warning, 0.18),
             3 / 255, "retry over hash")
        near(pixel(middle(3), y), blend(plain, VandrelTheme.warning, 0.18), 3 / 255, "retry")
        near(pixel(middle(5), y), plain, 0, "no flags")
        // The lines at their points (network on the top edge, durable halfway), within a pixel.
        for (const i of [0, 2, 4]) {
            const x = Math.round(4 + 776 * (i + 0.5) / 5)
            const onLine = (lineY, colour, what) => {
                let found = false
                for (let dy = -1; dy <= 1 && !found; ++dy) {
                    const p = pixel(x, lineY + dy)
                    found = Math.abs(p.r - colour.r) < 0.06 && Math.abs(p.g - colour.g) < 0.06 && Math.abs(p.b - colour.b) < 0.06
                }
                verify(found, what + " at x " + x)
            }
            onLine(4, VandrelTheme.accent, "network line")
            onLine(52, VandrelTheme.success, "durable line")
        }
    }

    function test_headerTexts() {
        compare(byName(card, "bottleneckTitle").text, "Проверка + загрузка")
        compare(byName(card, "networkMetric").Accessible.name, "Dropbox: сейчас 12,3 МБ/с, средняя за 30 секунд 11,8 МБ/с")
        compare(byName(card, "durableMetric").Accessible.name, "Запись HDD: сейчас 0,1 МБ/с, средняя за 30 секунд 0 МБ/с")
        compare(byName(card, "chart").Accessible.name,
                "График скорости Dropbox download и durable HDD write за последние 10 минут; фиолетовые участки означают hash-проверку, оранжевые — retry")
    }

    function openDetails() {
        const button = byName(card, "detailsButton")
        mouseClick(button)
        compare(card.showsDetails, true)
        const details = byName(card, "details")
        tryVerify(() => details.opened)
        return details
    }

    function value(details, row) {
        return findChild(details.contentItem.item, "value" + row)
    }

    function test_detailsOpenAndClose_data() {
        return [{ tag: "button", close: () => mouseClick(byName(card, "detailsButton")) },
                { tag: "escape", close: () => keyClick(Qt.Key_Escape) },
                { tag: "press outside", close: () => mouseClick(testCase, 1000, 650) }]
    }

    function test_detailsOpenAndClose(data) {
        const details = openDetails()
        data.close()
        tryVerify(() => !details.visible)
        compare(card.showsDetails, false)
        verify(!details.contentItem.item, "content made only while open")
    }

    function test_detailsValuesAndInPlaceUpdate() {
        const details = openDetails()
        const phase = value(details, 0)
        compare(phase.value, "network_buffer_and_disk_writer")
        compare(value(details, 1).value, "Ноль КБ / 536,9 МБ")
        compare(value(details, 5).value, "10:00:09")
        seed({ phase: "x".repeat(300), bufferBytes: 1000 })
        verify(details.opened, "still open")
        compare(value(details, 0), phase, "the same row")
        compare(findChild(phase, "field").text, "x".repeat(300), "copied whole")
        const shown = findChild(phase, "shown")
        verify(shown.truncated, "elided")
        verify(shown.width < 560)
        compare(value(details, 1).value, "1 КБ / 536,9 МБ")
        compare(card.showsDetails, true)
    }

    function test_fixedHeightsWithLongTexts() {
        for (const each of [card, longCard]) {
            compare(each.height, 214)
            compare(byName(each, "content").height, 184)
            compare(byName(each, "headerRow").height, 38)
            compare(byName(each, "chart").height, 104)
            compare(byName(each, "networkMetric").width, 150)
            compare(byName(each, "durableMetric").width, 150)
        }
        verify(byName(longCard, "bottleneckTitle").truncated)
        verify(byName(longCard, "detailsButton").x + byName(longCard, "detailsButton").width <= longCard.width)
    }

    function test_chartSizes_data() {
        return [{ tag: "8 × 8", width: 8, height: 8, count: 6, plot: Qt.rect(4, 4, 1, 1) },
                { tag: "0 × 0", width: 0, height: 0, count: 6, plot: Qt.rect(4, 4, 1, 1) },
                { tag: "1,000 points on 400", width: 400, height: 104, count: 1000, plot: Qt.rect(4, 4, 392, 96) }]
    }

    function test_chartSizes(data) {
        const points = []
        for (let i = 0; i < data.count; ++i)
            points.push({ network: i % 13, durable: i % 7, hash: i % 5 === 0, retry: i % 9 === 0 })
        performanceDriver.setPerformance({ points: points })
        loose.width = data.width
        loose.height = data.height
        compare(loose.layout.plot, data.plot)
        verify(grabImage(loose))
        loose.width = 400
        loose.height = 104
    }
}
