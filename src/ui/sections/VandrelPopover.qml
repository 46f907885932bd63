// A popover over the item it explains (`anchorItem`, its parent: under it, 6 px apart), shown
// while the owner's flag `shown` holds. Escape, or a press outside both it and its anchor,
// closes it and emits dismissed(), on which the owner clears its flag; an owner that clears
// the flag closes it. So does the anchor (or a card holding it) being hidden: a popup outlives
// its parent's hiding, and would float alone and come back open with the card. Its content
// (the component `content`) exists only while it is open.
import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Design

Popup {
    id: popover

    property Item anchorItem: null
    property bool shown: false
    property Component content: null
    readonly property bool anchorShown: anchorItem !== null && anchorItem.visible
    signal dismissed()

    parent: anchorItem
    y: anchorItem ? anchorItem.height + 6 : 0
    padding: 12
    focus: true
    // A press on the anchor is left to the anchor (a toggle there would otherwise close and
    // reopen it).
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside | Popup.CloseOnPressOutsideParent

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) dismissed()
    onAnchorShownChanged: if (!anchorShown) close()

    background: Rectangle {
        radius: 10
        color: VandrelTheme.panelBackground
        border.width: 1
        border.color: VandrelTheme.border
    }

    contentItem: Loader {
        objectName: "popoverContent"
        active: popover.opened || popover.visible
        sourceComponent: popover.content
    }
}
