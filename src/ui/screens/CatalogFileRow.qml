// A file of a tree, indented by its depth: a remote file (on its shared card's panel; plain)
// or a local file (highlighted while revealed, the checksum seal when its content hash is
// known, and the context menu when it has a path: show in the file manager while its disk
// is mounted, copy the path). Not a button.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Item {
    id: row

    required property CatalogScreenPresenter presenter
    required property string kind
    required property int depth
    required property string title
    required property string titleColor
    required property string trailing
    required property bool mounted
    required property bool revealed
    required property bool flag
    required property bool inCard
    required property bool cardBottom
    required property string absolutePath
    readonly property bool remote: kind === "remoteFile"
    readonly property real inset: remote ? 36 : 20

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: (remote ? 26 : 28) + (cardBottom ? 16 : 0)
    Accessible.role: Accessible.StaticText
    Accessible.name: title

    PanelSlice {
        bordered: false
        visible: row.inCard
        x: 20
        width: row.width - 40
        height: row.height
        roundBottom: row.cardBottom
    }

    Rectangle {
        id: body

        objectName: "fileRow"
        x: row.inset
        width: row.width - row.inset - (row.remote ? 36 : 20)
        height: row.remote ? 26 : 28
        radius: 6
        color: row.revealed ? Qt.rgba(VandrelTheme.accent.r, VandrelTheme.accent.g, VandrelTheme.accent.b, 0.22)
                            : "transparent"

        RowLayout {
            anchors.fill: parent
            spacing: 8

            Item {
                Layout.preferredWidth: row.depth * 22 - 8
            }

            Item {
                Layout.preferredWidth: 12
            }

            VandrelSymbol {
                name: "doc"
                size: 14
                color: VandrelTheme.textTertiary
            }

            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font: VandrelTheme.body
                color: row.remote ? VandrelTheme.textPrimary : VandrelTheme.color(row.titleColor)
                elide: row.remote ? Text.ElideRight : Text.ElideMiddle
                maximumLineCount: 1
            }

            VandrelSymbol {
                objectName: "checksumSeal"
                visible: row.flag
                name: "checkmark.seal"
                size: 10
                color: VandrelTheme.success

                HoverHandler {
                    id: sealHover
                }

                VandrelToolTip {
                    text: "Контрольная сумма проверена"
                    shown: sealHover.hovered
                }
            }

            Text {
                Layout.rightMargin: row.remote ? 0 : 8
                text: row.trailing
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textTertiary
            }
        }

        TapHandler {
            enabled: !row.remote && row.absolutePath !== ""
            acceptedButtons: Qt.RightButton
            onTapped: menu.popup()
        }
    }

    CatalogPathMenu {
        id: menu

        objectName: "fileMenu"
        presenter: row.presenter
        absolutePath: row.absolutePath
        mounted: row.mounted
    }
}
