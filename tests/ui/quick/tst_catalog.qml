// The catalog screens over seeded scripted models: the sign-in phases, labels, disabled
// buttons and the bypass; the catalog frame's headers, "Подключить" clearing the bypass
// before it connects, the sign-out confirmation; the search (no call at creation, one
// grapheme keeps the list, two show the results, a hit reveals and empties the query); each
// open level asks for its listing once; a reveal centres its row; the keep-one-copy dialog;
// the folder and file menus; every control has an accessible name.
import QtQuick
import QtQuick.Controls
import QtTest
import Vandrel.Screens

GuardedTestCase {
    id: testCase

    name: "CatalogScreens"

    Component {
        id: signInComponent

        CatalogSignInScreen {
            width: 900
            height: 900
        }
    }

    Component {
        id: catalogComponent

        CatalogScreen {
            width: 1000
            height: 700
        }
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    function signIn() {
        driver.reset()
        const screen = createTemporaryObject(signInComponent, testCase, { model: driver.model })
        verify(screen)
        waitForRendering(screen)
        return screen
    }

    function catalog(depth) {
        driver.reset()
        driver.catalog("disks", depth === undefined ? 0 : depth)
        const screen = createTemporaryObject(catalogComponent, testCase, { model: driver.model, shell: null })
        verify(screen)
        waitForRendering(screen)
        return screen
    }

    // Every visible control (something clickable or editable) under `item` (lists: their
    // delegates too).
    function controls(item, out) {
        const kids = []
        for (let i = 0; i < item.children.length; ++i)
            kids.push(item.children[i])
        if (item instanceof ListView && kids.indexOf(item.contentItem) < 0)
            kids.push(item.contentItem)
        for (let i = 0; i < kids.length; ++i) {
            const c = kids[i]
            if (!c.visible)
                continue
            if (typeof c.clicked === "function" || c.placeholderText !== undefined)
                out.push(c)
            controls(c, out)
        }
        return out
    }

    function test_signInPhases() {
        const screen = signIn()
        verify(child(screen, "introPhase").visible)
        verify(!child(screen, "waitingPhase").visible)
        verify(!child(screen, "bypassOffer").visible)
        verify(!child(screen, "serverBanner").visible)
        verify(!child(screen, "signInMessage").visible)
        const connect = child(screen, "connectButton")
        compare(connect.text, "Подключить к каталогу…")
        mouseClick(connect)
        compare(driver.calls(), ["connectCatalogDevice bypassed:false"])

        driver.catalog("serverUnavailable", true)
        verify(child(screen, "serverBanner").visible)
        verify(child(screen, "bypassOffer").visible)
        verify(child(screen, "introPhase").visible)

        driver.catalog("syncBusy", true)
        compare(connect.text, "Подключаем…")
        verify(!connect.enabled)
        driver.catalog("authorization", "https://catalog.example/archive/device/approve?user_code=ABCD-1234")
        driver.catalog("message", "В браузере подтвердите код ABCD-1234. Подключение завершится само.")
        verify(child(screen, "waitingPhase").visible)
        verify(!child(screen, "introPhase").visible)
        // The server page's own button label, quoted as that page writes it.
        compare(child(screen, "approvalHint").text,
                "Страница подтверждения уже открыта. Если вы вошли на сайт разрешённым аккаунтом — нажмите там «Подключить этот Mac» и вернитесь сюда. Вводить ничего не нужно.")
        compare(child(screen, "signInMessage").text, "В браузере подтвердите код ABCD-1234. Подключение завершится само.")
        for (const name of ["pollButton", "reopenButton", "restartButton"])
            verify(!child(screen, name).enabled, name)
        const bypass = child(screen, "bypassButton")
        verify(bypass.enabled)
        driver.catalog("syncBusy", false)
        driver.clearCalls()
        mouseClick(child(screen, "pollButton"))
        mouseClick(child(screen, "restartButton"))
        compare(driver.calls(), ["pollCatalogAuthorization", "connectCatalogDevice bypassed:false"])
        verify(!driver.gateBypassed())
        mouseClick(bypass)
        verify(driver.gateBypassed())
        for (const c of controls(screen, []))
            verify(c.Accessible.name !== "", c.objectName)
    }

    function test_headers() {
        const screen = catalog()
        compare(child(screen, "headerStatus").text, "Не подключён")
        const connect = child(screen, "connectButton")
        verify(connect.visible)
        verify(!child(screen, "signOutButton").visible)
        compare(driver.calls().slice(0, 3), ["refreshMountedVolumeUUIDs", "reportCatalogDeviceStatusInBackground",
                                             "refreshDuplicateFolderGroups"])
        driver.clearCalls()
        driver.catalog("syncBusy", true)
        verify(!connect.enabled)
        driver.catalog("syncBusy", false)
        mouseClick(connect)
        compare(driver.calls(), ["connectCatalogDevice bypassed:false"])

        driver.catalog("connected", true)
        compare(child(screen, "headerStatus").text, "Подключён")
        compare(child(screen, "headerDetail").text, "Студия «Кадр» · общий каталог · аккаунт anna@studio.example")
        const signOut = child(screen, "signOutButton")
        verify(signOut.visible)
        driver.clearCalls()
        mouseClick(signOut)
        verify(screen.signOutConfirm)
        const dialog = child(screen, "signOutConfirmation")
        tryVerify(() => dialog.opened)
        dialog.close()
        tryVerify(() => !screen.signOutConfirm)
        compare(driver.calls(), [], "cancel changes nothing")
        screen.signOutConfirm = true
        tryVerify(() => dialog.opened)
        dialog.accept()
        compare(driver.calls(), ["revokeCatalogDevice(true)"])
        verify(!screen.signOutConfirm)
    }

    function test_search() {
        const screen = catalog()
        const list = child(screen, "diskList")
        const results = child(screen, "searchResults")
        verify(list.visible)
        driver.clearCalls()
        const field = child(screen, "catalogSearch")
        field.forceActiveFocus()
        keyClick(Qt.Key_A)
        verify(list.visible, "one grapheme keeps the list")
        verify(child(screen, "clearSearch").visible)
        keyClick(Qt.Key_B)
        verify(results.visible)
        compare(driver.calls(), ["searchArchiveCatalog(a)", "searchArchiveCatalog(ab)"])
        driver.catalog("searchRunning", true)
        verify(child(screen, "searchActivity").visible)
        compare(results.count, 0, "no text while a search runs")
        driver.catalog("searchRunning", false)
        compare(results.count, 1)
        driver.catalog("hits", 0)
        tryCompare(results, "count", 2)
        driver.clearCalls()
        waitForRendering(results)
        const hit = findChild(results, "hitRow")
        verify(hit)
        mouseClick(hit)
        compare(driver.calls(), ["revealInArchiveCatalog(VOL-A|/media/archive/Video|Папка 1/clip_1_3.mov|f)",
                                 "searchArchiveCatalog()"])
        compare(screen.query, "")
        verify(list.visible)
    }

    function test_eachOpenLevelLoadsOnce() {
        const screen = catalog(0)
        const list = child(screen, "diskList")
        tryVerify(() => driver.calls().filter(c => c.startsWith("loadArchiveCatalogEntries")).length === 1)
        compare(driver.calls().filter(c => c.startsWith("loadArchiveCatalogEntries")),
                ["loadArchiveCatalogEntries(VOL-A, /media/archive/Video, )"])
        // Republishing the model rebuilds no delegate: still one request.
        driver.catalog("searchRunning", true)
        driver.catalog("searchRunning", false)
        wait(50)
        compare(driver.calls().filter(c => c.startsWith("loadArchiveCatalogEntries")).length, 1)
        verify(list.count > 0)
    }

    function test_revealCentresItsRow() {
        const screen = catalog(4)
        const list = child(screen, "diskList")
        const target = "VOL-A|/media/archive/Video|Папка 1/Папка 2/Папка 3/clip_3_20.mov"
        const before = list.contentY
        driver.catalog("revealTarget", target)
        compare(list.contentY, before, "nothing moves before the delay")
        tryVerify(() => {
            const index = list.presenter.rowIndex(target)
            const item = list.itemAtIndex(index)
            return item !== null && Math.abs(item.y - list.contentY + item.height / 2 - list.height / 2) < 2
        }, 3000)
    }

    function test_keepOneCopy() {
        const screen = catalog()
        driver.catalog("duplicates", 0)
        waitForRendering(screen)
        const list = child(screen, "diskList")
        const keeps = []
        tryVerify(() => {
            keeps.length = 0
            for (const c of controls(list, []))
                if (c.objectName === "keepCopy")
                    keeps.push(c)
            return keeps.length === 2
        })
        verify(keeps[0].enabled, "the other copy is held whole by the first")
        verify(!keeps[1].enabled, "the first copy has a file the second lacks")
        driver.clearCalls()
        mouseClick(keeps[0])
        compare(screen.confirmKeep.path, "/media/a/Video/Свадьба Ивановых")
        const dialog = child(screen, "keepConfirmation")
        tryVerify(() => dialog.opened)
        dialog.accept()
        compare(driver.calls(), ["resolveDuplicateFolders(Свадьба Ивановых, /media/a/Video/Свадьба Ивановых)"])
        verify(screen.confirmKeep === null)
        driver.catalog("keepPending", true)
        verify(!keeps[0].enabled)
    }

    // A local folder's menu: "Показать в файловом менеджере" only while its disk is mounted,
    // "Скопировать путь" always; a file without a path has no menu.
    function test_folderMenuFollowsTheMountedSet() {
        const screen = catalog(1)
        const list = child(screen, "diskList")
        let folder = null
        tryVerify(() => {
            folder = findChild(list, "folderRow")
            return folder !== null
        })
        mouseClick(folder, 10, 10, Qt.RightButton)
        const menu = child(folder.parent, "folderMenu")
        tryVerify(() => menu.opened)
        verify(child(menu, "revealItem").visible)
        verify(child(menu, "copyItem").visible)
        menu.close()
        driver.catalog("unmounted", 0)
        // The disk no longer sorts first: its rows are made anew.
        tryVerify(() => {
            folder = findChild(list, "folderRow")
            return folder !== null && !folder.parent.mounted
        })
        mouseClick(folder, 10, 10, Qt.RightButton)
        const unmountedMenu = child(folder.parent, "folderMenu")
        tryVerify(() => unmountedMenu.opened)
        verify(!child(unmountedMenu, "revealItem").visible)
        verify(child(unmountedMenu, "copyItem").visible)
        unmountedMenu.close()
        tryVerify(() => !unmountedMenu.visible)
    }

    // A local file's menu: "Показать в файловом менеджере" shows it in the file manager (the
    // scripted model logs it) while its disk is mounted, "Скопировать путь" puts its path on the
    // clipboard; unmounted, only the copy is offered.
    function test_fileMenu() {
        const screen = catalog(1)
        const list = child(screen, "diskList")
        let file = null
        tryVerify(() => {
            file = findChild(list, "fileRow")
            return file !== null
        })
        const row = file.parent
        const path = row.absolutePath
        verify(path.startsWith("/media/archive/Video/clip_0_"), path)
        driver.clearCalls()
        mouseClick(file, 10, 10, Qt.RightButton)
        const menu = child(row, "fileMenu")
        tryVerify(() => menu.opened)
        const reveal = child(menu, "revealItem")
        verify(reveal.visible)
        waitForRendering(list)
        mouseClick(reveal)
        tryVerify(() => !menu.visible)
        compare(driver.calls(), ["reveal(" + path + ")"])

        mouseClick(file, 10, 10, Qt.RightButton)
        tryVerify(() => menu.opened)
        waitForRendering(list)
        mouseClick(child(menu, "copyItem"))
        tryVerify(() => !menu.visible)
        const pasted = createTemporaryQmlObject("import QtQuick; TextInput {}", testCase)
        pasted.paste()
        compare(pasted.text, path)

        driver.catalog("unmounted", 0)
        tryVerify(() => {
            file = findChild(list, "fileRow")
            return file !== null && !file.parent.mounted
        })
        mouseClick(file, 10, 10, Qt.RightButton)
        const unmountedMenu = child(file.parent, "fileMenu")
        tryVerify(() => unmountedMenu.opened)
        verify(!child(unmountedMenu, "revealItem").visible)
        verify(child(unmountedMenu, "copyItem").visible)
        unmountedMenu.close()
        tryVerify(() => !unmountedMenu.visible)
        compare(driver.calls(), ["reveal(" + path + ")"], "nothing else was shown")
    }

    function test_everyControlNamed() {
        const screen = catalog(2)
        driver.catalog("duplicates", 0)
        driver.catalog("connected", true)
        waitForRendering(screen)
        for (const c of controls(screen, []))
            verify(c.Accessible.name !== "", c.objectName + " " + c)
    }
}
