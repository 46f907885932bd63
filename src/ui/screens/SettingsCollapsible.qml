// A settings card's collapsible: the card's item (made once with the screen and kept in the
// hidden `home`) is shown in the content area while the collapsible is open.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

VandrelCollapsible {
    property Item card
    property Item home

    Layout.fillWidth: true
    content: slotComponent

    Component {
        id: slotComponent

        SettingsCardSlot {}
    }
}
