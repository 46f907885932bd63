// The context menu of a local catalog row (a folder or a file) with a path: "Показать в
// файловом менеджере" while its disk is mounted, and "Скопировать путь".
import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Screens

Menu {
    id: menu

    required property CatalogScreenPresenter presenter
    required property string absolutePath
    required property bool mounted

    MenuItem {
        objectName: "revealItem"
        text: "Показать в файловом менеджере"
        visible: menu.mounted
        height: visible ? implicitHeight : 0
        onTriggered: menu.presenter.showInFileManager(menu.absolutePath)
    }

    MenuItem {
        objectName: "copyItem"
        text: "Скопировать путь"
        onTriggered: menu.presenter.copyPath(menu.absolutePath)
    }
}
