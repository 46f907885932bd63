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

            GridLayout {
                objectName: "retentionCards"
                Layout.fillWidth: true
                columns: root.compactLayout ? 1 : 2
                columnSpacing: root.spacing
                rowSpacing: root.spacing

                DropboxReservationTreeCard {
                    objectName: "reservationTreeCard"
                    Layout.fillWidth: true
                    Layout.minimumWidth: root.compactLayout ? 0 : 430
                    Layout.alignment: Qt.AlignTop
                    presenter: logic
                    compactLayout: root.compactLayout
                }

                // The client reservations card: 400 px beside the tree, else as wide as the
                // content under it.
                ClientReservationsCard {
                    objectName: "reservationsCardPlace"
                    presenter: logic
                    Layout.fillWidth: root.compactLayout
                    Layout.preferredWidth: root.compactLayout ? -1 : 400
                    Layout.minimumWidth: root.compactLayout ? 0 : 400
                    Layout.maximumWidth: root.compactLayout ? Infinity : 400
                    Layout.alignment: Qt.AlignTop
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
