// The disks screen over seeded scripted models and simulated volumes: the openers write the
// model's presets in order and then the stand-in shell's flag; "Не спрашивать…" remembers the
// disk; the in-flight flags disable their buttons; "Сохранить" only while the draft differs;
// a switch returns to the published state; the occupancy bar fills the used share; retiring
// sets the pending disk; the appearance calls; every control has an accessible name.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Screens

GuardedTestCase {
    id: testCase

    name: "DisksScreen"

    Component {
        id: shellStub

        QtObject {
            property string route: "Диски"
            property bool driveWizard: false
            property bool attentionSheet: false

            onDriveWizardChanged: driver.note("driveWizard=" + driveWizard)
        }
    }

    Component {
        id: screenComponent

        DisksScreen {
            width: 1040
            height: 3000
        }
    }

    function open(state) {
        driver.seedDisks(state)
        const shell = createTemporaryObject(shellStub, testCase)
        const screen = createTemporaryObject(screenComponent, testCase, { model: driver.model, shell: shell })
        verify(screen)
        waitForRendering(screen)
        return screen
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    // The calls from `first` on must hold `expected` as a run, in order.
    function compareTail(expected) {
        const calls = driver.calls()
        const at = calls.indexOf(expected[0])
        verify(at >= 0, "missing " + expected[0] + " in " + calls)
        compare(calls.slice(at, at + expected.length), expected)
    }

    function test_appearanceWithoutEngine() {
        open("overview")
        const calls = driver.calls()
        verify(calls.indexOf("reportCatalogDeviceStatusInBackground") >= 0, calls)
        compare(calls.indexOf("reloadArchiveDiskCatalog"), -1)
        // The mounted set the simulated volumes report: disk A only.
        const card = child(open("overview"), "diskCard_A-UUID")
        tryCompare(card, "connected", true)
    }

    function test_unknownDiskAnswers_data() {
        return [
            { tag: "newEmpty", button: "newEmptyDiskButton", intent: "Новый пустой диск" },
            { tag: "existing", button: "existingDiskButton", intent: "Наш диск с архивом" },
            { tag: "replacement", button: "replacementDiskButton", intent: "Замена сломанного диска" }
        ]
    }

    function test_unknownDiskAnswers(data) {
        const screen = open("unknownDisk")
        const banner = child(screen, "unknownDiskBanner")
        verify(banner.visible)
        verify(child(banner, "unknownDiskExfat").visible)
        mouseClick(child(banner, data.button))
        compareTail(["unknownMountedDisk=none", "driveWizardInitialIntent=" + data.intent, "driveWizard=true"])
        compare(driver.calls().indexOf("dismissUnknownMountedDisk(true)"), -1)
        verify(!banner.visible)
    }

    function test_newDiskButtonClearsTheIntent() {
        const screen = open("unknownDisk")
        mouseClick(child(screen, "replacementDiskButton"))
        screen.shell.driveWizard = false
        mouseClick(child(screen, "driveWizardButton"))
        compareTail(["driveWizardInitialIntent=none", "driveWizard=true"])
    }

    function test_dontAskRemembers() {
        const screen = open("unknownDisk")
        mouseClick(child(screen, "dismissUnknownDiskButton"))
        compareTail(["dismissUnknownMountedDisk(true)", "unknownMountedDisk=none"])
        verify(!child(screen, "unknownDiskBanner").visible)
    }

    function test_writeTargetWizard() {
        const screen = open("overview")
        mouseClick(child(screen, "otherDiskButton_photo"))
        compareTail(["selectedArchiveTrack=photo", "driveWizard=true"])
        screen.shell.driveWizard = false
        mouseClick(child(screen, "otherDiskButton_video"))
        compareTail(["selectedArchiveTrack=video", "driveWizard=true"])
    }

    function test_flagsDisableButtons_data() {
        return [
            { tag: "destinationRetargetInFlight", off: ["retargetButton"], on: ["checkCopyButton", "commitReplacementButton"] },
            { tag: "replacementCommitInFlight", off: ["commitReplacementButton"], on: ["retargetButton", "checkCopyButton"] },
            { tag: "localArchiveScanRunning", off: ["checkCopyButton", "quickCheckButton_photo", "fullScanButton_photo"],
              on: ["retargetButton", "otherDiskButton_photo"] },
            { tag: "localArchiveQuickCheckRunning", off: ["checkCopyButton", "quickCheckButton_photo"],
              on: ["commitReplacementButton", "otherDiskButton_video"] }
        ]
    }

    function test_flagsDisableButtons(data) {
        const screen = open("changedDisk")
        for (const name of data.off.concat(data.on))
            verify(child(screen, name).enabled, name)
        driver.setFlag(data.tag, true)
        for (const name of data.off)
            verify(!child(screen, name).enabled, name)
        for (const name of data.on)
            verify(child(screen, name).enabled, name)
        // A disabled button does nothing.
        const before = driver.calls().length
        mouseClick(child(screen, data.off[0]))
        compare(driver.calls().length, before)
    }

    function test_changedDiskAnswers() {
        const screen = open("changedDisk")
        verify(child(screen, "copyCheckResult").visible)
        mouseClick(child(screen, "checkCopyButton"))
        mouseClick(child(screen, "retargetButton"))
        mouseClick(child(screen, "commitReplacementButton"))
        compareTail(["startFullLocalArchiveScan(video, false, false)", "retargetQueueToNewDisk()", "commitDiskReplacement"])
        mouseClick(child(screen, "cancelRetargetButton"))
        compareTail(["pendingDestinationRetarget=none"])
        verify(!child(screen, "changedDiskBanner").visible)
    }

    function test_saveOnlyWhileTheDraftDiffers() {
        const screen = open("overview")
        const card = child(screen, "diskCard_A-UUID")
        const field = child(card, "stickerNumberField")
        const save = child(card, "saveStickerButton")
        compare(field.text, "01")
        verify(!save.enabled)
        mouseClick(save)
        compare(driver.calls().indexOf("setDiskStickerNumber(A-UUID)"), -1)
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_7)
        compare(driver.stickerDraft("A-UUID"), "07 photo")
        compare(field.text, "07")
        compare(field.cursorPosition, 2)
        verify(save.enabled)
        // Letters after the number are dropped.
        keyClick(Qt.Key_X)
        compare(field.text, "07")
        compare(driver.stickerDraft("A-UUID"), "07 photo")
        // The contents field: the draft's words, the switches keep the stored sticker.
        const contents = child(card, "stickerContentsField")
        compare(contents.text, "photo")
        contents.forceActiveFocus()
        contents.cursorPosition = contents.length
        keyClick(Qt.Key_Plus)
        compare(driver.stickerDraft("A-UUID"), "07 photo+")
        verify(child(card, "contentSwitch_0").checked)
        verify(!child(card, "contentSwitch_1").checked)
        mouseClick(save)
        compareTail(["setDiskStickerNumber(A-UUID)"])
        // Back to the stored text: disabled again.
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_1)
        contents.forceActiveFocus()
        contents.selectAll()
        keyClick(Qt.Key_P)
        keyClick(Qt.Key_H)
        keyClick(Qt.Key_O)
        keyClick(Qt.Key_T)
        keyClick(Qt.Key_O)
        compare(driver.stickerDraft("A-UUID"), "01 photo")
        verify(!save.enabled)
    }

    function test_occupancyBarFillsTheUsedShare() {
        // Disk A: 1,75 of 2 TB used.
        const card = child(open("overview"), "diskCard_A-UUID")
        tryCompare(card, "hasOccupancy", true)
        const fill = child(card, "occupancyFill")
        verify(fill.parent.width > 100)
        tryVerify(() => Math.abs(fill.width - fill.parent.width * 0.875) < 0.5,
                  1000, fill.width + " of " + fill.parent.width)
    }

    function test_switchReturnsToThePublishedState() {
        const screen = open("overview")
        const card = child(screen, "diskCard_C-UUID")
        const video = child(card, "contentSwitch_1")
        verify(!video.checked)
        mouseClick(video)
        compareTail(["setDiskContent(C-UUID, video, true)"])
        verify(!video.checked)
        compare(child(card, "contentNote").text,
                "«Готовое для клиентов» включено. Писать начнём, когда будет указана папка Dropbox с готовыми файлами.")
        verify(!findChild(child(screen, "diskCard_D-UUID"), "stickerNumberField").visible)
    }

    function test_retiredSection() {
        const screen = open("overview")
        const section = child(screen, "retiredDisksSection")
        compare(section.title, "Выбывшие диски · 2")
        verify(Qt.colorEqual(child(section, "collapsibleTitle").color, VandrelTheme.textSecondary))
        verify(!section.expanded)
        mouseClick(child(section, "collapsibleHeader"))
        verify(section.expanded)
        const replaced = child(section, "retiredRow_F-UUID")
        verify(!child(child(section, "retiredRow_E-UUID"), "retireButton").visible)
        mouseClick(child(replaced, "retireButton"))
        compareTail(["volumePendingForget=F-UUID"])
    }

    function test_emptyScreen() {
        const screen = open("empty")
        compare(child(screen, "companyDisksHeading").text, "Диски компании · 0")
        verify(child(screen, "noDisksNote").visible)
        verify(!child(screen, "retiredDisksSection").visible)
        verify(child(screen, "writeTargetsSection").visible)
        verify(child(screen, "chooseDiskButton_video").visible)
    }

    function test_everyControlHasAnAccessibleName_data() {
        return ["overview", "unknownDisk", "changedDisk", "longNames"].map(state => ({ tag: state }))
    }

    function test_everyControlHasAnAccessibleName(data) {
        const screen = open(data.tag)
        mouseClick(child(screen, "collapsibleHeader"))
        let controls = 0
        function walk(item) {
            if (!item.visible)
                return
            if (typeof item.clicked === "function" || typeof item.textEdited === "function") {
                ++controls
                verify(item.Accessible.name !== "", "a control without a name: " + item)
            }
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(screen.contentItem)
        verify(controls >= 10)
    }
}
