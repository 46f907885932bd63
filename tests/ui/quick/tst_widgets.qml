// Headers, chips, banners, metrics, dots, rules, empty states, symbols and the check box's
// indicator: the fixed sizes, the tone paints, plain text and accessible names.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtTest
import Vandrel.Design

GuardedTestCase {
    id: testCase

    name: "Widgets"

    Component {
        id: localBar

        VandrelLocalScreenBar {
            width: 800
            title: "Архив"
            subtitle: "Диски и папки"
        }
    }

    function test_localBarHeightAndPadding() {
        const bar = createTemporaryObject(localBar, testCase)
        compare(bar.height, 44)
        compare(bar.children[0].anchors.leftMargin, 20)
        bar.compactLayout = true
        compare(bar.height, 40)
        compare(bar.children[0].anchors.leftMargin, 16)
        compare(bar.Accessible.name, "Архив")
    }

    Component {
        id: screenHeader

        VandrelScreenHeader {
            width: 300
            title: "Очередь"
            subtitle: "Очень длинный подзаголовок экрана, которому нужно гораздо больше двух строк, чтобы уместиться целиком в узкой колонке"
        }
    }

    function test_screenHeaderSubtitleKeepsTwoLines() {
        const header = createTemporaryObject(screenHeader, testCase)
        waitForRendering(header)
        const subtitle = header.children[0].children[0].children[1]
        compare(subtitle.lineCount, 2)
        verify(subtitle.truncated)
        verify(header.height >= 44)
    }

    Component {
        id: sectionTitle

        VandrelSectionTitle {
            width: 400
            title: "Диски"
        }
    }

    function test_sectionTitleAlone() {
        const title = createTemporaryObject(sectionTitle, testCase)
        compare(title.height, 32)
        verify(!title.children[0].children[0].visible)  // no symbol column
    }

    Component {
        id: chip

        VandrelStatusChip {
            title: "Требует внимания при следующей проверке диска"
            color: VandrelTheme.warning
        }
    }

    function test_chips() {
        const plain = createTemporaryObject(chip, testCase)
        waitForRendering(plain)
        compare(plain.height, 22)
        const fill = findChild(plain, "chipFill")
        verify(Qt.colorEqual(fill.color, Qt.rgba(VandrelTheme.warning.r, VandrelTheme.warning.g,
                                                 VandrelTheme.warning.b, 0.11)))
        verify(Qt.colorEqual(fill.border.color, VandrelTheme.border))
        compare(plain.Accessible.name, plain.title)
        const bold = createTemporaryObject(chip, testCase, { emphasized: true, systemImage: "checkmark.circle.fill" })
        verify(Qt.colorEqual(findChild(bold, "chipFill").color, VandrelTheme.warning))
        verify(Qt.colorEqual(bold.foreground, "white"))
        compare(bold.height, 22)
        verify(bold.width > plain.width)
    }

    Component {
        id: banner

        VandrelBanner {
            width: 700
        }
    }

    SignalSpy {
        id: actions

        signalName: "actionTriggered"
    }

    function test_banner_data() {
        return [
            { tag: "info", tone: VandrelTone.Info, color: VandrelTheme.accent, symbol: "info.circle.fill" },
            { tag: "success", tone: VandrelTone.Success, color: VandrelTheme.success, symbol: "checkmark.circle.fill" },
            { tag: "warning", tone: VandrelTone.Warning, color: VandrelTheme.warning,
              symbol: "exclamationmark.triangle.fill" },
            { tag: "danger", tone: VandrelTone.Danger, color: VandrelTheme.danger, symbol: "xmark.octagon.fill" },
        ]
    }

    function test_banner(data) {
        const b = createTemporaryObject(banner, testCase, {
            tone: data.tone, title: "Диск отключён", detail: "Подключите диск «Архив 01»", actionTitle: "Повторить" })
        waitForRendering(b)
        compare(findChild(b, "toneSymbol").name, data.symbol)
        verify(Qt.colorEqual(findChild(b, "toneSymbol").color, data.color))
        verify(Qt.colorEqual(b.color, Qt.rgba(data.color.r, data.color.g, data.color.b, 0.1)))
        verify(Qt.colorEqual(b.border.color, Qt.rgba(data.color.r, data.color.g, data.color.b, 0.35)))
        const detail = findChild(b, "detail")
        verify(detail.readOnly && detail.selectByMouse)
        detail.selectAll()
        compare(detail.selectedText, "Подключите диск «Архив 01»")
        const button = findChild(b, "action")
        compare(button.text, "Повторить")
        compare(button.mapToItem(b, button.width, 0).x, b.width - 12)  // at the trailing edge
        actions.target = b
        actions.clear()
        mouseClick(button)
        compare(actions.count, 1)
    }

    function test_bannerWithTitleOnly() {
        const b = createTemporaryObject(banner, testCase, { title: "Готово" })
        verify(!findChild(b, "detail").visible)
        verify(!findChild(b, "action").visible)
    }

    Component {
        id: bannerInLayout

        ColumnLayout {
            width: 652
            visible: false

            VandrelBanner {
                tone: VandrelTone.Info
            }
        }
    }

    // A long detail beside the action wraps in the room the button leaves, and the banner
    // (in a layout, filled while hidden and then shown, as a step of a sheet) grows to hold
    // it; a long action title is narrowed.
    function test_bannerHoldsALongDetail_data() {
        return [
            { tag: "short action", action: "Перенести не начатые", narrowed: false },
            { tag: "long action", action: "Перенести не начатые проекты на новый диск прямо сейчас, не дожидаясь проверки",
              narrowed: true },
        ]
    }

    function test_bannerHoldsALongDetail(data) {
        const layout = createTemporaryObject(bannerInLayout, testCase)
        waitForRendering(layout)
        const b = layout.children[0]
        b.title = "Это другой диск, чем раньше"
        b.detail = "В очереди есть незавершённые проекты, привязанные к прежнему диску. Для нового пустого диска их можно перенести — партии, уже начатые на старом диске, остаются там."
        b.actionTitle = data.action
        layout.visible = true
        waitForRendering(layout)
        tryVerify(() => b.height === b.implicitHeight)
        compare(b.width, 652)
        const detail = findChild(b, "detail")
        const button = findChild(b, "action")
        tryVerify(() => detail.mapToItem(b, 0, detail.height).y <= b.height - 12, 1000, "the detail ends inside")
        verify(detail.lineCount > 1)
        const right = detail.mapToItem(b, detail.width, 0).x
        verify(right <= button.mapToItem(b, 0, 0).x - 12, "the detail stops before the button: " + right)
        compare(button.width < button.implicitWidth, data.narrowed)
        verify(button.width <= b.width * 0.45)
    }

    Component {
        id: metric

        VandrelMetric {
            title: "Скачано"
            value: "12 ГБ"
        }
    }

    function test_metricWidthAndDot() {
        compare(createTemporaryObject(metric, testCase).width, 96)
        const wide = createTemporaryObject(metric, testCase, { title: "Проверено контрольными суммами за сегодня" })
        verify(wide.width > 96)
        const dot = createTemporaryObject(dotComponent, testCase)
        compare(dot.width, 8)
        compare(dot.height, 8)
        compare(dot.radius, 4)
    }

    Component {
        id: dotComponent

        VandrelStatusDot {
            color: VandrelTheme.success
        }
    }

    Component {
        id: markup

        Column {
            VandrelBanner {
                width: 500
                title: "<b>жирный</b> <img src=\"http://127.0.0.1:1/x.png\">"
                detail: "<i>курсив</i>"
            }

            VandrelStatusChip {
                title: "<b>x</b>"
            }
        }
    }

    function test_markupShowsAsTyped() {
        const column = createTemporaryObject(markup, testCase)
        waitForRendering(column)
        const b = column.children[0]
        const title = findChild(b, "title")
        compare(title.textFormat, Text.PlainText)
        compare(title.text, "<b>жирный</b> <img src=\"http://127.0.0.1:1/x.png\">")
        compare(findChild(b, "detail").textFormat, TextEdit.PlainText)
        compare(findChild(b, "detail").text, "<i>курсив</i>")
        compare(findChild(b, "detail").length, "<i>курсив</i>".length)
        const chipText = column.children[1].children[1].children[1]
        compare(chipText.textFormat, Text.PlainText)
    }

    Component {
        id: emptyState

        VandrelEmptyState {
            width: 900
            title: "Очередь пуста"
            systemImage: "tray"
            description: "Когда появятся новые проекты, они будут здесь. Длинное описание переносится по словам внутри колонки шириной не больше четырёхсот двадцати точек."
        }
    }

    function test_emptyStateWidth() {
        const state = createTemporaryObject(emptyState, testCase)
        waitForRendering(state)
        compare(state.children[0].width, 420)
        verify(state.children[0].children[2].lineCount > 1)
    }

    Component {
        id: explained

        Item {
            property alias tip: tip

            width: 120
            height: 24

            VandrelToolTip {
                id: tip

                text: "<b>/Clients</b>"
            }
        }
    }

    // Asked to show, the tooltip shows only while the item it explains stands in a window: a
    // row a list has let go of can still read as hovered, and opening there warned of no
    // window to open in (a warning fails this test).
    function test_toolTipShowsOnlyInAWindow() {
        const loose = createTemporaryObject(explained, null)
        loose.tip.shown = true
        wait(0)
        verify(!loose.tip.visible)

        const held = createTemporaryObject(explained, testCase)
        held.tip.shown = true
        tryCompare(held.tip, "opened", true)
        held.parent = null
        tryCompare(held.tip, "visible", false)
        held.parent = testCase
        tryCompare(held.tip, "opened", true)
        held.tip.shown = false
        tryCompare(held.tip, "visible", false)
    }

    Component {
        id: symbol

        VandrelSymbol {
            name: "pause.circle.fill"
            color: "#ff0000"
            size: 48
        }
    }

    // The glyph is scaled from its 24 px grid and filled odd-even: the circle is red, the two
    // bars cut out of it and the corners outside it are clear; a name without a glyph draws
    // nothing and says so.
    function test_symbolFillsItsGlyph() {
        const item = createTemporaryObject(symbol, testCase)
        compare(item.implicitWidth, 48)
        waitForRendering(item)
        let image = grabImage(item)
        verify(Qt.colorEqual(image.pixel(24, 24), "#ff0000"), "inside the circle, between the bars")
        verify(Qt.colorEqual(image.pixel(40, 24), "#ff0000"), "inside the circle, right of the bars")
        verify(!Qt.colorEqual(image.pixel(19, 24), "#ff0000"), "inside the left bar")
        verify(!Qt.colorEqual(image.pixel(2, 2), "#ff0000"), "outside the circle")
        ignoreWarning("VandrelSymbol: no glyph for the symbol \"gear.badge\"")
        item.name = "gear.badge"
        waitForRendering(item)
        image = grabImage(item)
        verify(!Qt.colorEqual(image.pixel(24, 24), "#ff0000"))
    }

    Component {
        id: checkBox

        CheckBox {
            id: box

            text: "Только ошибки"
            indicator: VandrelCheckIndicator {
                control: box
            }
        }
    }

    // The box's fill and checkmark follow its state; the keyboard focus ring shows on the
    // accent fill of a checked box (it stands off the box), not for a click.
    function test_checkIndicator() {
        const box = createTemporaryObject(checkBox, testCase)
        const ring = findChild(box.indicator, "focusRing"), mark = findChild(box.indicator, "checkmark")
        verify(Qt.colorEqual(box.indicator.color, VandrelTheme.control))
        verify(!mark.visible)
        mouseClick(box)
        verify(box.checked)
        verify(Qt.colorEqual(box.indicator.color, VandrelTheme.accent))
        verify(mark.visible)
        verify(box.activeFocus)
        verify(!ring.visible, "a click shows no ring")
        testCase.forceActiveFocus()
        box.forceActiveFocus(Qt.TabFocusReason)
        verify(ring.visible)
        compare(ring.width, box.indicator.width + 6)
    }
}
