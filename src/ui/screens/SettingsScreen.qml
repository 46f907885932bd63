// Stand-in of the settings screen: the Dropbox card open, the other six closed, the update
// feed empty.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens
import Vandrel.Shell

StandInScreen {
    id: screen

    required property var model
    required property ShellState shell
    property bool dropboxOpen: true
    property bool syncOpen: false
    property bool speedOpen: false
    property bool launchOpen: false
    property bool maintenanceOpen: false
    property bool updatesOpen: false
    property bool aboutOpen: false
    property string updateFeed: ""

    title: "Настройки"
}
