// The settings screen over a scripted model: only the source card open at creation and the
// update feed taken from the model; a folded card's content made only when it is opened, with
// the screen's one card presenter; the model's request opens the source card and clears
// itself; the source card's two forms follow the connection; ticks and the profile save the
// configuration; buttons disabled while their work runs; the catalog card's buttons, banners,
// rows and service access switch.
import QtQuick
import QtTest
import Vandrel.Screens

GuardedTestCase {
    id: testCase

    name: "SettingsScreen"
    height: 1400

    Component {
        id: shellStub

        QtObject {
            property string route: "Настройки"
        }
    }

    Component {
        id: screenComponent

        SettingsScreen {
            width: 1040
            height: 1400
        }
    }

    function open(state) {
        driver.reset()
        driver.seedSettings(state)
        const screen = createTemporaryObject(screenComponent, testCase, { model: driver.model, shell: null })
        verify(screen)
        waitForRendering(screen)
        return screen
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    // The visible control titled `text` (a button, checkbox or switch) inside `item`.
    function controlIn(item, text) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.visible && typeof c.clicked === "function" && c.text === text)
                return c
            const found = controlIn(c, text)
            if (found)
                return found
        }
        return null
    }

    function control(item, text) {
        const found = controlIn(item, text)
        verify(found, text)
        return found
    }

    function test_creation() {
        const screen = open({ updateFeedURL: "https://updates.example/feed.json" })
        compare(screen.dropboxOpen, true)
        for (const flag of ["syncOpen", "speedOpen", "launchOpen", "maintenanceOpen", "updatesOpen", "aboutOpen"])
            compare(screen[flag], false, flag)
        // The screen takes the address the model holds at creation.
        compare(screen.updateFeed, "https://updates.example/feed.json")
        compare(child(screen, "sourceCollapsible").subtitle, "Не подключён — нужен вход на этом компьютере")
        compare(child(screen, "catalogCollapsible").subtitle, "Состояние ещё не прочитано")
        verify(child(screen, "catalogCollapsible").title.startsWith("Онлайн-каталог "))
        verify(child(child(screen, "sourceCollapsible"), "collapsibleContent").item)
        verify(!child(child(screen, "catalogCollapsible"), "collapsibleContent").item)
    }

    function test_headers_toggle_and_request_opens_source() {
        const screen = open({})
        const names = ["sourceCollapsible", "catalogCollapsible", "speedCollapsible", "launchCollapsible",
                       "maintenanceCollapsible", "updatesCollapsible", "aboutCollapsible"]
        const flags = ["dropboxOpen", "syncOpen", "speedOpen", "launchOpen", "maintenanceOpen", "updatesOpen",
                       "aboutOpen"]
        for (let i = 0; i < names.length; ++i) {
            const header = child(child(screen, names[i]), "collapsibleHeader")
            const before = screen[flags[i]]
            mouseClick(header)
            compare(screen[flags[i]], !before, flags[i])
        }
        // The user closed the source card (first click above); all others are open now.
        compare(screen.dropboxOpen, false)
        driver.model.dropboxCardRequested = true
        compare(screen.dropboxOpen, true)
        compare(driver.model.dropboxCardRequested, false)
        compare(screen.syncOpen, true, "a request never closes a card")
        // Folding a card takes its content away.
        verify(child(child(screen, "speedCollapsible"), "collapsibleContent").item)
        mouseClick(child(child(screen, "speedCollapsible"), "collapsibleHeader"))
        verify(!child(child(screen, "speedCollapsible"), "collapsibleContent").item)
        // A change to false does nothing.
        screen.dropboxOpen = false
        driver.model.dropboxCardRequested = false
        compare(screen.dropboxOpen, false)
    }

    // Each folded card: no content (none of its controls exists) until it is opened; then its
    // content, handed the screen's presenter; folded again, none.
    function test_folded_card_built_when_opened_data() {
        return [
            { tag: "catalog", card: "catalogCollapsible", flag: "syncOpen", control: "serviceAccessSwitch" },
            { tag: "speed", card: "speedCollapsible", flag: "speedOpen", control: "applyButton" },
            { tag: "launch", card: "launchCollapsible", flag: "launchOpen", control: "autoResumeSwitch" },
            { tag: "maintenance", card: "maintenanceCollapsible", flag: "maintenanceOpen",
              control: "diagnosticsButton" },
            { tag: "updates", card: "updatesCollapsible", flag: "updatesOpen", control: "feedField" },
            { tag: "about", card: "aboutCollapsible", flag: "aboutOpen", control: "identifierLine" }
        ]
    }

    function test_folded_card_built_when_opened(data) {
        const screen = open({})
        const content = child(child(screen, data.card), "collapsibleContent")
        verify(!content.item)
        compare(findChild(screen, data.control), null, data.control)
        compare(driver.calls(), [])

        mouseClick(child(child(screen, data.card), "collapsibleHeader"))
        verify(screen[data.flag])
        verify(content.item)
        verify(findChild(content.item, data.control), data.control)
        if (data.tag !== "catalog")
            compare(content.item.presenter, child(screen, "systemPresenter"))

        // Folded (as a second click on the header does): the content goes.
        screen[data.flag] = false
        verify(!content.item)
        tryVerify(() => findChild(screen, data.control) === null, 5000, data.control)
    }

    // However many cards are open, one card presenter serves the screen; the headers of folded
    // cards show its summaries.
    function test_one_presenter() {
        const screen = open({})
        compare(driver.settingsSystemPresenters(screen), 1)
        const system = child(screen, "systemPresenter")
        compare(child(screen, "speedCollapsible").subtitle, system.speedSummary)
        compare(child(screen, "launchCollapsible").subtitle, system.launchSummary)
        compare(child(screen, "maintenanceCollapsible").subtitle,
                "Сверка каталога с очередью, полное сканирование, диагностика")
        compare(child(screen, "updatesCollapsible").subtitle, system.updateSummary)
        compare(child(screen, "aboutCollapsible").subtitle, system.aboutSummary)
        for (const flag of ["syncOpen", "speedOpen", "launchOpen", "maintenanceOpen", "updatesOpen", "aboutOpen"])
            screen[flag] = true
        waitForRendering(screen)
        compare(driver.settingsSystemPresenters(screen), 1)
        for (const name of ["speedCollapsible", "launchCollapsible", "maintenanceCollapsible", "updatesCollapsible",
                            "aboutCollapsible"])
            compare(child(child(screen, name), "collapsibleContent").item.presenter, system, name)
    }

    // The typed address lives with the screen: folding the updates card keeps it, and only
    // "Проверить" writes it into the model.
    function test_update_feed_kept_while_folded() {
        const screen = open({ updateFeedURL: "https://updates.example/feed.json" })
        screen.updatesOpen = true
        waitForRendering(screen)
        const field = child(screen, "feedField")
        compare(field.text, "https://updates.example/feed.json")
        field.forceActiveFocus()
        field.selectAll()
        keyClick("x")
        compare(screen.updateFeed, "x")
        screen.updatesOpen = false
        screen.updatesOpen = true
        waitForRendering(screen)
        compare(child(screen, "feedField").text, "x")
        compare(driver.model.updateFeedURL, "https://updates.example/feed.json")
        mouseClick(child(screen, "checkButton"))
        compare(driver.model.updateFeedURL, "x")
    }

    function test_form_follows_connection() {
        const screen = open({ connected: false, appKey: "" })
        const source = child(screen, "sourceCollapsible")
        verify(child(screen, "appKeyForm").visible)
        verify(!child(screen, "selectionForm").visible)
        const field = child(screen, "appKeyField")
        field.forceActiveFocus()
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        compare(driver.model.dropboxAppKey, "ab")
        mouseClick(control(screen, "Подключить Dropbox…"))
        compare(driver.calls(), ["connectDropbox(ab)"])

        driver.seedSettings({ connected: true })
        compare(source.subtitle, "Подключён · только чтение · ключ доступа хранится в хранилище паролей этого компьютера")
        verify(!child(screen, "appKeyForm").visible)
        verify(child(screen, "selectionForm").visible)
        waitForRendering(screen)
        verify(child(screen, "noFoldersText").visible)
        verify(!child(screen, "listingErrorBanner").visible)
        verify(!child(screen, "moreFoldersButton").visible)
        compare(child(screen, "folderList").count, 0)
    }

    function test_ticks_and_profile_save() {
        const screen = open({ connected: true, listed: 5, selected: ["id:3"] })
        const list = child(screen, "folderList")
        compare(list.count, 5)
        verify(!child(screen, "noFoldersText").visible)
        // The selected folder first and ticked, then the four others.
        const first = control(list, "Папка 3")
        verify(first.checked)
        const second = control(list, "Папка 1")
        verify(!second.checked)
        mouseClick(second)
        compare(driver.calls(), ["saveSourceConfiguration(video_raw id:3 id:1)"])
        verify(second.checked)
        mouseClick(first)
        compare(driver.calls()[1], "saveSourceConfiguration(video_raw id:1)")

        waitForRendering(screen)
        mouseClick(control(screen, "Фото и видео"))
        compare(driver.calls()[2], "saveSourceConfiguration(photo_video id:1)")
        verify(control(screen, "Фото и видео").checked)
        verify(!control(screen, "Видео (RAW и монтажные материалы)").checked)
    }

    function test_listing_buttons() {
        const screen = open({ connected: true, listed: 2, listingError: "Сеть недоступна", hasMore: true })
        verify(child(screen, "listingErrorBanner").visible)
        compare(child(screen, "listingErrorBanner").detail, "Сеть недоступна")
        compare(child(screen, "folderList").count, 2, "rows stay beside the error")
        mouseClick(control(screen, "Обновить список"))
        mouseClick(control(screen, "Показать ещё папки Dropbox"))
        compare(driver.calls(), ["refreshDropboxFolderList", "loadSourceFolderChildren(, false)"])

        driver.seedSettings({ loading: true, pageLoading: true })
        verify(!control(screen, "Обновляем…").enabled)
        verify(!control(screen, "Показать ещё папки Dropbox").enabled)
        driver.seedSettings({ hasMore: false })
        verify(!child(screen, "moreFoldersButton").visible)
    }

    function test_catalog_buttons_data() {
        return [
            { tag: "not read", state: {}, buttons: ["Подключить устройство…"],
              calls: ["connectCatalogDevice bypassed:false"] },
            { tag: "unavailable", state: { unavailable: true }, buttons: ["Проверить сервер ещё раз"],
              calls: ["connectCatalogDevice bypassed:false"] },
            { tag: "enabled", state: { catalog: "enabled", unavailable: true },
              buttons: ["Отправить изменения сейчас", "Заменить ключ устройства", "Отключить на этом компьютере"],
              calls: ["uploadCatalogNow", "rotateCatalogDeviceKey", "revokeCatalogDevice(false)"] },
        ]
    }

    function test_catalog_buttons(data) {
        const screen = open(data.state)
        screen.dropboxOpen = false
        screen.syncOpen = true
        waitForRendering(screen)
        const card = child(screen, "catalogCollapsible")
        const row = child(card, "catalogButtons")
        let shown = 0
        for (let i = 0; i < row.children.length; ++i)
            if (row.children[i].visible && row.children[i].text)
                ++shown
        compare(shown, data.buttons.length)
        compare(child(card, "serverUnavailableBanner").visible, data.state.unavailable === true)
        for (const title of data.buttons)
            mouseClick(control(row, title))
        compare(driver.calls(), data.calls)

        driver.seedSettings({ busy: true })
        for (const title of data.buttons)
            verify(!control(row, title).enabled, title)
    }

    function test_catalog_content() {
        const screen = open({ catalog: "disabled", userCode: "WXYZ-2345", message: "Онлайн-каталог уже актуален.",
                              history: 7, answers: 10 })
        screen.dropboxOpen = false
        screen.syncOpen = true
        waitForRendering(screen)
        const card = child(screen, "catalogCollapsible")
        compare(card.subtitle, "Выключена · Отключено вручную")
        const banner = child(card, "authorizationBanner")
        verify(banner.visible)
        compare(banner.title, "Подтвердите код WXYZ-2345 в браузере")
        mouseClick(control(banner, "Проверить подтверждение"))
        compare(driver.calls(), ["pollCatalogAuthorization"])
        compare(child(card, "catalogMessage").text, "Онлайн-каталог уже актуален.")

        const history = child(card, "catalogHistory")
        verify(history.visible)
        // The heading and the four newest rows.
        compare(history.children.length, 2)
        compare(stackedRows(child(history, "catalogHistoryRows"), 8).length, 4)
        const answers = child(card, "serviceAnswers")
        verify(answers.visible)
        compare(answers.children.length, 2)
        compare(stackedRows(child(answers, "serviceAnswerRows"), 8).length, 5)
        verify(!child(card, "noAnswersText").visible)

        driver.seedSettings({ history: 0, answers: 0, message: "", userCode: "" })
        verify(!history.visible)
        verify(!answers.visible)
        verify(child(card, "noAnswersText").visible)
        verify(!banner.visible)
        verify(!child(card, "catalogMessage").visible)
    }

    // The latest sends and answers grow and shrink while shown, the window narrowing between
    // (a layout pass over a list whose rows were just freed once crashed the window): the rows
    // stay stacked under their heading and the block as tall as they are.
    function test_catalog_lists_change_length_while_shown_data() {
        return [
            { tag: "sends", key: "history", block: "catalogHistory", rows: "catalogHistoryRows", counts: [1, 4, 2] },
            { tag: "answers", key: "answers", block: "serviceAnswers", rows: "serviceAnswerRows", counts: [1, 5, 2] },
        ]
    }

    function test_catalog_lists_change_length_while_shown(data) {
        const screen = open({ catalog: "disabled", [data.key]: data.counts[0] })
        screen.dropboxOpen = false
        screen.syncOpen = true
        waitForRendering(screen)
        const block = child(screen, data.block)
        const rows = child(block, data.rows)
        for (const [step, count] of data.counts.entries()) {
            driver.seedSettings({ [data.key]: count })
            wait(0)  // the freed rows go
            screen.width = step % 2 === 0 ? 900 : 1040
            waitForRendering(screen)
            compare(stackedRows(rows, 8).length, count, "rows at step " + step)
            compare(block.height, block.children[0].height + 4 + 8 + rows.height, "the block at step " + step)
        }
    }

    function test_service_access_switch() {
        const screen = open({})
        screen.dropboxOpen = false
        screen.syncOpen = true
        waitForRendering(screen)
        const toggle = child(screen, "serviceAccessSwitch")
        verify(toggle.checked, "a fresh installation answers")
        mouseClick(toggle)
        compare(driver.model.serviceAccessEnabled, false)
        verify(!toggle.checked)
        driver.model.serviceAccessEnabled = true
        verify(toggle.checked, "the switch follows the model again")
    }
}
