// The screen of the archive and storage section: its screen bar (with the chip "Dropbox:
// только чтение") over a scroll view whose width sets the compact layout (below 1050: 12 px
// between the blocks and 16 around them, else 16 and 20). Wide, the reservation folder tree
// card (at least 430 px) takes what the client reservations card's 400 px leave, both
// top-aligned; compact, they stand one under the other, the tree first. Below them the expiry
// notice. The reservation editor is presented while the model asks for it. Made anew at each
// showing; its making is the screen's appearance (RetentionViewPresenter.appear). Lays out and
// binds only: RetentionViewPresenter decides what every piece shows and enables.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

Item {
    id: root

    required property QtObject model
    required property ShellState shell
    readonly property RetentionViewPresenter presenter: logic
    readonly property string title: "Архив и хранение"
    // By the width of the content area.
    readonly property bool compactLayout: logic.compactFor(scroll.width)
    readonly property int spacing: logic.spacingFor(scroll.width)
    readonly property int padding: logic.paddingFor(scroll.width)

    Accessible.role: Accessible.Pane
    Accessible.name: title

    RetentionViewPresenter {
        id: logic

        model: root.model
    }

    Component.onCompleted: logic.appear()

    Rectangle {
        anchors.fill: parent
        color: VandrelTheme.canvas
    }

    VandrelLocalScreenBar {
        id: bar

        objectName: "screenBar"
        width: parent.width
        title: root.title
        subtitle: "Выберите папки, уже переданные клиенту, и защитите их локальной бронью."

        VandrelStatusChip {
            objectName: "readOnlyChip"
            title: "Dropbox: только чтение"
            systemImage: "lock.shield.fill"
            color: VandrelTheme.success
        }
    }

    ScrollView {
        id: scroll

        objectName: "retentionScroll"
        y: bar.height
        width: parent.width
        height: parent.height - bar.height
        contentWidth: availableWidth
        contentHeight: content.implicitHeight + 2 * root.padding
        clip: true
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: content

            objectName: "retentionContent"
            x: root.padding
            y: root.padding
            width: Math.max(0, scroll.availableWidth - 2 * root.padding)
            spacing: root.spacing

            // Placed by hand: a grid layout whose column count changes as the window is
            // resized across 1050 lays its items out again while it rearranges them.
            Item {
                id: cards

                readonly property real placeWidth: root.compactLayout ? width : 400
                readonly property real treeWidth: root.compactLayout ? width : Math.max(430, width - 400 - root.spacing)

                objectName: "retentionCards"
                Layout.fillWidth: true
                implicitHeight: root.compactLayout ? treeCard.height + root.spacing + place.height
                                                   : Math.max(treeCard.height, place.height)

                DropboxReservationTreeCard {
                    id: treeCard

                    objectName: "reservationTreeCard"
                    width: cards.treeWidth
                    height: implicitHeight
                    presenter: logic
                    compactLayout: root.compactLayout
                }

                // The client reservations card: 400 px beside the tree, else as wide as the
                // content under it.
                ClientReservationsCard {
                    id: place

                    objectName: "reservationsCardPlace"
                    presenter: logic
                    x: root.compactLayout ? 0 : treeCard.width + root.spacing
                    y: root.compactLayout ? treeCard.height + root.spacing : 0
                    width: cards.placeWidth
                    height: implicitHeight
                }
            }

            NoticeLabel {
                objectName: "expiryNotice"
                Layout.fillWidth: true
                symbol: "exclamationmark.shield"
                text: "Истечение срока создаёт только ручной review. Удаление Dropbox в приложении отсутствует."
            }
        }
    }

    // The reservation editor is presented here while logic.reservationEditorShown; closing it
    // any way calls logic.dismissReservationEditor().
    // qmllint disable unqualified
    Loader {
        objectName: "reservationEditorPlace"
        active: logic.reservationEditorShown
        sourceComponent: ReservationEditorSheet {
            presenter: logic
        }
    }
    // qmllint enable unqualified
}
