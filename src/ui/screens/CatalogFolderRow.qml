// A folder of a tree, indented by its depth: a remote folder (on its shared card's panel) or
// a local folder (highlighted while revealed, with the context menu to show it in the file
// manager when its disk is mounted and to copy its path). Chevron (turned while open), folder
// symbol, name, counts; the whole row opens or closes it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Item {
    id: row

    required property CatalogScreenPresenter presenter
    required property string kind
    required property string rowId
    required property int depth
    required property string title
    required property string titleColor
    required property string symbolColor
    required property string trailing
    required property bool open
    required property bool mounted
    required property bool revealed
    required property bool inCard
    required property bool cardBottom
    required property string volumeUUID
    required property string rootPath
    required property string path
    required property string absolutePath
    readonly property bool remote: kind === "remoteFolder"
    readonly property real inset: remote ? 36 : 20

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: (remote ? 28 : 30) + (cardBottom ? 16 : 0)

    PanelSlice {
        bordered: false
        visible: row.inCard
        x: 20
        width: row.width - 40
        height: row.height
        roundBottom: row.cardBottom
    }

    AbstractButton {
        id: button

        objectName: "folderRow"
        x: row.inset
        width: row.width - row.inset - (row.remote ? 36 : 20)
        height: row.remote ? 28 : 30
        Accessible.role: Accessible.Button
        Accessible.name: row.title
        Accessible.description: row.trailing
        onClicked: row.remote ? row.presenter.toggleRemoteFolder(row.volumeUUID, row.path)
                              : row.presenter.toggleLocalFolder(row.volumeUUID, row.rootPath, row.path)

        background: Rectangle {
            radius: 6
            color: row.revealed ? Qt.rgba(VandrelTheme.accent.r, VandrelTheme.accent.g, VandrelTheme.accent.b, 0.22)
                                : "transparent"
            border.width: row.revealed || button.visualFocus ? 1 : 0
            border.color: Qt.rgba(VandrelTheme.accent.r, VandrelTheme.accent.g, VandrelTheme.accent.b, 0.6)
        }

        contentItem: RowLayout {
            spacing: 8

            Item {
                Layout.preferredWidth: row.depth * 22 - 8
            }

            VandrelSymbol {
                Layout.preferredWidth: 12
                name: "chevron.right"
                size: 10
                color: VandrelTheme.textTertiary
                rotation: row.open ? 90 : 0
            }

            VandrelSymbol {
                name: row.open ? "folder.fill" : "folder"
                size: 14
                color: row.remote ? VandrelTheme.accent : VandrelTheme.color(row.symbolColor)
            }

            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font: VandrelTheme.body
                color: row.remote ? VandrelTheme.textPrimary : VandrelTheme.color(row.titleColor)
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                Layout.rightMargin: row.remote ? 0 : 8
                text: row.trailing
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: row.remote ? VandrelTheme.textSecondary : VandrelTheme.textTertiary
            }
        }

        TapHandler {
            enabled: !row.remote
            acceptedButtons: Qt.RightButton
            onTapped: menu.popup()
        }
    }

    CatalogPathMenu {
        id: menu

        objectName: "folderMenu"
        presenter: row.presenter
        absolutePath: row.absolutePath
        mounted: row.mounted
    }
}
