// The actions menu of a file row (QueueFileRow), under its menu button and aligned to the
// button's right edge, as wide as its widest entry: reveal and open for a verified file,
// reveal the download for the current one, a disabled "Локальный файл ещё не готов"
// otherwise. Made by the row at its first opening (QueueFileRow.fileMenu()) and kept for the
// row's life.
import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Sections

Menu {
    id: menu

    // Set when the menu is made (Loader.setSource), never null after.
    property QueueFileRow row: null
    property Item button: null

    objectName: "fileMenu"
    parent: button
    y: button ? button.height + 4 : 0
    x: button ? button.width - width : 0
    // The entries' titles are fixed: the widest of them, whichever the file's state shows.
    width: Math.max(revealFileItem.implicitWidth, openFileItem.implicitWidth, revealPartialItem.implicitWidth,
                    notReadyItem.implicitWidth) + leftPadding + rightPadding

    QueueResultMenuItem {
        id: revealFileItem

        objectName: "revealFileItem"
        text: "Показать в файловом менеджере"
        symbol: "folder"
        visible: menu.row.menu === "verified"
        height: visible ? implicitHeight : 0
        enabled: menu.row.localActions
        onTriggered: menu.row.reveal()
    }

    QueueResultMenuItem {
        id: openFileItem

        objectName: "openFileItem"
        text: "Открыть / проиграть"
        symbol: "play.circle"
        visible: menu.row.menu === "verified"
        height: visible ? implicitHeight : 0
        enabled: menu.row.localActions
        onTriggered: menu.row.open()
    }

    QueueResultMenuItem {
        id: revealPartialItem

        objectName: "revealPartialItem"
        text: "Показать загрузку в файловом менеджере"
        symbol: "folder.badge.clock"
        visible: menu.row.menu === "partial"
        height: visible ? implicitHeight : 0
        onTriggered: menu.row.revealPartial()
    }

    QueueResultMenuItem {
        id: notReadyItem

        objectName: "notReadyItem"
        text: "Локальный файл ещё не готов"
        visible: menu.row.menu === "notReady"
        height: visible ? implicitHeight : 0
        enabled: false
    }
}
