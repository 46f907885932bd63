// The two-disk acceptance sheet: a modal popup over the window, 920 × 760 where the window
// allows, never under 820 × 650 unless the window itself is smaller, presented while the
// settings presenter says the model's flag holds. Its content (DualVolumeAcceptanceWizardView,
// with its own presenter) is made when it opens and goes when it closes; closed in any way
// ("Закрыть", Escape) it only clears the flag.
import QtQuick
import QtQuick.Controls
import Vandrel.Design
import Vandrel.Sections

// The content is made (while open) in this file's context, so `sheet` resolves; the linter
// does not follow ids into a component assigned to a property.
// qmllint disable unqualified

Popup {
    id: sheet

    required property QtObject model
    required property SettingsViewPresenter presenter
    readonly property bool shown: presenter.dualAcceptanceWizardShown
    readonly property Item window: Overlay.overlay

    parent: Overlay.overlay
    anchors.centerIn: parent
    readonly property real windowWidth: sheet.window ? sheet.window.width : 920
    readonly property real windowHeight: sheet.window ? sheet.window.height : 760

    // Never wider or taller than the window itself (its content scrolls).
    width: Math.min(windowWidth, Math.max(820, Math.min(920, windowWidth - 40)))
    height: Math.min(windowHeight, Math.max(650, Math.min(760, windowHeight - 40)))
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: VandrelTheme.modalScrim }

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onOpened: content.active = true
    onClosed: {
        content.active = false
        sheet.presenter.closeDualAcceptanceWizard()
    }

    background: Rectangle {
        radius: 10
        color: VandrelTheme.canvas
        border.color: VandrelTheme.border
    }

    Loader {
        id: content

        objectName: "dualAcceptanceSheetContent"
        anchors.fill: parent
        active: false
        sourceComponent: DualVolumeAcceptanceWizardView {
            model: sheet.model
        }
    }
}
