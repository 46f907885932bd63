// Stand-in of the catalog screen: its view-local search, pending keep-one-copy choice and
// sign-out confirmation, all starting empty.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens
import Vandrel.Shell

StandInScreen {
    id: screen

    required property var model
    required property ShellState shell
    property string query: ""
    property var confirmKeep: null
    property bool signOutConfirm: false

    title: "Каталог"

    TextField {
        objectName: "catalogSearch"
        Layout.preferredWidth: 320
        text: screen.query
        placeholderText: "Поиск по каталогу"
        Accessible.name: "Поиск по каталогу"
        onTextEdited: screen.query = text
    }
}
