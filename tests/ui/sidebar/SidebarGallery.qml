// The sidebar column (212 wide, as the shell places it) beside the content area with the
// attention sheet over it, at the shell's minimum size; the model and whether the sheet is
// open come from SidebarGalleryMain.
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
}
