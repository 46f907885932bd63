// Where a settings card is shown while its SettingsCollapsible is open: the card of the
// nearest enclosing collapsible moves in when the slot is made and back to the collapsible's
// `home` (a hidden holder) when the slot goes.
import QtQuick

Item {
    id: slot

    // The nearest ancestor that names a card (the SettingsCollapsible showing this slot).
    readonly property var host: {
        let item = slot.parent
        while (item && item.card === undefined)
            item = item.parent
        return item
    }
    readonly property Item card: host ? host.card : null

    implicitHeight: card ? card.implicitHeight : 0
    onCardChanged: if (card) {
        card.parent = slot
        card.width = Qt.binding(() => slot.width)
    }
    Component.onDestruction: if (card && host)
        card.parent = host.home
}
