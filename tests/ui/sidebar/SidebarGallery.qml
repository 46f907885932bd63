// The sidebar column (212 wide, as the shell places it) beside the content area with the
// attention sheet over it, at the shell's minimum size; the model, whether the sheet is open
// and whether a destructive confirmation shows (its cancel button focused from the keyboard)
// come from SidebarGalleryMain.
import QtQuick
import Vandrel.Design
import Vandrel.Shell

Rectangle {
    id: page

    width: 1040
    height: 700
    color: VandrelTheme.canvas

    QtObject {
        id: shellState

        property string route: "Очередь"
        property bool attentionSheet: sheetOpen
        property bool driveWizard: false
    }

    VandrelSidebarColumn {
        width: 212
        height: parent.height
        model: appModel
        shell: shellState
    }

    AttentionSheet {
        model: appModel
        shell: shellState
    }

    VandrelConfirmDialog {
        shown: retireOpen
        title: "Отметить диск «07 · Архив» как выбывший?"
        message: "Диск стёрт, потерян или выброшен. Из индекса этого компьютера уберётся 1 234 файлов на 56 ГБ; в каталоге он останется как история."
        acceptText: "Отметить выбывшим"
        cancelText: "Отмена"
        destructive: true
        onOpened: findCancel(contentItem).forceActiveFocus(Qt.TabFocusReason)

        function findCancel(item) {
            if (item.objectName === "cancelButton")
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findCancel(item.children[i])
                if (found)
                    return found
            }
            return null
        }
    }
}
