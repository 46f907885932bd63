// The activity panel over the scripted model: hidden with every flag off, "Отменить" only for
// the three cancellable tasks, a click cancels the seeded task.
import QtQuick
import QtQuick.Layouts
import QtTest
import Vandrel.Design

GuardedTestCase {
    id: testCase

    name: "ActivityPanel"

    Component {
        id: page

        ColumnLayout {
            width: 900

            property alias panel: panel

            VandrelActivityPanel {
                id: panel

                model: driver.model
            }
        }
    }

    function init() {
        failOnWarning(/.*/)
        driver.reset()
        driver.setActivity("Каталог компании", "Отправляем изменения", null)
    }

    function test_hiddenWithEveryFlagOff() {
        const p = createTemporaryObject(page, testCase).panel
        verify(!p.visible)
        compare(p.parent.implicitHeight, 0)
    }

    function test_cancel_data() {
        return [
            { tag: "inventory", flag: "inventoryRunning", task: "inventory", title: "Останавливаем Inventory…",
              calls: 1 },
            { tag: "full scan", flag: "localArchiveScanRunning", task: "scan",
              title: "Останавливаем полное сканирование…", calls: 2 },  // the model's stop, its activity
            { tag: "quick check", flag: "localArchiveQuickCheckRunning", task: "quickCheck",
              title: "Останавливаем быструю проверку…", calls: 1 },
        ]
    }

    function test_cancel(data) {
        driver.seedTasks()
        const p = createTemporaryObject(page, testCase).panel
        driver.setFlag(data.flag, true)
        verify(p.visible)
        waitForRendering(p)
        const cancel = findChild(p, "cancelButton")
        verify(cancel.visible)
        compare(cancel.text, "Отменить")
        compare(cancel.Accessible.name, "Отменить")
        verify(!driver.taskCancelled(data.task))
        mouseClick(cancel)
        verify(driver.taskCancelled(data.task))
        compare(driver.calls().length, data.calls)
        compare(findChild(p, "activityTitle").text, data.title)
    }

    function test_noCancelForOtherTasks_data() {
        return ["isBootstrapping", "queuePreparing", "queueCommitting", "catalogSyncBusy",
                "destinationRetargetInFlight", "replacementCommitInFlight", "pauseCommandInFlight",
                "queueRecoveryInFlight"].map(flag => ({ tag: flag, flag: flag }))
    }

    function test_noCancelForOtherTasks(data) {
        const p = createTemporaryObject(page, testCase).panel
        driver.setFlag(data.flag, true)
        verify(p.visible)
        verify(!findChild(p, "cancelButton").visible)
    }

    function test_catalogSyncShowsTheModelTexts() {
        const p = createTemporaryObject(page, testCase).panel
        driver.setFlag("catalogSyncBusy", true)
        compare(findChild(p, "activityTitle").text, "Каталог компании")
        compare(findChild(p, "progressLine").text, "Отправляем изменения")
        verify(findChild(p, "progressBar").indeterminate)
        compare(findChild(p, "elapsed").text, "00:00:00")
        verify(!findChild(p, "remaining").visible)
        driver.setActivity("Каталог компании", "Отправляем изменения", 1.3)
        verify(!findChild(p, "progressBar").indeterminate)
        compare(findChild(p, "progressBar").value, 1)
    }
}
