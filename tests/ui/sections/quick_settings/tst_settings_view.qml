// The settings section over the scripted model, offscreen: the eight cards in order; the
// custom field only for "custom"; the switches recording their setter, then showing the
// published value; the catalog card's variants and disabling, the approval page only when
// the model's check accepts it, its revoke confirmation by "Отмена", Escape, Return on a
// focused «Отмена» and its confirmation, and the local disabling; the history's eight rows;
// the updates card's states with a test signing key, "Позже" and the confirmation; markup
// shown as typed; every control named.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "SettingsView"
    width: 1100
    height: 3000

    Component {
        id: viewPage

        SettingsView {
            width: testCase.width
            height: testCase.height
            model: driver.model
            shell: null
        }
    }

    function init() {
        failOnWarning(/.*/)
        driver.fresh(false)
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

    function cardTitles(view) {
        const out = []
        const content = byName(view, "settingsContent")
        for (let i = 0; i < content.children.length; ++i) {
            const item = content.children[i]
            if (item.visible && item.titleShown !== undefined)
                out.push(item.title)
        }
        return out
    }

    function test_cardsInOrder_data() {
        return [
            { tag: "fresh", setup: () => {} },
            { tag: "paired, busy, offer", setup: () => {
                driver.setCatalogSettings({ enabled: true }); driver.setCatalogBusy(true); driver.setHistory(3)
                driver.setUpdate({ kind: "available" }) } },
        ]
    }

    function test_cardsInOrder(data) {
        data.setup()
        const view = makeView()
        compare(cardTitles(view), ["Язык интерфейса", "Скорость скачивания", "Запуск и восстановление",
                                   "Безопасность и доступ", "Онлайн-каталог архивных дисков",
                                   "Безопасные обновления", "Дополнительно", "Упаковка"])
        compare(view.diagnosticsExpanded, false)
        compare(view.showCatalogRevokeConfirmation, false)
        compare(byName(view, "settingsContent").spacing, 16)
        compare(byName(view, "walNote").text.indexOf("SQLite WAL: "), 0)
    }

    function test_customFieldOnlyForCustom() {
        const view = makeView()
        const picker = byName(view, "bandwidthPicker")
        compare(picker.width, 196)
        verify(!shown(view, "customBandwidthField"))
        picker.currentIndex = 6
        picker.activated(6)
        compare(driver.bandwidthChoice(), "custom")
        const field = byName(view, "customBandwidthField")
        tryVerify(() => field.visible)
        tryCompare(field, "width", 90)
        compare(field.text, "100")
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (const c of "8x,5")
            keyClick(c)
        compare(driver.customBandwidth(), "8x,5")
        mouseClick(byName(view, "applyBandwidthButton"))
        compare(driver.calls(), ["applyBandwidthChoice(custom, 8x,5)"])
        compare(field.text, "8x,5", "a bad value: the text stays")
        picker.currentIndex = 2
        picker.activated(2)
        compare(driver.bandwidthChoice(), "50")
        verify(!field.visible)
        compare(byName(view, "bandwidthDescription").text, "Без ограничения")
    }

    // Each switch calls its own command and shows its own published value. Engine-less, the
    // model refuses the first two (the switch snaps back) and takes the third at once.
    function test_switchesRecordThenShowThePublishedValue_data() {
        return [
            { tag: "launch at login", name: "launchAtLoginSwitch", call: "setLaunchAtLoginEnabled(true)", kept: false,
              published: [true, false, false] },
            { tag: "auto resume", name: "autoResumeSwitch", call: "setAutoResume(true)", kept: false,
              published: [false, true, false] },
            { tag: "prevent sleep", name: "preventSleepSwitch", call: "setPreventSleep(true)", kept: true,
              published: [false, false, true] },
        ]
    }

    function test_switchesRecordThenShowThePublishedValue(data) {
        const view = makeView()
        const toggle = byName(view, data.name)
        verify(!toggle.checked)
        mouseClick(toggle)
        compare(driver.calls(), [data.call])
        compare(toggle.checked, data.kept)
        driver.setSwitches(false, false, false)
        verify(!toggle.checked)
        driver.setSwitches(data.published[0], data.published[1], data.published[2])
        compare(["launchAtLoginSwitch", "autoResumeSwitch", "preventSleepSwitch"].map(name => byName(view, name).checked),
                data.published, "the published values")
    }

    function test_catalogVariants_data() {
        return [
            { tag: "never paired", setup: () => {}, status: "Фоновая отправка выключена",
              areas: [false, false, true] },
            { tag: "enabled", setup: () => driver.setCatalogSettings({ enabled: true }),
              status: "Это устройство подключено", areas: [false, true, false] },
            { tag: "pending while enabled", setup: () => {
                driver.setCatalogSettings({ enabled: true }); driver.setPairing("ABCD-1234", "https://x") },
              status: "Это устройство подключено", areas: [true, false, false] },
            { tag: "off with a reason", setup: () => driver.setCatalogSettings({ enabled: false, reason: "Отключено вручную" }),
              status: "Фоновая отправка выключена", areas: [false, false, true], result: "Отключено вручную" },
        ]
    }

    function test_catalogVariants(data) {
        data.setup()
        const view = makeView()
        compare(byName(byName(view, "catalogStatus"), "labelText").text, data.status)
        compare([shown(view, "pairingArea"), shown(view, "enabledSyncArea"), shown(view, "connectCatalogButton")],
                data.areas)
        compare(shown(view, "catalogResultLine"), data.result !== undefined)
        if (data.result)
            compare(byName(view, "catalogResultLine").text, data.result)
        verify(!shown(view, "catalogHistory"), "no history")
        verify(!shown(view, "catalogProgress"))
    }

    function test_busyDisablesAllButTheApprovalPage() {
        driver.setPairing("ABCD-1234", driver.approvalPage("ABCD-1234"))
        driver.setCatalogBusy(true)
        const view = makeView()
        verify(shown(view, "catalogProgress"))
        verify(!byName(view, "pollApprovalButton").enabled)
        const open = byName(view, "openApprovalPageButton")
        verify(open.enabled)
        compare(byName(view, "userCode").text, "ABCD-1234")
        verify(byName(view, "userCode").selectByMouse, "the code can be copied")
        mouseClick(open)
        compare(driver.calls(), ["reopenCatalogApprovalPage", "openWebPage(" + driver.approvalPage("ABCD-1234") + ")"])
        driver.setPairing("", "")
        driver.setCatalogSettings({ enabled: true })
        verify(!byName(view, "enabledSyncArea").enabled)
        driver.setCatalogSettings(null)
        verify(!byName(view, "connectCatalogButton").enabled)
    }

    // An operation starting or ending moves nothing below its progress line (a moved card is
    // drawn anew whole).
    function test_busyMovesNothingBelowTheProgressLine() {
        driver.setCatalogSettings({ enabled: false, reason: "Отключено вручную" })
        const view = makeView()
        const result = byName(view, "catalogResultLine")
        const updates = byName(view, "updatesCard")
        const content = byName(view, "settingsContent")
        const resultY = result.mapToItem(content, 0, 0).y, updatesY = updates.y
        for (const busy of [true, false]) {
            driver.setCatalogBusy(busy)
            compare(shown(view, "catalogProgress"), busy)
            waitForRendering(view)
            compare(result.mapToItem(content, 0, 0).y, resultY)
            compare(updates.y, updatesY)
        }
    }

    // The page opens only when it is the catalog server's own approval page for the code.
    function test_approvalPageCheckedByTheModel_data() {
        return [
            { tag: "the server's page", url: () => driver.approvalPage("ABCD-1234"), opens: true },
            { tag: "another host", url: () => "https://evil.example/archive/device/approve?user_code=ABCD-1234",
              opens: false },
            { tag: "another code", url: () => driver.approvalPage("WXYZ-9876"), opens: false },
        ]
    }

    function test_approvalPageCheckedByTheModel(data) {
        const url = data.url()
        driver.setPairing("ABCD-1234", url)
        const view = makeView()
        mouseClick(byName(view, "openApprovalPageButton"))
        compare(driver.calls(), data.opens ? ["reopenCatalogApprovalPage", "openWebPage(" + url + ")"]
                                           : ["reopenCatalogApprovalPage"])
        compare(driver.errorMessage() !== "", !data.opens)
    }

    function test_enabledSyncButtons() {
        driver.setCatalogSettings({ enabled: true })
        const view = makeView()
        mouseClick(byName(view, "uploadCatalogButton"))
        mouseClick(byName(view, "rotateCatalogKeyButton"))
        mouseClick(byName(view, "disableCatalogButton"))
        compare(driver.calls(), ["uploadCatalogNow", "rotateCatalogDeviceKey", "revokeCatalogDevice(false)"])
    }

    function test_revokeConfirmation_data() {
        return [
            { tag: "confirm", click: "acceptButton", revokes: true },
            { tag: "Отмена", click: "cancelButton", revokes: false },
            { tag: "Escape", keys: [Qt.Key_Escape], revokes: false },
            { tag: "Return on a focused Отмена", keys: [Qt.Key_Tab, Qt.Key_Return], revokes: false },
        ]
    }

    function test_revokeConfirmation(data) {
        driver.setCatalogSettings({ enabled: true })
        const view = makeView()
        const dialog = byName(view, "revokeConfirmation")
        mouseClick(byName(view, "revokeCatalogButton"))
        tryVerify(() => dialog.opened, 5000)
        verify(view.showCatalogRevokeConfirmation)
        verify(dialog.destructive)
        compare(byName(dialog.contentItem, "dialogTitle").text, "Отозвать доступ этого компьютера?")
        compare(byName(dialog.contentItem, "cancelButton").text, "Отмена")
        compare(byName(dialog.contentItem, "acceptButton").text, "Отключить и отозвать доступ")
        if (data.click)
            mouseClick(byName(dialog.contentItem, data.click))
        for (const key of data.keys ?? [])
            keyClick(key)
        tryVerify(() => !dialog.visible, 5000)
        verify(!view.showCatalogRevokeConfirmation, "every way out clears the flag")
        compare(driver.calls(), data.revokes ? ["revokeCatalogDevice(true)"] : [])
    }

    function test_historyShowsEightRowsWhenOpened() {
        driver.setHistory(20)
        const view = makeView()
        const history = byName(view, "catalogHistory")
        verify(history.visible)
        verify(!shown(view, "catalogOperationRows"), "closed: not made")
        mouseClick(byName(history, "flatCollapsibleHeader"))
        const rows = byName(view, "catalogOperationRows")
        let count = 0
        for (let i = 0; i < rows.children.length; ++i)
            if (rows.children[i].objectName === "catalogOperation")
                ++count
        compare(count, 8)
    }

    function test_updateStates_data() {
        return [
            { tag: "idle", update: { kind: "idle" }, shown: "updateNote",
              text: "Проверяем наличие новой версии при запуске." },
            { tag: "checking", update: { kind: "checking" }, shown: "updateProgress", text: "Проверяем подпись…" },
            { tag: "up to date", update: { kind: "upToDate" }, shown: "updateLabel", text: "Установлена актуальная версия" },
            { tag: "failed", update: { kind: "failed", text: "<i>нет сети</i>" }, shown: "updateLabel",
              text: "<i>нет сети</i>" },
            { tag: "downloading", update: { kind: "downloading", version: "1.4.0" }, shown: "updateProgress",
              text: "Скачиваем и проверяем версию 1.4.0…", disabled: true },
            { tag: "waiting", update: { kind: "waiting", version: "1.4.0" }, shown: "updateProgress",
              text: "Версия 1.4.0 готова. Останавливаем очередь на durable checkpoint…", disabled: true },
            { tag: "installing", update: { kind: "installing", version: "1.4.0" }, shown: "updateProgress",
              text: "Устанавливаем версию 1.4.0 и перезапускаем приложение…", disabled: true },
            { tag: "offer", update: { kind: "available", build: 57 }, shown: "updateOffer",
              text: "Доступна версия 1.4.0 (сборка 57)" },
        ]
    }

    function test_updateStates(data) {
        driver.fresh(true)
        driver.setUpdate(data.update)
        const view = makeView()
        const blocks = ["updateNote", "updateProgress", "updateLabel", "updateOffer"]
        for (const block of blocks)
            compare(shown(view, block), block === data.shown, block)
        compare(view.presenter.updateBlockText, data.text)
        compare(byName(view, "checkUpdatesButton").enabled, data.disabled !== true)
        verify(byName(view, "updateServerNote").text.indexOf("Проверка выполняется только через официальный сервер ") === 0)
    }

    function test_aKeylessBuild() {
        const view = makeView()
        verify(!byName(view, "checkUpdatesButton").enabled)
        compare(byName(view, "updateNote").text, "Для этой review-сборки серверный ключ обновлений ещё не активирован.")
    }

    function test_offer_data() {
        return [
            { tag: "Позже", click: "cancelButton", installs: false },
            { tag: "Escape", keys: [Qt.Key_Escape], installs: false },
            { tag: "Return on a focused Позже", keys: [Qt.Key_Tab, Qt.Key_Return], installs: false },
            { tag: "confirm", click: "acceptButton", installs: true },
        ]
    }

    function test_offer(data) {
        driver.fresh(true)
        driver.setUpdate({ kind: "available", notes: "<b>Исправления</b>" })
        const view = makeView()
        const notes = byName(view, "releaseNotes")
        compare(notes.text, "<b>Исправления</b>")
        compare(notes.textFormat, Text.PlainText)
        mouseClick(byName(view, "releasePageButton"))
        compare(driver.calls(), ["openWebPage(https://updates.example/1.4.0)"])
        driver.clearCalls()
        const dialog = byName(view, "installConfirmation")
        mouseClick(byName(view, "installUpdateButton"))
        tryVerify(() => dialog.opened, 5000)
        verify(driver.installConfirmationFlag())
        compare(byName(dialog.contentItem, "dialogTitle").text, "Установить Vandrel 1.4.0?")
        compare(byName(dialog.contentItem, "cancelButton").text, "Позже")
        compare(byName(dialog.contentItem, "acceptButton").text, "Скачать и установить")
        if (data.click)
            mouseClick(byName(dialog.contentItem, data.click))
        for (const key of data.keys ?? [])
            keyClick(key)
        tryVerify(() => !dialog.visible, 5000)
        verify(!driver.installConfirmationFlag())
        compare(driver.calls(), data.installs ? ["installUpdate(1.4.0)"] : [])
        if (!data.installs)
            compare(driver.updateKind(), "available", "the offer stays")
    }

    function test_longAndMarkedUpTexts() {
        const longText = "<b>ошибка</b> " + "Очень длинное сообщение ".repeat(100)
        driver.setCatalogMessage(longText)
        const view = makeView()
        const line = byName(view, "catalogResultLine")
        compare(line.textFormat, Text.PlainText)
        compare(line.text, longText)
        verify(line.lineCount > 1, "wraps")
        verify(line.width <= view.width)
    }

    function test_everyControlIsNamed() {
        driver.fresh(true)
        driver.setCatalogSettings({ enabled: true })
        driver.setHistory(3)
        driver.setUpdate({ kind: "available", notes: "x" })
        const view = makeView()
        view.presenter.chooseBandwidth("custom")
        mouseClick(byName(byName(view, "catalogHistory"), "flatCollapsibleHeader"))
        let controls = 0
        function walk(item) {
            if (!item.visible)
                return
            if (typeof item.clicked === "function" || typeof item.textEdited === "function"
                    || typeof item.activated === "function" || typeof item.toggled === "function") {
                ++controls
                verify(item.Accessible.name !== "", "a control without a name: " + item + " " + item.objectName)
                return
            }
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(view)
        verify(controls >= 14, controls)
    }
}
