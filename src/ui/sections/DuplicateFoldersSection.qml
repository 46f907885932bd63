// The top of the duplicate folders' group box on the destinations screen: its heading "Дубли в
// архиве" and what keeping a copy does. The groups' rows (DuplicateFolderGroupRow) follow it
// in the screen's list, made only while in view, and the screen draws the box's bottom.
//
// The section's own state is the copy awaiting confirmation (`confirmKeep`: {name, path}, or
// null): "Оставить эту…" sets it through requestKeep, which opens the confirmation; its
// confirm asks the presenter to keep that copy (once), and every way out of the dialog
// clears it, as does the list becoming empty.
import QtQuick
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

Item {
    id: root

    required property DestinationsViewPresenter presenter
    property var confirmKeep: null

    function requestKeep(name: string, path: string) {
        confirmKeep = { name: name, path: path }
    }

    objectName: "duplicatesSection"
    implicitHeight: column.height + 16
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: "Дубли в архиве"

    Connections {
        target: root.presenter

        function onDuplicatesShownChanged() {
            if (!root.presenter.duplicatesShown)
                root.confirmKeep = null
        }
    }

    // The box's top: rounded corners above, square below where the rows go on.
    Rectangle {
        width: parent.width
        height: parent.height + 20
        radius: 10
        color: VandrelTheme.panelBackground
        border.width: 1
        border.color: VandrelTheme.border
    }

    Column {
        id: column

        x: 16
        y: 16
        width: root.width - 32
        spacing: 10

        NoticeLabel {
            objectName: "duplicatesHeading"
            width: parent.width
            symbol: "doc.on.doc.fill"
            text: "Дубли в архиве"
            color: VandrelTheme.warning
            font: VandrelTheme.bodyEmphasized
        }

        Text {
            width: parent.width
            text: "Одинаковые папки проектов найдены в нескольких местах диска. Сравните копии и выберите, какую оставить — остальные будут перемещены в Корзину (восстановимы). Кнопка активна только когда все файлы других копий по content hash присутствуют в оставляемой."
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }

    VandrelConfirmDialog {
        objectName: "keepConfirmation"
        shown: root.confirmKeep !== null
        title: root.confirmKeep ? root.presenter.keepTitle(root.confirmKeep.name) : ""
        message: root.confirmKeep ? root.presenter.keepMessage(root.confirmKeep.path) : ""
        acceptText: "Оставить выбранную, остальные в Корзину"
        cancelText: "Отмена"
        destructive: true
        onAccepted: {
            const keep = root.confirmKeep
            if (keep)
                root.presenter.keepOnly(keep.name, keep.path)
        }
        onDismissed: root.confirmKeep = null
    }
}
