// The client reservations card and the reservation editor on the archive and storage screen
// over the scripted model, offscreen: the empty state with "Проверить пути" disabled, the
// spinner and the disabled check while a check runs; a row's texts; each menu entry's call
// with the id and days (the engine's three nothing without an engine); the delete
// confirmation's ways out ("Отмена", Escape, Return on a focused «Отмена») recording nothing
// and the confirm one delete; the editor's title and folder section by mode, the own-date
// picker only for "Своя дата" and its last date back after another period, the buttons
// disabled and Escape refused while a save runs; a click outside leaving the editor open with
// what was typed; "Клиент" and "Проект" labelled; the Tab chain through every control; the
// date picker's keys; the note 2 to 5 lines high; every control named.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "ClientReservations"
    width: 1300
    height: 1000
    visible: true

    readonly property var anna: ({
        id: "r1", project: "Свадьба", client: "Анна", endDays: 30, accessDays: -3, comment: "до осени",
        folders: [
            { id: "f1", path: "/Shoots/Anna", state: "active" },
            { id: "f2", path: "/Shoots/Anna 2", state: "moved", observed: "/Archive/Anna 2" },
            { id: "f3", path: "/Shoots/Gone", state: "missing" },
        ]
    })

    Component {
        id: viewPage

        RetentionView {
            height: testCase.height
            model: driver.model
            shell: null
        }
    }

    function init() {
        failOnWarning(/.*/)
        driver.fresh()
    }

    function makeView() {
        const view = createTemporaryObject(viewPage, testCase, { width: testCase.width })
        verify(view)
        waitForRendering(view)
        return view
    }

    function byName(root, name) {
        const found = findChild(root, name)
        verify(found, name)
        return found
    }

    function sheetOf(view) {
        const place = byName(view, "reservationEditorPlace")
        tryVerify(() => place.item !== null && place.item.opened, 5000)
        return place.item
    }

    function openMenu(view) {
        const list = byName(view, "reservationList")
        tryVerify(() => list.itemAtIndex(0) !== null, 5000)
        const row = list.itemAtIndex(0)
        const menu = byName(row, "reservationMenu")
        mouseClick(byName(row, "reservationMenuButton"))
        tryCompare(menu, "opened", true)
        return menu
    }

    function test_emptyAndPending() {
        const view = makeView()
        const card = byName(view, "reservationsCardPlace")
        verify(byName(card, "reservationsEmptyState").visible)
        verify(byName(card, "reservationsEmptyState").height >= 220)
        verify(!byName(card, "checkPathsButton").enabled)
        verify(!byName(card, "pathCheckSpinner").visible)

        driver.setReservations([anna])
        verify(!byName(card, "reservationsEmptyState").visible)
        verify(byName(card, "checkPathsButton").enabled)
        driver.clearCalls()
        mouseClick(byName(card, "checkPathsButton"))
        compare(driver.calls(), ["checkReservationPaths()"])

        driver.setPathCheckPending(true)
        verify(byName(card, "pathCheckSpinner").visible)
        verify(!byName(card, "checkPathsButton").enabled)
    }

    function test_rowTexts() {
        driver.setReservations([anna, { id: "r2", project: "", client: "  ", folders: [] }])
        const view = makeView()
        const list = byName(view, "reservationList")
        tryCompare(list, "count", 2)
        const first = list.itemAtIndex(0)
        compare(byName(first, "projectText").text, "Свадьба")
        compare(byName(first, "clientText").text, "Анна")
        compare(byName(first, "deadlineText").text, "Осталось 30 дней")
        compare(byName(first, "accessText").text.indexOf("Доступ с "), 0)
        compare(byName(first, "commentText").text, "до осени")
        const second = list.itemAtIndex(1)
        compare(byName(second, "projectText").text, "Без названия проекта")
        compare(byName(second, "clientText").text, "  ")
        verify(!byName(second, "accessText").visible)
        verify(!byName(second, "commentText").visible)
        compare(byName(second, "deadlineText").text, "Не хватает даты начала доступа")
    }

    function test_menuEntries_data() {
        return [
            { tag: "without an engine", engine: false },
            { tag: "with an engine", engine: true },
        ]
    }

    function test_menuEntries(data) {
        driver.setReservations([anna])
        const view = makeView()
        if (data.engine)
            driver.giveEngine()
        const expected = {
            2: "extendReservation(r1, 7)", 3: "extendReservation(r1, 30)", 4: "extendReservation(r1, 60)",
            5: "extendReservation(r1, 180)", 6: "holdReservation(r1)", 7: "markClientFinished(r1)",
        }
        for (const index of [2, 3, 4, 5, 6, 7]) {
            driver.clearCalls()
            const menu = openMenu(view)
            compare(menu.count, 10)
            mouseClick(menu.itemAt(index))
            tryCompare(menu, "opened", false)
            compare(driver.calls(), data.engine ? [expected[index]] : [], index)
        }
        driver.clearCalls()
        const menu = openMenu(view)
        compare(menu.itemAt(0).text, "Редактировать бронь")
        compare(menu.itemAt(9).text, "Удалить только локальную бронь")
        mouseClick(menu.itemAt(0))
        compare(driver.calls(), ["editReservation(r1)"])
        verify(driver.editorShown())
    }

    function test_deleteConfirmation_data() {
        return [
            { tag: "confirm", click: "acceptButton", deletes: true },
            { tag: "Отмена", click: "cancelButton", deletes: false },
            { tag: "Escape", keys: [Qt.Key_Escape], deletes: false },
            { tag: "Return on a focused Отмена", keys: [Qt.Key_Tab, Qt.Key_Return], deletes: false },
        ]
    }

    function test_deleteConfirmation(data) {
        driver.setReservations([anna])
        const view = makeView()
        const card = byName(view, "reservationsCardPlace")
        const dialog = byName(card, "deleteReservationDialog")
        driver.clearCalls()
        const menu = openMenu(view)
        mouseClick(menu.itemAt(9))
        tryVerify(() => dialog.opened, 5000)
        compare(card.removalCandidate, "r1")
        verify(dialog.destructive)
        compare(byName(dialog.contentItem, "dialogTitle").text, "Удалить локальную бронь?")
        compare(byName(dialog.contentItem, "acceptButton").text, "Удалить только запись в Vandrel")
        driver.setReservations([anna])  // a republished list changes nothing
        if (data.click)
            mouseClick(byName(dialog.contentItem, data.click))
        for (const key of data.keys ?? [])
            keyClick(key)
        tryVerify(() => !dialog.visible, 5000)
        compare(card.removalCandidate, "", "every way out clears the candidate")
        compare(driver.calls(), data.deletes ? ["deleteReservation(r1)"] : [])
    }

    function test_editorByMode() {
        driver.setChecked([{ id: "a", path: "/Shoots" }, { id: "b", path: "/Shoots/Day 1" },
                           { id: "c", path: "/Clients" }])
        const view = makeView()
        driver.beginDraft()
        let sheet = sheetOf(view)
        compare(byName(sheet.contentItem, "editorTitle").text, "Новая клиентская бронь")
        verify(byName(sheet.contentItem, "editorFolders").visible)
        compare(byName(sheet.contentItem, "editorFolderTitle").text, "Защищаемые папки — 2")
        verify(!byName(sheet.contentItem, "customEndPicker").visible)
        verify(byName(sheet.contentItem, "endDateText").visible)
        verify(sheet.width >= 560 && sheet.height >= 560)
        mouseClick(byName(sheet.contentItem, "cancelEditorButton"))
        tryVerify(() => !driver.editorShown(), 5000)

        driver.setReservations([anna])
        driver.editFirst()
        sheet = sheetOf(view)
        compare(byName(sheet.contentItem, "editorTitle").text, "Редактировать бронь")
        verify(!byName(sheet.contentItem, "editorFolders").visible)
        verify(byName(sheet.contentItem, "customEndPicker").visible)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !driver.editorShown(), 5000)
    }

    // A click outside the editor leaves it open with what was typed; only "Закрыть", "Отмена",
    // Escape or a save close it.
    function test_clickOutsideKeepsTheEditor() {
        driver.setChecked([{ id: "a", path: "/Shoots" }])
        const view = makeView()
        driver.beginDraft()
        const sheet = sheetOf(view)
        const client = byName(sheet.contentItem, "clientField")
        mouseClick(client)
        keyClick("a")
        keyClick("b")
        compare(driver.clientLabel(), "ab")
        const corner = sheet.contentItem.mapToItem(testCase, -10, -10)
        verify(corner.x > 0 && corner.y > 0, "room outside the sheet")
        mouseClick(testCase, corner.x, corner.y)
        wait(50)
        verify(sheet.opened, "a click outside does not close it")
        verify(driver.editorShown())
        compare(client.text, "ab")
        mouseClick(byName(sheet.contentItem, "closeEditorButton"))
        tryVerify(() => !driver.editorShown(), 5000)
    }

    // "Клиент" and "Проект" are labelled beside their fields, as the access dates are.
    function test_clientAndProjectLabelled() {
        driver.setChecked([{ id: "a", path: "/Shoots" }])
        const view = makeView()
        driver.beginDraft()
        const sheet = sheetOf(view)
        for (const [labelName, fieldName, text] of [["clientLabel", "clientField", "Клиент"],
                                                     ["projectLabel", "projectField", "Проект"]]) {
            const label = byName(sheet.contentItem, labelName)
            const field = byName(sheet.contentItem, fieldName)
            compare(label.text, text)
            verify(label.visible && label.width > 0, labelName)
            const labelRight = label.mapToItem(sheet.contentItem, label.width, 0).x
            verify(labelRight <= field.mapToItem(sheet.contentItem, 0, 0).x, labelName + " left of its field")
            const labelMiddle = label.mapToItem(sheet.contentItem, 0, label.height / 2).y
            const fieldTop = field.mapToItem(sheet.contentItem, 0, 0).y
            verify(labelMiddle > fieldTop && labelMiddle < fieldTop + field.height, labelName + " on its field's line")
            compare(field.Accessible.name, text)
        }
    }

    // Tab goes through every control of the editor, "Закрыть" and the date button included.
    function test_tabChain() {
        driver.setChecked([{ id: "a", path: "/Shoots" }])
        const view = makeView()
        driver.beginDraft()
        const sheet = sheetOf(view)
        byName(sheet.contentItem, "closeEditorButton").forceActiveFocus(Qt.TabFocusReason)
        const order = [testCase.Window.window.activeFocusItem.objectName]
        for (let i = 0; i < 8; ++i) {
            keyClick(Qt.Key_Tab)
            order.push(testCase.Window.window.activeFocusItem.objectName)
        }
        compare(order, ["closeEditorButton", "clientField", "projectField", "noteField", "accessDatePicker",
                        "periodPicker", "cancelEditorButton", "saveReservationButton", "closeEditorButton"])
    }

    function test_periodAndTheLastOwnDate() {
        driver.setReservations([anna])
        const view = makeView()
        driver.editFirst()
        const sheet = sheetOf(view)
        const own = driver.customEndDay()
        const period = byName(sheet.contentItem, "periodPicker")
        compare(period.currentText, "Своя дата")
        period.forceActiveFocus()
        keyClick(Qt.Key_Up)  // "6 месяцев"
        tryCompare(period, "currentText", "6 месяцев")
        verify(!byName(sheet.contentItem, "customEndPicker").visible)
        verify(byName(sheet.contentItem, "endDateText").text.length > 0)
        keyClick(Qt.Key_Down)
        tryCompare(period, "currentText", "Своя дата")
        verify(byName(sheet.contentItem, "customEndPicker").visible)
        compare(driver.customEndDay(), own)
    }

    function test_pendingLocksTheSheet() {
        driver.setReservations([anna])
        const view = makeView()
        driver.editFirst()
        const sheet = sheetOf(view)
        driver.setOperationPending(true)
        verify(byName(sheet.contentItem, "saveSpinner").visible)
        for (const name of ["closeEditorButton", "cancelEditorButton", "saveReservationButton"])
            verify(!byName(sheet.contentItem, name).enabled, name)
        keyClick(Qt.Key_Escape)
        wait(50)
        verify(sheet.opened)
        verify(driver.editorShown())
        driver.setOperationPending(false)
        driver.clearCalls()
        mouseClick(byName(sheet.contentItem, "saveReservationButton"))
        compare(driver.calls(), ["saveReservation()"])
        verify(driver.editorShown(), "without an engine the save does nothing")
    }

    function test_datePickerKeys() {
        driver.setChecked([{ id: "a", path: "/Shoots" }])
        const view = makeView()
        driver.beginDraft()
        const sheet = sheetOf(view)
        const picker = byName(sheet.contentItem, "accessDatePicker")
        const popup = byName(picker, "datePopup")
        compare(driver.accessDay(), "2027-01-15")
        mouseClick(picker)
        tryCompare(popup, "opened", true)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        tryCompare(popup, "opened", false)
        compare(driver.accessDay(), "2027-01-23")
        mouseClick(picker)
        tryCompare(popup, "opened", true)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Escape)
        tryCompare(popup, "opened", false)
        compare(driver.accessDay(), "2027-01-23")
        verify(sheet.opened, "Escape closed the calendar only")
    }

    function test_noteIsTwoToFiveLines() {
        driver.setChecked([{ id: "a", path: "/Shoots" }])
        const view = makeView()
        driver.beginDraft()
        const sheet = sheetOf(view)
        const scroll = byName(sheet.contentItem, "noteScroll")
        const empty = scroll.height
        driver.setNote("слово ".repeat(400))
        waitForRendering(sheet.contentItem)
        const full = scroll.height
        verify(full > empty * 1.8, full + " vs " + empty)
        verify(full < empty * 3, full + " vs " + empty)
        verify(byName(sheet.contentItem, "noteField").contentHeight > full, "the rest scrolls")
    }

    function test_everyControlNamed() {
        driver.setReservations([anna])
        driver.setChecked([{ id: "a", path: "/Shoots" }])
        const view = makeView()
        for (const name of ["checkPathsButton", "reservationMenuButton"])
            verify(byName(view, name).Accessible.name !== "", name)
        driver.beginDraft()
        const sheet = sheetOf(view)
        for (const name of ["closeEditorButton", "cancelEditorButton", "saveReservationButton", "clientField",
                            "projectField", "noteField", "periodPicker", "accessDatePicker", "customEndPicker"])
            verify(byName(sheet.contentItem, name).Accessible.name !== "", name)
    }
}
