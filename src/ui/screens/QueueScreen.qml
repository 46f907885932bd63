// Stand-in of the queue screen: its view-local filter (starting at "Осталось") and search.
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
    property string filter: "Осталось"
    property string query: ""

    title: "Очередь"
    subtitle: "Фильтр: " + filter

    RowLayout {
        spacing: 8

        VandrelSecondaryButton {
            objectName: "filter-Осталось"
            text: "Осталось"
            checkable: true
            checked: screen.filter === text
            onClicked: screen.filter = text
        }

        VandrelSecondaryButton {
            objectName: "filter-Все"
            text: "Все"
            checkable: true
            checked: screen.filter === text
            onClicked: screen.filter = text
        }

        VandrelSecondaryButton {
            objectName: "filter-Готово"
            text: "Готово"
            checkable: true
            checked: screen.filter === text
            onClicked: screen.filter = text
        }

        TextField {
            objectName: "queueSearch"
            Layout.preferredWidth: 240
            text: screen.query
            placeholderText: "Поиск"
            Accessible.name: "Поиск"
            onTextEdited: screen.query = text
        }
    }
}
