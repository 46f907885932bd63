// One search result row on the panel fill: a local hit (a button: symbol, name over its
// place, size, disk chip, "офлайн" when its disk is not mounted) or a shared catalog match
// (`shared`; not a button: name, file count, chip, connection state).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Item {
    id: row

    required property string rowId
    required property string title
    required property string detail
    required property string trailing
    required property string stateText
    required property string stateColor
    required property bool mounted
    required property bool flag
    required property CatalogScreenPresenter presenter
    property bool shared: false

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: 40

    AbstractButton {
        id: button

        objectName: row.shared ? "sharedMatch" : "hitRow"
        x: 20
        width: row.width - 40
        height: 40
        enabled: !row.shared
        focusPolicy: row.shared ? Qt.NoFocus : Qt.StrongFocus
        Accessible.role: row.shared ? Accessible.StaticText : Accessible.Button
        Accessible.name: row.title
        Accessible.description: row.detail
        onClicked: row.presenter.chooseHit(row.rowId)

        background: Rectangle {
            radius: 8
            color: VandrelTheme.panelBackground
            border.width: button.visualFocus ? 2 : 0
            border.color: VandrelTheme.accent
        }

        contentItem: RowLayout {
            spacing: 12

            VandrelSymbol {
                Layout.leftMargin: 12
                name: row.flag || row.shared ? "folder.fill" : "doc.fill"
                size: 16
                color: row.flag && !row.shared ? VandrelTheme.accent : VandrelTheme.textSecondary
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1

                Text {
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    font: VandrelTheme.bodyEmphasized
                    color: VandrelTheme.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                Text {
                    Layout.fillWidth: true
                    visible: !row.shared
                    text: row.detail
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textTertiary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }

            Text {
                text: row.trailing
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
            }

            Label {
                objectName: "diskChip"
                Layout.maximumWidth: 220
                leftPadding: 7
                rightPadding: 7
                topPadding: 2
                bottomPadding: 2
                text: row.stateText
                textFormat: Text.PlainText
                font: VandrelTheme.captionEmphasized
                color: VandrelTheme.color(row.stateColor)
                elide: Text.ElideRight

                background: Rectangle {
                    radius: 6
                    color: VandrelTheme.control
                }
            }

            Text {
                Layout.rightMargin: 12
                visible: row.shared || !row.mounted
                text: row.shared ? (row.mounted ? "подключён" : "не подключён") : "офлайн"
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: row.shared && row.mounted ? VandrelTheme.success : VandrelTheme.textTertiary
            }
        }
    }
}
