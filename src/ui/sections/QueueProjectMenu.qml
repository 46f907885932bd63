// The actions menu of a project card (QueueResultCard), under its menu button and aligned to
// the button's right edge: "Показать файлы" / "Свернуть файлы", the project's command while
// the presenter offers one, "Открыть папку архива". Made by the card at its first opening
// (QueueResultCard.projectMenu()) and kept for the card's life; tells the card when it opens
// and closes.
import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Sections

Menu {
    id: menu

    // Set when the menu is made (Loader.setSource), never null after.
    property QueueResultCard card: null
    property Item button: null

    objectName: "projectMenu"
    parent: button
    y: button ? button.height + 4 : 0
    x: button ? button.width - width : 0
    // As wide as its widest entry, also after the command's title changed with the project's
    // state (the menu keeps the width of its first opening else).
    width: Math.max(toggleFilesItem.implicitWidth, openFolderItem.implicitWidth,
                    projectCommandItem.visible ? projectCommandItem.implicitWidth : 0)
           + leftPadding + rightPadding
    onOpenedChanged: menu.opened ? menu.card.menuOpened() : menu.card.menuClosed()

    QueueResultMenuItem {
        id: toggleFilesItem

        objectName: "toggleFilesItem"
        text: menu.card.expanded ? "Свернуть файлы" : "Показать файлы"
        symbol: menu.card.expanded ? "chevron.up" : "list.bullet"
        onTriggered: menu.card.setExpanded(!menu.card.expanded)
    }

    MenuSeparator {}

    QueueResultMenuItem {
        id: projectCommandItem

        objectName: "projectCommandItem"
        text: menu.card.commandTitle
        symbol: menu.card.commandSymbol
        visible: menu.card.command !== ""
        height: visible ? implicitHeight : 0
        onTriggered: if (menu.card.presenter) menu.card.presenter.performProjectCommand(menu.card.jobID)
    }

    QueueResultMenuItem {
        id: openFolderItem

        objectName: "openFolderItem"
        text: "Открыть папку архива"
        symbol: "folder"
        onTriggered: if (menu.card.presenter) menu.card.presenter.openProjectFolder(menu.card.jobID)
    }
}
