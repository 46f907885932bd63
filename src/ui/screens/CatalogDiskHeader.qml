// The header of one company disk in the list: a shared card's (kind "sharedCard", on the
// card's panel) or a volume section's ("volume"). Chevron (turned while open), status dot,
// drive symbol, title, the summary or counts and the state; the whole row toggles the disk.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Item {
    id: row

    required property CatalogScreenPresenter presenter
    required property string kind
    required property string title
    required property string titleColor
    required property string dotColor
    required property string symbolColor
    required property string trailing
    required property string stateText
    required property string stateColor
    required property bool open
    required property bool cardBottom
    required property string volumeUUID
    readonly property bool shared: kind === "sharedCard"

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: shared ? 16 + button.implicitHeight + (cardBottom ? 16 : 4) : button.implicitHeight + 16

    PanelSlice {
        bordered: false
        visible: row.shared
        x: 20
        width: row.width - 40
        height: row.height
        roundTop: true
        roundBottom: row.cardBottom
    }

    AbstractButton {
        id: button

        objectName: "diskHeader"
        x: row.shared ? 36 : 20
        y: row.shared ? 16 : 8
        width: row.width - 2 * x
        implicitHeight: Math.max(24, contentItem.implicitHeight)
        Accessible.role: Accessible.Button
        Accessible.name: row.title
        Accessible.description: row.stateText
        onClicked: row.shared ? row.presenter.toggleSharedCard(row.volumeUUID) : row.presenter.toggleVolume(row.volumeUUID)

        contentItem: RowLayout {
            spacing: row.shared ? 10 : 12

            VandrelSymbol {
                Layout.preferredWidth: 12
                name: "chevron.right"
                size: row.shared ? 11 : 10
                color: VandrelTheme.textTertiary
                rotation: row.open ? 90 : 0
            }

            VandrelStatusDot {
                color: VandrelTheme.color(row.dotColor)
            }

            VandrelSymbol {
                name: "externaldrive.fill"
                size: 16
                color: VandrelTheme.color(row.symbolColor)
            }

            Text {
                Layout.fillWidth: true
                Layout.minimumWidth: 80
                text: row.title
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.color(row.titleColor)
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                text: row.trailing
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
            }

            Text {
                objectName: "diskState"
                text: row.stateText
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.color(row.stateColor)
            }
        }

        background: Rectangle {
            color: "transparent"
            radius: 6
            border.width: button.visualFocus ? 2 : 0
            border.color: VandrelTheme.accent
        }
    }
}
