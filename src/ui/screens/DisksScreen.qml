// The disks screen: every company disk by its sticker number. A scrolled column (at most 1120
// wide) of the title row with "Подключить новый диск…", the activity panel, the unknown-disk
// and changed-disk banners, the write targets, the company disks and the retired disks.
// Lays out and binds; DisksScreenPresenter decides. Each showing runs the presenter's appear.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Screens

ScrollView {
    id: screen

    required property var model
    required property var shell

    // The screen takes the size it is given. Its natural size does not follow the list's
    // content: an unsized screen would resize the list while the list makes its footer.
    implicitWidth: 1040
    implicitHeight: 700
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    Accessible.role: Accessible.Pane
    Accessible.name: "Диски"

    Component.onCompleted: logic.appear()

    // One list: the header holds everything above the cards and the top of the company disks'
    // panel, each card draws its slice of the panel, the footer its bottom and the retired
    // disks. Only the cards in view (and a little around) are made. The list is the scroll
    // view's only child (with another before it, the view would make a flickable of its own).
    ListView {
        id: column

        // The column's width: at most 1120, 20 from the left and right edges.
        readonly property real columnWidth: Math.min(width - 40, 1120)

        objectName: "disksColumn"
        leftMargin: 20
        topMargin: 20
        bottomMargin: 20
        contentWidth: columnWidth
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        // No current card: the view would give it the keyboard focus.
        currentIndex: -1
        reuseItems: false
        // Cards are made as they come into view, none kept beyond it: each frame of a scroll
        // moves and draws only the cards seen.
        cacheBuffer: 0
        model: logic.cards

        DisksScreenPresenter {
            id: logic

            model: screen.model
            shell: screen.shell
        }

        // Made from components in this file's context, so `logic`, `screen` and `column` resolve;
        // the linter does not follow ids into a component assigned to a property.
        // qmllint disable unqualified
        header: DisksScreenHeader {
            width: column.columnWidth
            model: screen.model
            presenter: logic
        }

        delegate: CompanyDiskCard {
            width: column.columnWidth
            presenter: logic
        }

        footer: ColumnLayout {
            width: column.columnWidth
            spacing: 16

            // The bottom of the company disks' panel: its padding.
            PanelSlice {
                roundBottom: true
                Layout.fillWidth: true
                implicitHeight: 16
            }

            RetiredDisksSection {
                presenter: logic
            }
        }
        // qmllint enable unqualified
    }
}
