// The shell over the scripted model: gate, banner and routes, the start-up task, the system
// events behind the gate, the dialogs and the keyboard.
import QtQuick
import QtQuick.Controls
import QtTest
import Vandrel.Design
import Vandrel.Shell
import "../quick"

GuardedTestCase {
    id: testCase

    name: "Shell"
    width: 1100
    height: 760

    Component {
        id: shellPage

        VandrelShell {
            anchors.fill: parent
            model: driver.model
        }
    }

    function init() {
        failOnWarning(/.*/)
        driver.reset(true)
    }

    function makeShell() {
        const shell = createTemporaryObject(shellPage, testCase)
        verify(shell)
        waitForRendering(shell)
        return shell
    }

    function byName(root, name) {
        const found = findChild(root, name)
        verify(found, name)
        return found
    }

    // The Controls' overlay holds the popups.
    function popup(shell, name) {
        return byName(shell, name)
    }

    function screenItem(shell) {
        return byName(shell, "screen").item
    }

    // The route's screen by its title (stand-ins) or its accessible name (built screens).
    function screenTitle(shell) {
        const item = screenItem(shell)
        return item.title !== undefined ? item.title : item.Accessible.name
    }

    function test_gateWhenNeverPaired() {
        driver.reset(false)
        const shell = makeShell()
        const gate = byName(shell, "catalogGate")
        verify(gate.item)
        verify(!byName(shell, "workingLayout").item)
        compare(driver.attached(), 0)
        // The bypass is offered once a pairing attempt has said something.
        driver.setSyncMessage("Сервер каталога не ответил.")
        mouseClick(byName(gate.item, "bypassButton"))
        verify(!gate.item)
        verify(byName(shell, "workingLayout").item)
        verify(byName(shell, "catalogBanner").visible)
        compare(driver.attached(), 1)
    }

    function test_bannerAndConnect() {
        const shell = makeShell()
        const banner = byName(shell, "catalogBanner")
        verify(banner.visible)
        compare(shell.implicitHeight, 734)
        driver.clearCalls()
        const connect = byName(banner, "connectButton")
        compare(connect.text, "Подключить")
        compare(connect.Accessible.name, "Подключить")
        driver.setSyncBusy(true)
        verify(!connect.enabled)
        driver.setSyncBusy(false)
        mouseClick(connect)
        compare(driver.calls(), ["connectCatalogDevice bypassed:false"])
        driver.setCatalogEnabled(true)
        verify(!banner.visible)
        compare(shell.implicitHeight, 700)
    }

    function test_noGateOrBannerWhileStarting() {
        driver.reset(false)
        driver.setBootstrapping(true)
        driver.holdBootstrap()
        const shell = makeShell()
        verify(!byName(shell, "catalogGate").item)
        verify(!byName(shell, "catalogBanner").visible)
        tryVerify(() => JSON.stringify(driver.calls()) === JSON.stringify(["startServiceAccess", "bootstrap"]))
        driver.releaseBootstrap()
        tryVerify(() => byName(shell, "catalogGate").item !== null)
        compare(driver.calls(), ["startServiceAccess", "bootstrap", "bootstrap done"],
                "the gate came: the layout's later steps are skipped")
    }

    // Start-up once: back from the gate the check is not started again.
    function test_startUpOnceAcrossTheGate() {
        driver.reset(false)
        driver.setBootstrapping(true)
        const shell = makeShell()
        tryVerify(() => byName(shell, "catalogGate").item !== null)
        driver.clearCalls()
        driver.setEverPaired(true)
        tryVerify(() => JSON.stringify(driver.calls()) === JSON.stringify(["startServiceAccess", "startQueueMonitor"]))
    }

    function test_routesAndScreens_data() {
        return [
            { tag: "archive", stored: "", screen: "Архивирование" },
            { tag: "queue", stored: "Очередь", screen: "Очередь" },
            { tag: "disks", stored: "Диски", screen: "Диски" },
            { tag: "catalog", stored: "Каталог", screen: "Каталог" },
            { tag: "settings", stored: "Настройки", screen: "Настройки" },
            { tag: "not a route", stored: "очередь", screen: "Архивирование" },
        ]
    }

    function test_routesAndScreens(data) {
        if (data.stored !== "")
            driver.storeRoute(data.stored)
        const shell = makeShell()
        compare(screenTitle(shell), data.screen)
        compare(driver.storedRoute(), data.stored, "reading stores nothing")
    }

    function test_ctrlDigitsSwitchRoutes() {
        const shell = makeShell()
        const titles = ["Архивирование", "Очередь", "Диски", "Каталог", "Настройки"]
        for (let i = 4; i >= 0; --i) {
            keyClick(Qt.Key_1 + i, Qt.ControlModifier)
            compare(screenTitle(shell), titles[i])
            compare(driver.storedRoute(), titles[i])
        }
    }

    // A screen's view-local values start afresh at each selection.
    function test_queueFilterStartsAtPending() {
        driver.storeRoute("Очередь")
        const shell = makeShell()
        compare(screenItem(shell).filter, "Осталось")
        screenItem(shell).filter = "Все"
        keyClick(Qt.Key_1, Qt.ControlModifier)
        keyClick(Qt.Key_2, Qt.ControlModifier)
        compare(screenItem(shell).filter, "Осталось")
        compare(screenItem(shell).query, "")
    }

    // The route's screen gets the shell's state; the drive wizard opens on its flag and a
    // close writes the flag back.
    function test_archiveScreenReachesTheShell() {
        const shell = makeShell()
        verify(screenItem(shell).shell === shell.shellState)
        shell.shellState.driveWizard = true
        const wizard = popup(shell, "driveWizardSheet")
        tryVerify(() => wizard.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !wizard.visible)
        verify(!shell.shellState.driveWizard, "a close writes the flag back")
    }

    function test_attentionSheetClosedByEscape() {
        const shell = makeShell()
        shell.shellState.attentionSheet = true
        const sheet = popup(shell, "attentionSheet")
        tryVerify(() => sheet.opened)
        compare(sheet.width, 680)
        compare(sheet.height, 540)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !sheet.visible)
        verify(!shell.shellState.attentionSheet)
    }

    // The alert sits above an open sheet and "Понятно" clears the message.
    function test_alertAboveTheSheet() {
        const shell = makeShell()
        shell.shellState.attentionSheet = true
        const sheet = popup(shell, "attentionSheet")
        tryVerify(() => sheet.opened)
        driver.setError("Не удалось повторить загрузку: <b>нет сети</b>")
        const alert = popup(shell, "errorAlert")
        tryVerify(() => alert.opened)
        verify(alert.z > sheet.z)
        compare(byName(alert.contentItem, "dialogTitle").text, "Требуется внимание")
        compare(byName(alert.contentItem, "dialogMessage").text, "Не удалось повторить загрузку: <b>нет сети</b>")
        compare(byName(alert.contentItem, "dialogMessage").textFormat, Text.PlainText)
        verify(!byName(alert.contentItem, "cancelButton").visible)
        mouseClick(byName(alert.contentItem, "acceptButton"))
        tryVerify(() => !alert.visible)
        verify(!driver.hasError())
        verify(sheet.opened, "the sheet stays")
    }

    function archivePresenter(shell) {
        keyClick(Qt.Key_1, Qt.ControlModifier)
        return byName(screenItem(shell), "archivePresenter")
    }

    // Every confirmation of the window: the shell's four, the archive screen's fill and the
    // sidebar's update. `setup` seeds the model before the shell is made.
    function test_confirmations_data() {
        return [
            { tag: "start", name: "startConfirmation", raise: () => {
                driver.model.pendingPlaybackTrack = "photo"
                driver.model.showContinuousQueueConfirmation = true
              }, title: "Начать архивирование «Фото»?", accept: "Начать", call: "continueQueue(photo)",
              closed: () => !driver.model.showContinuousQueueConfirmation },
            { tag: "move", name: "moveConfirmation", raise: () => {
                driver.model.retargetTrack = "video"
                driver.model.showRetargetConfirmation = true
              }, title: "Перенести не начатые проекты на «текущий диск»?", accept: "Перенести",
              call: "moveNotStartedProjects(video)", closed: () => !driver.model.showRetargetConfirmation },
            { tag: "retire", name: "retireConfirmation", raise: () => driver.setPendingForget("U-1", "Архив", 3, 0),
              title: "Отметить диск «Архив» как выбывший?", accept: "Отметить выбывшим", call: "forgetArchiveDisk(U-1)",
              destructive: true, closed: () => !driver.forgetPending() },
            { tag: "commit", name: "commitConfirmation", raise: () => {
                driver.setPreparedProjects(21)
                driver.model.showQueueCommitConfirmation = true
              }, title: "Поставить в очередь 21 съёмку?", accept: "Поставить в очередь", call: "commitQueue",
              closed: () => !driver.model.showQueueCommitConfirmation },
            { tag: "fill", name: "fillDialog", setup: () => driver.seedArchivePanels("panelsCapacity"),
              raise: shell => archivePresenter(shell).requestCapacityFill(),
              title: "Дописать на этот диск 2 съёмки?", accept: "Дописать сюда", call: "fillRemainingDiskCapacity()",
              closed: shell => !archivePresenter(shell).fillDialogShown },
            { tag: "update", name: "updateConfirmation",
              setup: () => driver.setUpdate({ state: "available", version: "1.4.0" }),
              raise: shell => mouseClick(byName(shell, "updateButton")),
              title: "Установить версию 1.4.0?", accept: "Обновить", cancel: "Не сейчас", call: "installUpdate(1.4.0)",
              closed: () => true },
        ]
    }

    // Each way out of each confirmation: the accept button's command runs only when the accept
    // button is clicked or holds the focus, or when Return or Enter come with no button
    // focused and the accept is not destructive (a destructive one stays open until a button
    // or Escape closes it); a focused cancel button takes Return, Enter and Space as a click.
    function test_confirmations(data) {
        if (data.setup)
            data.setup()
        const shell = makeShell()
        const dialog = popup(shell, data.name)
        const ways = [
            { how: "click accept", accepts: true },
            { how: "Return", keys: [Qt.Key_Return], accepts: true },
            { how: "Enter", keys: [Qt.Key_Enter], accepts: true },
            { how: "click cancel", accepts: false },
            { how: "Escape", keys: [Qt.Key_Escape], accepts: false },
            { how: "Tab to cancel, Return", keys: [Qt.Key_Tab, Qt.Key_Return], accepts: false },
            { how: "Tab to cancel, Enter", keys: [Qt.Key_Tab, Qt.Key_Enter], accepts: false },
            { how: "Tab to cancel, Space", keys: [Qt.Key_Tab, Qt.Key_Space], accepts: false },
            { how: "Tab to accept, Return", keys: [Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Return], accepts: true },
            { how: "Tab to accept, Space", keys: [Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Space], accepts: true },
        ]
        for (const way of ways) {
            driver.clearCalls()
            data.raise(shell)
            tryVerify(() => dialog.opened, 5000, way.how)
            compare(byName(dialog.contentItem, "dialogTitle").text, data.title)
            const accept = byName(dialog.contentItem, "acceptButton")
            const cancel = byName(dialog.contentItem, "cancelButton")
            compare(accept.text, data.accept)
            compare(accept.Accessible.name, data.accept)
            compare(cancel.text, data.cancel ?? "Отмена")
            compare(cancel.Accessible.name, data.cancel ?? "Отмена")
            if (way.how === "click accept")
                mouseClick(accept)
            else if (way.how === "click cancel")
                mouseClick(cancel)
            for (const key of way.keys ?? [])
                keyClick(key)
            const bare = way.how === "Return" || way.how === "Enter"
            if (bare && data.destructive) {
                wait(50)
                verify(dialog.opened, way.how + " leaves a destructive confirmation open")
                compare(driver.calls().indexOf(data.call), -1, way.how + ": " + driver.calls())
                keyClick(Qt.Key_Escape)
            }
            tryVerify(() => !dialog.visible, 5000, way.how)
            verify(data.closed(shell), way.how + " writes the subject or flag back")
            compare(driver.calls().indexOf(data.call) >= 0, way.accepts && !(bare && data.destructive),
                    way.how + ": " + driver.calls())
        }
    }

    // The destructive accept reads as such: its label in the theme's danger colour on a neutral
    // button; any other accept keeps the primary look.
    function test_destructiveAccept() {
        const shell = makeShell()
        driver.setPendingForget("U-1", "Архив", 3, 0)
        const retire = popup(shell, "retireConfirmation")
        tryVerify(() => retire.opened)
        const danger = byName(retire.contentItem, "acceptButton")
        verify(Qt.colorEqual(danger.contentItem.color, VandrelTheme.danger), danger.contentItem.color)
        compare(danger.buttonStyle, 1)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !retire.visible)
        driver.setPreparedProjects(2)
        driver.model.showQueueCommitConfirmation = true
        const commit = popup(shell, "commitConfirmation")
        tryVerify(() => commit.opened)
        const plain = byName(commit.contentItem, "acceptButton")
        verify(Qt.colorEqual(plain.contentItem.color, VandrelTheme.textPrimary), plain.contentItem.color)
        compare(plain.buttonStyle, 0)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !commit.visible)
    }

    // The start confirmation reads the track when "Начать" is pressed.
    function test_startReadsTheTrackAtThePress() {
        const shell = makeShell()
        driver.model.pendingPlaybackTrack = "video"
        driver.model.showContinuousQueueConfirmation = true
        const dialog = popup(shell, "startConfirmation")
        tryVerify(() => dialog.opened)
        driver.clearCalls()
        driver.model.pendingPlaybackTrack = "photo"
        mouseClick(byName(dialog.contentItem, "acceptButton"))
        compare(driver.calls(), ["continueQueue(photo)"])
    }

    function test_tabOrderInADialog() {
        const shell = makeShell()
        driver.model.showQueueCommitConfirmation = true
        const dialog = popup(shell, "commitConfirmation")
        tryVerify(() => dialog.opened)
        const cancel = byName(dialog.contentItem, "cancelButton")
        const accept = byName(dialog.contentItem, "acceptButton")
        keyClick(Qt.Key_Tab)
        verify(cancel.activeFocus)
        keyClick(Qt.Key_Tab)
        verify(accept.activeFocus)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !dialog.visible)
    }

    // Disk events while the gate shows reach the model when the layout returns, once even
    // with two shells.
    function test_eventsHeldBehindTheGateAndOnceWithTwoShells() {
        driver.reset(false)
        const main = makeShell()
        driver.mount("/media/a")
        driver.unmount()
        compare(driver.calls(), [])
        driver.setEverPaired(true)
        tryVerify(() => driver.calls().indexOf("handleVolumeUnmounted") >= 0)
        compare(driver.calls().slice(0, 2), ["handleVolumeMounted(/media/a)", "handleVolumeUnmounted"])
        const second = makeShell()
        compare(driver.attached(), 2)
        driver.clearCalls()
        driver.mount("/media/b")
        compare(driver.calls(), ["handleVolumeMounted(/media/b)"])
        second.destroy()
        tryVerify(() => driver.attached() === 1)
        verify(main)
    }

    // Every control of the shell and its stand-ins carries a name.
    function test_everyControlNamed() {
        const shell = makeShell()
        const unnamed = []
        let controls = 0
        const walk = item => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible)
                    continue
                if ("autoExclusive" in child || "placeholderText" in child) {
                    ++controls
                    if (!child.Accessible.name)
                        unnamed.push(child.toString())
                }
                walk(child)
            }
        }
        for (let i = 0; i < 5; ++i) {
            keyClick(Qt.Key_1 + i, Qt.ControlModifier)
            walk(shell)
        }
        compare(unnamed, [])
        verify(controls > 20, controls)
    }
}
