// The sidebar column over the scripted model and a stand-in of the shell's state: route
// buttons and Ctrl+1…5, the queue badge and the attention entry per job state, the footer's
// rows (a long value cut in the middle with its tool tip), the update section per state and
// its confirmation, and an accessible name on every control.
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vandrel.Design
import Vandrel.Shell
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "SidebarColumn"

    // The shell's state as the column sees it; `writes` logs each change in order.
    Component {
        id: shellState

        QtObject {
            property string route: "Архивирование"
            property bool attentionSheet: false
            property bool driveWizard: false
            property var writes: []

            onRouteChanged: writes = writes.concat(["route=" + route])
            onAttentionSheetChanged: writes = writes.concat(["attentionSheet=" + attentionSheet])
        }
    }

    Component {
        id: page

        Item {
            id: holder

            required property QtObject stub
            property int columnWidth: 240
            property alias column: column

            width: 1040
            height: 700

            VandrelSidebarColumn {
                id: column

                width: holder.columnWidth
                height: parent.height
                model: driver.model
                shell: holder.stub
            }
        }
    }

    property QtObject stub

    function init() {
        failOnWarning(/.*/)
        driver.reset()
        stub = createTemporaryObject(shellState, testCase)
    }

    function makeColumn(columnWidth) {
        const p = createTemporaryObject(page, testCase, { stub: stub, columnWidth: columnWidth || 240 })
        verify(p)
        waitForRendering(p)
        return p.column
    }

    function routeButtons(column) {
        const buttons = []
        for (let i = 0; i < 5; ++i)
            buttons.push(findChild(column, "route" + i))
        return buttons
    }

    function test_routeButtons() {
        const column = makeColumn()
        const buttons = routeButtons(column)
        compare(buttons.map(b => b.text), ["Архивирование", "Очередь", "Диски", "Каталог", "Настройки"])
        compare(buttons.map(b => b.Accessible.name), ["Архивирование", "Очередь", "Диски", "Каталог", "Настройки"])
        verify(buttons[0].selected)
        mouseClick(buttons[3])
        compare(stub.route, "Каталог")
        verify(buttons[3].selected)
        verify(!buttons[0].selected)
        compare(driver.calls(), [])
    }

    function test_shortcuts_data() {
        return [1, 2, 3, 4, 5].map(n => ({ tag: "Ctrl+" + n, key: String(n),
                                           route: ["Архивирование", "Очередь", "Диски", "Каталог", "Настройки"][n - 1] }))
    }

    function test_shortcuts(data) {
        stub.route = "Настройки"
        if (data.route === "Настройки")
            stub.route = "Архивирование"
        makeColumn()
        keyClick(data.key, Qt.ControlModifier)
        compare(stub.route, data.route)
    }

    function test_counts_data() {
        return [
            { tag: "empty queue", rows: [], badge: "", attention: "" },
            { tag: "all skipped or fully verified", rows: [
                  { id: "a", state: "skipped_for_now" },
                  { id: "b", state: "verified", selectedFiles: 4, verifiedFiles: 4 }], badge: "", attention: "" },
            { tag: "verified without files", rows: [{ id: "a", state: "verified" }], badge: "1", attention: "" },
            { tag: "four attention states", rows: [
                  { id: "a", state: "failed_needs_attention" }, { id: "b", state: "waiting_for_disk" },
                  { id: "c", state: "waiting_for_new_disk" }, { id: "d", state: "insufficient_space" }],
              badge: "4", attention: "Требует внимания · 4" },
            { tag: "waiting states count for the badge only", rows: [
                  { id: "a", state: "waiting_for_network" }, { id: "b", state: "retry_backoff" },
                  { id: "c", state: "paused" }, { id: "d", state: "failed_needs_attention" }],
              badge: "4", attention: "Требует внимания · 1" },
        ]
    }

    function test_counts(data) {
        driver.setQueue(data.rows)
        const column = makeColumn()
        const badge = findChild(column, "queueBadge")
        compare(badge.visible, data.badge !== "")
        if (data.badge !== "")
            compare(badge.text, data.badge)
        const entry = findChild(column, "attentionEntry")
        compare(entry.visible, data.attention !== "")
        if (data.attention !== "") {
            compare(entry.text, data.attention)
            compare(entry.Accessible.name, data.attention)
        }
    }

    function test_attentionEntryOpensTheSheet() {
        driver.setQueue([{ id: "a", state: "insufficient_space" }])
        const column = makeColumn()
        const entry = findChild(column, "attentionEntry")
        mouseClick(entry)
        verify(stub.attentionSheet)
        compare(stub.writes, ["attentionSheet=true"])
        compare(driver.calls(), [])
        // The count follows the queue; the entry leaves with the last job.
        driver.setQueue([])
        verify(!entry.visible)
    }

    function statusRow(column, name) {
        const row = findChild(column, name)
        return { row: row, dot: findChild(row, "statusDot"), value: findChild(row, "statusValue") }
    }

    function test_statusRows_data() {
        return [
            { tag: "nothing connected", catalog: null, shared: null, account: null, dropbox: false, label: null,
              rows: [["catalogRow", false, "Каталог: не подключён"], ["cloudRow", false, "Источник Dropbox: не подключён"]],
              accountShown: false },
            { tag: "catalog without names", catalog: true, shared: null, account: "", dropbox: true, label: null,
              rows: [["catalogRow", true, "Каталог: Quorvex Moments · общий"],
                     ["accountRow", true, "Аккаунт: аккаунт не назван сервером"],
                     ["cloudRow", true, "Источник Dropbox: подключён · только чтение"]],
              accountShown: true },
            { tag: "named", catalog: true, shared: "Съёмки", account: "anna@example.ru", dropbox: true, label: "Анна",
              rows: [["catalogRow", true, "Каталог: Съёмки · общий"], ["accountRow", true, "Аккаунт: anna@example.ru"],
                     ["cloudRow", true, "Источник Dropbox: Анна"]],
              accountShown: true },
            { tag: "catalog disabled", catalog: false, shared: "Съёмки", account: "anna@example.ru", dropbox: false,
              label: "Анна", rows: [["catalogRow", false, "Каталог: не подключён"]], accountShown: false },
        ]
    }

    function test_statusRows(data) {
        driver.setCatalog(data.catalog, data.shared, data.account)
        driver.setDropbox(data.dropbox, data.label)
        const column = makeColumn()
        compare(findChild(column, "accountRow").visible, data.accountShown)
        for (const [name, ok, accessible] of data.rows) {
            const r = statusRow(column, name)
            verify(r.row.visible, name)
            compare(r.row.Accessible.name, accessible)
            compare(r.dot.color, ok ? VandrelTheme.success : VandrelTheme.warning)
            compare(r.value.color, ok ? VandrelTheme.textSecondary : VandrelTheme.warning)
            compare(r.row.title + ": " + r.value.text, accessible)
        }
    }

    // At the width the shell gives the column every fallback value is read whole: beside its
    // title when both fit, else on a line of its own under the title, inside the column.
    function test_fallbackValuesWholeAtTheShellsWidth_data() {
        return [
            { tag: "nothing connected", catalog: null, account: null, dropbox: false,
              rows: [["catalogRow", "не подключён", false], ["cloudRow", "не подключён", true]] },
            { tag: "connected without names", catalog: true, account: "", dropbox: true,
              rows: [["catalogRow", "Quorvex Moments · общий", true], ["accountRow", "аккаунт не назван сервером", true],
                     ["cloudRow", "подключён · только чтение", true]] },
        ]
    }

    function test_fallbackValuesWholeAtTheShellsWidth(data) {
        driver.setCatalog(data.catalog, null, data.account)
        driver.setDropbox(data.dropbox, null)
        const column = makeColumn(212)
        for (const [name, text, ownLine] of data.rows) {
            const r = statusRow(column, name)
            compare(r.value.text, text, name)
            verify(!r.value.truncated, name)
            compare(r.value.lineCount, 1, name)
            compare(r.row.stacked, ownLine, name)
            const dotAt = r.dot.mapToItem(column, 0, 0)
            const valueAt = r.value.mapToItem(column, 0, 0)
            if (ownLine)
                verify(valueAt.y >= dotAt.y + r.dot.height, name)
            else
                fuzzyCompare(valueAt.y + r.value.height / 2, dotAt.y + r.dot.height / 2, 1, name)
            verify(valueAt.x + r.value.implicitWidth <= column.width - 16, name)
        }
    }

    function test_longValueIsCutInTheMiddle() {
        const longName = "Общий каталог компании ".repeat(14).slice(0, 300)
        compare(longName.length, 300)
        driver.setCatalog(true, longName, "anna@example.ru")
        const column = makeColumn()
        const value = statusRow(column, "catalogRow").value
        compare(value.text, longName + " · общий")
        verify(value.truncated)
        compare(value.lineCount, 1)
        compare(value.elide, Text.ElideMiddle)
        const tip = findChild(value, "valueTip")
        compare(tip.text, longName + " · общий")
        verify(!tip.visible)
        mouseMove(value, 10, 5)
        tryVerify(() => tip.opened)
    }

    // Names from the catalog server and the cloud show as the characters they hold, in the
    // row and in its tooltip: no bold, no image fetched.
    function test_markupShowsLiterally() {
        const markup = "<b>x</b><img src='file:///nonexistent'>"
        driver.setCatalog(true, markup, markup)
        driver.setDropbox(true, markup)
        const column = makeColumn()
        for (const name of ["catalogRow", "accountRow", "cloudRow"]) {
            const value = statusRow(column, name).value
            verify(value.text.indexOf(markup) >= 0, name + ": " + value.text)
            compare(value.textFormat, Text.PlainText, name)
            const tip = findChild(value, "valueTip")
            verify(tip, name)
            compare(tip.text, value.text, name)
            mouseMove(value, 10, 5)
            tryVerify(() => tip.opened, 5000, name)
            const label = tip.contentItem
            compare(label.textFormat, Text.PlainText, name)
            compare(label.text, value.text, name)
            mouseMove(column, 1, 1)
            tryVerify(() => !tip.visible, 5000, name)
        }
    }

    function test_updateSection_data() {
        return [
            { tag: "idle", update: { state: "idle" }, kind: "none", text: "" },
            { tag: "checking", update: { state: "checking" }, kind: "none", text: "" },
            { tag: "up to date", update: { state: "upToDate" }, kind: "none", text: "" },
            { tag: "available", update: { state: "available", version: "1.4.0", build: 57 }, kind: "available",
              text: "Доступна версия 1.4.0 (сборка 57) · обновить" },
            { tag: "downloading", update: { state: "downloading", version: "1.4.0" }, kind: "progress",
              text: "Загружаем 1.4.0…" },
            { tag: "waiting", update: { state: "waitingForCheckpoint", version: "1.4.0" }, kind: "progress",
              text: "Ждём безопасной точки для 1.4.0…" },
            { tag: "installing", update: { state: "installing", version: "1.4.0" }, kind: "progress",
              text: "Устанавливаем 1.4.0…" },
            { tag: "check failed", update: { state: "failed", message: "Нет сети." }, kind: "failed",
              text: "Обновление не установлено: Нет сети." },
            { tag: "installation failed, prefix once", kind: "failed",
              update: { state: "failed", message: "Обновление не установлено: диск полон. Очередь оставлена на безопасной паузе." },
              text: "Обновление не установлено: диск полон. Очередь оставлена на безопасной паузе." },
        ]
    }

    function test_updateSection(data) {
        driver.setUpdate(data.update)
        const column = makeColumn()
        const button = findChild(column, "updateButton")
        const progress = findChild(column, "updateProgress")
        const failure = findChild(column, "updateFailure")
        compare(button.visible, data.kind === "available")
        compare(progress.visible, data.kind === "progress")
        compare(failure.visible, data.kind === "failed")
        if (data.kind === "available") {
            compare(button.text, data.text)
            compare(button.Accessible.name, data.text)
        }
        if (data.kind === "progress")
            compare(progress.Accessible.name, data.text)
        if (data.kind === "failed")
            compare(failure.text, data.text)
    }

    function test_longFailureWrapsToThreeLines() {
        driver.setUpdate({ state: "failed", message: "Не удалось проверить подпись пакета обновления. ".repeat(8) })
        const failure = findChild(makeColumn(), "updateFailure")
        compare(failure.lineCount, 3)
        verify(failure.truncated)
    }

    function confirmationOf(column) {
        return findChild(column, "updateConfirmation")
    }

    function openConfirmation(column) {
        mouseClick(findChild(column, "updateButton"))
        const dialog = confirmationOf(column)
        tryVerify(() => dialog.opened)
        return dialog
    }

    function test_confirmation() {
        driver.setUpdate({ state: "available", version: "1.4.0", releaseNotes: "Исправлена пауза." })
        const column = makeColumn()
        const dialog = openConfirmation(column)
        compare(dialog.title, "Установить версию 1.4.0?")
        compare(findChild(dialog.contentItem, "dialogMessage").text,
                "Исправлена пауза.\n\nПрограмма закроется и запустится заново. Копирование остановится на безопасной точке, ничего скачанного не потеряется.")
        const notNow = findChild(dialog.contentItem, "cancelButton")
        const install = findChild(dialog.contentItem, "acceptButton")
        compare(notNow.Accessible.name, "Не сейчас")
        compare(install.Accessible.name, "Обновить")
        mouseClick(notNow)
        tryVerify(() => !dialog.visible)
        compare(driver.calls(), [])

        openConfirmation(column)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !dialog.visible)
        compare(driver.calls(), [])

        openConfirmation(column)
        mouseClick(install)
        tryVerify(() => !dialog.visible)
        compare(driver.calls(), ["installUpdate(1.4.0)"])

        openConfirmation(column)
        keyClick(Qt.Key_Return)
        tryVerify(() => !dialog.visible)
        compare(driver.calls(), ["installUpdate(1.4.0)", "installUpdate(1.4.0)"])
    }

    function test_confirmationAfterTheOfferWentAway() {
        driver.setUpdate({ state: "available", version: "1.4.0" })
        const column = makeColumn()
        const dialog = openConfirmation(column)
        driver.setUpdate({ state: "downloading", version: "1.4.0" })
        mouseClick(findChild(dialog.contentItem, "acceptButton"))
        tryVerify(() => !dialog.visible)
        compare(driver.calls(), [])
    }

    // Every control that takes focus, in the column and in its open confirmation, is named.
    function controlsIn(item, out) {
        if (item.focusPolicy !== undefined && item.focusPolicy !== Qt.NoFocus && item.visible)
            out.push(item)
        for (let i = 0; i < item.children.length; ++i)
            controlsIn(item.children[i], out)
        return out
    }

    function test_everyControlNamed() {
        driver.setQueue([{ id: "a", state: "failed_needs_attention" }])
        driver.setCatalog(true, "Съёмки", "anna@example.ru")
        driver.setDropbox(true, "Анна")
        driver.setUpdate({ state: "available", version: "1.4.0" })
        const column = makeColumn()
        const controls = controlsIn(column, [])
        compare(controls.length, 7)  // five routes, the attention entry, the update
        const dialog = openConfirmation(column)
        const all = controls.concat(controlsIn(dialog.contentItem, []))
        compare(all.length, 9)
        for (const control of all)
            verify(control.Accessible.name !== "", control.objectName + " " + control)
    }

    function test_tabOrder() {
        driver.setQueue([{ id: "a", state: "failed_needs_attention" }])
        driver.setUpdate({ state: "available", version: "1.4.0" })
        const column = makeColumn()
        const buttons = routeButtons(column)
        buttons[0].forceActiveFocus(Qt.TabFocusReason)
        const order = [buttons[0].objectName]
        for (let i = 0; i < 6; ++i) {
            keyClick(Qt.Key_Tab)
            order.push(testCase.Window.window.activeFocusItem.objectName)
        }
        compare(order, ["route0", "route1", "route2", "route3", "route4", "attentionEntry", "updateButton"])
        keyClick(Qt.Key_Space)
        tryVerify(() => confirmationOf(column).opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !confirmationOf(column).visible)
    }
}
