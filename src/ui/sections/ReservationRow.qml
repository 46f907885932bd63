// One client reservation of the reservations card: the project (headline) and client
// (secondary) with the row menu ("ellipsis.circle", or the Menu key), the deadline line, the
// access start when there is one, one line per protected folder (state symbol; the saved
// path in two lines at most, whole in its tooltip; the state text in its colour; where a
// moved folder is now) and the comment when there is one. 10 px inside, on a rounded
// quaternary fill. The menu's ten entries come from the presenter; the delete entry asks the
// card (`removalRequested`), the others run through the presenter.
import QtQml.Models
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

// The menu's entries are made in this file's context, so the ids resolve; the linter does not
// follow ids into a component assigned to a property.
// qmllint disable unqualified

Rectangle {
    id: row

    required property RetentionViewPresenter presenter
    required property string reservationID
    required property string project
    required property string client
    required property string deadline
    required property string access
    required property string comment
    required property var folderLines

    signal removalRequested(string reservationID)

    function openMenu() {
        rowMenu.popup(menuButton, menuButton.width - rowMenu.width, menuButton.height + 4)
    }

    implicitHeight: column.implicitHeight + 20
    radius: 9
    color: Qt.rgba(VandrelTheme.control.r, VandrelTheme.control.g, VandrelTheme.control.b, 0.45)
    Accessible.role: Accessible.ListItem
    Accessible.name: row.project + ", " + row.client
    Keys.onMenuPressed: row.openMenu()

    // The row's tint over the card, opaque, between the rounded corners: unseen, but the
    // software renderer then treats each row as one covered band while the list scrolls
    // instead of adding up every text's and symbol's rectangle, and fills it once.
    Rectangle {
        y: row.radius
        width: row.width
        height: Math.max(0, row.height - 2 * row.radius)
        color: Qt.tint(VandrelTheme.panelBackground, row.color)
    }

    ColumnLayout {
        id: column

        x: 10
        y: 10
        width: row.width - 20
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 2

                Text {
                    objectName: "projectText"
                    Layout.fillWidth: true
                    text: row.project
                    textFormat: Text.PlainText
                    font: VandrelTheme.bodyEmphasized
                    color: VandrelTheme.textPrimary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }

                Text {
                    objectName: "clientText"
                    Layout.fillWidth: true
                    text: row.client
                    textFormat: Text.PlainText
                    font: VandrelTheme.body
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }

            VandrelButton {
                id: menuButton

                objectName: "reservationMenuButton"
                Layout.alignment: Qt.AlignTop
                buttonStyle: 2
                implicitWidth: 24
                implicitHeight: 24
                Accessible.name: "Действия с бронью"
                onClicked: row.openMenu()
                Keys.onMenuPressed: row.openMenu()

                contentItem: VandrelSymbol {
                    name: "ellipsis.circle"
                    size: 18
                    color: VandrelTheme.textSecondary
                }
                background: Item {}
            }
        }

        Text {
            objectName: "deadlineText"
            Layout.fillWidth: true
            text: row.deadline
            textFormat: Text.PlainText
            font: VandrelTheme.bodyEmphasized
            color: VandrelTheme.textPrimary
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "accessText"
            Layout.fillWidth: true
            visible: row.access !== ""
            text: row.access
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
        }

        // In a column of its own: the list's length changes while shown, and a positioner lets go
        // of a freed row at once where a layout would still list it.
        Column {
            objectName: "folderLines"
            visible: folderRepeater.count > 0
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                id: folderRepeater

                model: row.folderLines

                RowLayout {
                    id: line

                    required property var modelData

                    objectName: "folderLine"
                    width: parent.width
                    spacing: 6

                    VandrelSymbol {
                        Layout.alignment: Qt.AlignTop
                        name: line.modelData.symbol
                        size: 12
                        color: line.modelData.colorToken === "success" ? VandrelTheme.success : VandrelTheme.warning
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2

                        Text {
                            objectName: "folderPath"
                            Layout.fillWidth: true
                            text: line.modelData.path
                            textFormat: Text.PlainText
                            font.family: "monospace"
                            font.pixelSize: VandrelTheme.caption.pixelSize
                            color: VandrelTheme.textPrimary
                            wrapMode: Text.WrapAnywhere
                            maximumLineCount: 2
                            elide: Text.ElideRight

                            HoverHandler {
                                id: pathHover
                            }

                            VandrelToolTip {
                                shown: pathHover.hovered
                                text: line.modelData.path
                            }
                        }

                        Text {
                            objectName: "folderState"
                            Layout.fillWidth: true
                            text: line.modelData.stateText
                            textFormat: Text.PlainText
                            font: VandrelTheme.micro
                            color: line.modelData.colorToken === "success" ? VandrelTheme.success : VandrelTheme.warning
                            wrapMode: Text.Wrap
                        }

                        Text {
                            objectName: "folderObserved"
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: line.modelData.observedText
                            textFormat: Text.PlainText
                            font: VandrelTheme.micro
                            color: VandrelTheme.textSecondary
                            wrapMode: Text.WrapAnywhere
                        }
                    }
                }
            }
        }

        Text {
            objectName: "commentText"
            Layout.fillWidth: true
            visible: row.comment !== ""
            text: row.comment
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }

    Menu {
        id: rowMenu

        objectName: "reservationMenu"
        width: 280

        Instantiator {
            model: row.presenter.reservationMenu

            delegate: MenuItem {
                id: entry

                required property var modelData
                required property int index

                objectName: entry.modelData.separator ? "menuSeparator" : "menuEntry"
                text: entry.modelData.text
                // A separator is a line, not an action.
                enabled: !entry.modelData.separator
                height: entry.modelData.separator ? 9 : entry.implicitHeight
                Accessible.role: entry.modelData.separator ? Accessible.Separator : Accessible.MenuItem
                Accessible.name: entry.text
                onTriggered: {
                    if (row.presenter.isDeleteEntry(entry.index))
                        row.removalRequested(row.reservationID)
                    else
                        row.presenter.chooseReservationEntry(row.reservationID, entry.index)
                }

                contentItem: Text {
                    text: entry.modelData.separator ? "" : entry.text
                    textFormat: Text.PlainText
                    font: VandrelTheme.body
                    color: entry.modelData.destructive ? VandrelTheme.danger : VandrelTheme.textPrimary
                    elide: Text.ElideRight

                    Rectangle {
                        visible: entry.modelData.separator
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: VandrelTheme.divider
                    }
                }
            }

            onObjectAdded: (index, object) => rowMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => rowMenu.removeItem(object)
        }
    }
}
