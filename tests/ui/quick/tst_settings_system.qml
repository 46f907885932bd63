// The settings screen's speed, launch, maintenance, updates and about cards on their own (each
// in a panel of its own) over seeded scripted models: summaries, which rows and buttons are
// shown and enabled, each control's model command in order, switches that snap back to the
// model's value, the reconciliation line's colour, and the update feed written before the
// check. Each card is handed a presenter as the screen hands it its own.
import QtQuick
import QtQuick.Layouts
import QtTest
import Vandrel.Design
import Vandrel.Screens

GuardedTestCase {
    id: testCase

    name: "SettingsSystemCards"

    property var cards: ({
            "speed": speedCard,
            "launch": launchCard,
            "maintenance": maintenanceCard,
            "updates": updatesCard,
            "about": aboutCard
        })

    Component {
        id: presenterComponent

        SettingsSystemPresenter {}
    }

    Component {
        id: speedCard

        SpeedCard {}
    }

    Component {
        id: launchCard

        LaunchCard {}
    }

    Component {
        id: maintenanceCard

        MaintenanceCard {}
    }

    Component {
        id: updatesCard

        UpdatesCard {}
    }

    Component {
        id: aboutCard

        AboutCard {}
    }

    Component {
        id: hiddenHolder

        Item {
            visible: false
        }
    }

    Component {
        id: hostComponent

        VandrelPanel {
            width: 820
        }
    }

    function presenter() {
        return createTemporaryObject(presenterComponent, testCase, { model: driver.model })
    }

    // The card `kind` over a model seeded with `state`, in a panel 820 wide.
    function open(kind, state) {
        driver.seedSettingsSystem(state)
        const host = createTemporaryObject(hostComponent, testCase)
        const properties = { presenter: presenter(), width: 788 }
        if (kind === "speed")
            properties.model = driver.model
        if (kind === "updates")
            properties.updateFeed = driver.model.updateFeedURL
        const card = cards[kind].createObject(host.contentItem, properties)
        verify(card, kind)
        waitForRendering(card)
        return card
    }

    function child(card, name) {
        const item = findChild(card, name)
        verify(item, name)
        return item
    }

    function test_speed_summary_and_own_value_row() {
        const card = open("speed", "")
        compare(card.presenter.speedSummary, "Сейчас: Без ограничения")
        verify(child(card, "limit-unlimited").checked)
        verify(!child(card, "customRow").visible)

        mouseClick(child(card, "limit-custom"))
        compare(driver.model.bandwidthChoice, "custom")
        verify(child(card, "limit-custom").checked)
        verify(!child(card, "limit-unlimited").checked)
        verify(child(card, "customRow").visible)
        compare(child(card, "customField").text, "100")

        const field = child(card, "customField")
        field.forceActiveFocus()
        field.selectAll()
        keyClick("5")
        keyClick("0")
        keyClick(" ")
        compare(driver.model.customBandwidthMbps, "50 ")
        // Choosing and typing apply nothing; only the button does (without an engine, nothing).
        compare(driver.calls(), [])
        mouseClick(child(card, "applyButton"))
        compare(driver.calls(), ["applyBandwidthChoice(custom, 50 )"])
        compare(card.presenter.speedSummary, "Сейчас: Без ограничения")

        // Back to a preset: the row goes, its text stays.
        mouseClick(child(card, "limit-250"))
        compare(driver.model.bandwidthChoice, "250")
        verify(!child(card, "customRow").visible)
        compare(driver.model.customBandwidthMbps, "50 ")
    }

    function test_speed_summary_of_the_limit_in_force() {
        const card = open("speed", "custom")
        compare(card.presenter.speedSummary, "Сейчас: Ограничено до 12,5 Mbps (1,5625) MB/s")
        verify(child(card, "customRow").visible)
        compare(child(card, "customField").text, "12,5")
    }

    function test_launch_switches_snap_back_to_the_model() {
        const card = open("launch", "launch")
        compare(card.presenter.launchSummary,
                "Включено: запуск при входе в систему, не давать компьютеру уснуть при копировании и сканировании")
        const login = child(card, "launchAtLoginSwitch")
        const resume = child(card, "autoResumeSwitch")
        const awake = child(card, "preventSleepSwitch")
        verify(login.checked)
        verify(!resume.checked)
        verify(awake.checked)

        // Without an engine the model refuses the two persisted switches: they stay as they were.
        mouseClick(resume)
        verify(!resume.checked)
        mouseClick(login)
        verify(login.checked)
        // The keep-awake switch changes also without an engine.
        mouseClick(awake)
        verify(!awake.checked)
        compare(driver.calls(), ["setAutoResume(true)", "setLaunchAtLoginEnabled(false)", "setPreventSleep(false)"])
        compare(card.presenter.launchSummary, "Включено: запуск при входе в систему")
    }

    function test_launch_summary_all_off() {
        const card = open("launch", "")
        compare(card.presenter.launchSummary, "Все параметры запуска выключены")
    }

    function test_maintenance_disk_buttons_data() {
        return [
            { tag: "no disk for video", state: "photoDisk", photo: true, video: false },
            { tag: "a quick check disables all four", state: "photoDisk+quickCheck", photo: false, video: false },
            { tag: "no disks", state: "", photo: false, video: false },
            { tag: "both disks", state: "bothDisks", photo: true, video: true }
        ]
    }

    function test_maintenance_disk_buttons(data) {
        const card = open("maintenance", data.state)
        compare(child(card, "fullScan-photo").enabled, data.photo)
        compare(child(card, "quickCheck-photo").enabled, data.photo)
        compare(child(card, "fullScan-video").enabled, data.video)
        compare(child(card, "quickCheck-video").enabled, data.video)
    }

    // The track rows are a fixed pair: a republish (a quick check starting and ending) changes
    // the rows in place, so the card never lists a row a new list freed.
    function test_maintenance_track_rows_change_in_place() {
        const card = open("maintenance", "bothDisks")
        const photo = child(card, "trackRow-photo")
        const video = child(card, "trackRow-video")
        for (const running of [true, false]) {
            driver.setFlag("localArchiveQuickCheckRunning", running)
            tryCompare(child(card, "fullScan-video"), "enabled", !running)
            compare(child(card, "quickCheck-photo").enabled, !running)
            verify(child(card, "trackRow-photo") === photo, "the photo row kept")
            verify(child(card, "trackRow-video") === video, "the video row kept")
        }
    }

    function test_maintenance_commands_in_order() {
        const card = open("maintenance", "photoDisk+storage")
        // Made (opened): the storage figures are read afresh.
        compare(driver.calls(), ["refreshStorageReport"])
        mouseClick(child(card, "reconcileButton"))
        mouseClick(child(card, "fullScan-photo"))
        mouseClick(child(card, "quickCheck-photo"))
        mouseClick(child(card, "fullScan-video"))  // disabled: nothing
        mouseClick(child(card, "compactButton"))
        mouseClick(child(card, "removeCopiesButton"))
        mouseClick(child(card, "diagnosticsButton"))
        compare(driver.calls(), [
            "refreshStorageReport", "reconcileQueueWithCatalogNow", "startFullLocalArchiveScan(photo, false, false)",
            "startQuickCatalogCheck(photo)", "compactDatabaseNow", "removeDatabaseBackups", "exportDiagnostics"
        ])
    }

    // Made out of view (a hidden holder), the card reads no figures; each time it comes into
    // view it reads them afresh.
    function test_maintenance_storage_read_when_it_comes_into_view() {
        driver.seedSettingsSystem("")
        const holder = createTemporaryObject(hiddenHolder, testCase)
        const host = createTemporaryObject(hostComponent, testCase)
        const card = maintenanceCard.createObject(holder, { presenter: presenter() })
        verify(card)
        compare(driver.calls(), [])
        card.parent = host.contentItem
        compare(driver.calls(), ["refreshStorageReport"])
        card.parent = holder
        card.parent = host.contentItem
        compare(driver.calls(), ["refreshStorageReport", "refreshStorageReport"])
    }

    function test_maintenance_year_switch_snaps_back() {
        const card = open("maintenance", "")
        const year = child(card, "yearGroupingSwitch")
        verify(year.checked)
        mouseClick(year)
        compare(driver.calls(), ["refreshStorageReport", "setYearGroupingEnabled(false)"])
        verify(year.checked)
    }

    function test_maintenance_reconciliation_colour_data() {
        return [
            { tag: "finished", state: "restoreDone", failed: false,
              text: "Каталог и очередь согласованы: повторно качать нечего." },
            { tag: "failed", state: "restoreFailed", failed: true,
              text: "Не удалось восстановить отметки из каталога: база занята" }
        ]
    }

    function test_maintenance_reconciliation_colour(data) {
        const card = open("maintenance", data.state)
        const line = child(card, "restoreLine")
        verify(line.visible)
        compare(line.text, data.text)
        verify(Qt.colorEqual(line.color, data.failed ? VandrelTheme.warning : VandrelTheme.success))
    }

    function test_maintenance_storage_lines() {
        let card = open("maintenance", "")
        verify(!child(card, "restoreLine").visible)
        verify(!child(card, "revalidationLine").visible)
        verify(!child(card, "usageLine").visible)
        verify(!child(card, "copiesLine").visible)
        verify(!child(card, "removeCopiesButton").visible)
        verify(!child(card, "compactMessage").visible)
        verify(child(card, "compactButton").visible)

        card = open("maintenance", "noCopies")
        compare(child(card, "usageLine").text, "База: 412 МБ (из них пусто 38 МБ) · копии: Ноль КБ · всего 416 МБ")
        verify(!child(card, "copiesLine").visible)
        verify(!child(card, "removeCopiesButton").visible)

        card = open("maintenance", "storage+quickCheck+revalidated")
        compare(child(card, "usageLine").text, "База: 412 МБ (из них пусто 38 МБ) · копии: 333 МБ · всего 749 МБ")
        compare(child(card, "copiesLine").text,
                "Копий: 3, самая старая — 1 мая 2024, 09:05. Старше 30 дней удаляются сами; остальные — этой кнопкой.")
        const remove = child(card, "removeCopiesButton")
        verify(remove.visible)
        compare(remove.text, "Удалить копии · 333 МБ")
        // A running quick check stops compaction, not the removal of copies.
        verify(remove.enabled)
        verify(!child(card, "compactButton").enabled)
        compare(child(card, "compactMessage").text, "Убирать нечего — база уже компактна.")
        compare(child(card, "revalidationLine").text,
                "Фоновая перепроверка 1 мая 2024, 09:05: проверено 1234, отсутствует 2, изменено 1, на отключённых дисках 310.")
    }

    function test_maintenance_long_messages_wrap() {
        const card = open("maintenance", "longTexts")
        const line = child(card, "restoreLine")
        verify(line.lineCount > 10)
        verify(line.width <= card.width)
        verify(child(card, "compactMessage").lineCount > 10)
    }

    function test_updates_feed_written_before_the_check() {
        const card = open("updates", "feed")
        compare(card.updateFeed, "https://updates.example/feed.json")
        const field = child(card, "feedField")
        compare(field.text, "https://updates.example/feed.json")
        field.forceActiveFocus()
        field.selectAll()
        keyClick("x")
        compare(card.updateFeed, "x")
        // Typing changes only the card's text.
        compare(driver.model.updateFeedURL, "https://updates.example/feed.json")
        mouseClick(child(card, "checkButton"))
        compare(driver.calls(), ["applyUpdateFeedURL(x)"])
        compare(driver.model.updateFeedURL, "x")
    }

    function test_updates_offer_data() {
        return [
            { tag: "idle", state: "", summary: "Проверка не выполнялась", offer: false, notes: false },
            { tag: "offer", state: "offer", summary: "Доступна версия 1.4.0 (сборка 57)", offer: true, notes: true },
            { tag: "offer without notes", state: "offerBare", summary: "Доступна версия 1.4.0", offer: true,
              notes: false },
            { tag: "downloading", state: "downloading", summary: "Загружаем 1.4.0…", offer: false, notes: false },
            { tag: "failed", state: "failed", summary: "Не удалось: Укажите HTTPS URL небольшого update manifest.",
              offer: false, notes: false }
        ]
    }

    function test_updates_offer(data) {
        const card = open("updates", data.state)
        compare(card.presenter.updateSummary, data.summary)
        compare(child(card, "offerRow").visible, data.offer)
        compare(child(card, "downloadPageButton").visible, data.offer)
        compare(child(card, "installButton").visible, data.offer)
        compare(child(card, "releaseNotes").visible, data.notes)
        if (data.notes)
            compare(child(card, "releaseNotes").text, "Исправлено продолжение после отключения диска.")
    }

    function test_updates_install_the_offer() {
        const card = open("updates", "offer")
        mouseClick(child(card, "installButton"))
        compare(driver.calls(), ["installUpdate(1.4.0)"])
    }

    function test_about_texts() {
        const card = open("about", "")
        verify(/^Vandrel \S+ · сборка \S+$/.test(card.presenter.aboutSummary), card.presenter.aboutSummary)
        verify(child(card, "identifierLine").text.startsWith("Идентификатор: "))
    }
}
