// One disk of the catalog card: its title block (the title, then "mount • file system" on one
// line elided in the middle, the mount path as its help) and its sticker editor (the field
// 120–180 px wide, then "Сохранить", never disabled) side by side when both fit, else the
// editor under the block; then the counts line. The field shows the disk's draft; each edit
// hands its whole text to the presenter, and "Сохранить" asks it to store the number.
import QtQuick
import Vandrel.Design
import Vandrel.Sections

Rectangle {
    id: row

    required property DestinationsViewPresenter presenter
    required property string volumeUUID
    required property string title
    required property string mountLine
    required property string mountPath
    required property string countsLine
    required property string draft

    // The sticker field has the focus (the card keeps such a row built).
    readonly property bool editing: stickerField.activeFocus
    readonly property real inner: width - 20
    // Side by side while the title block's natural width, 12 px and the editor at its least fit.
    readonly property bool wide: titleBlock.naturalWidth + 12 + 120 + 8 + saveButton.implicitWidth <= inner

    objectName: "diskRow_" + volumeUUID
    implicitHeight: column.height + 20
    radius: 9
    color: Qt.rgba(VandrelTheme.textTertiary.r, VandrelTheme.textTertiary.g, VandrelTheme.textTertiary.b, 0.12)
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Column {
        id: column

        x: 10
        y: 10
        width: row.inner
        spacing: 7

        Item {
            objectName: "diskHead"
            width: parent.width
            height: row.wide ? Math.max(titleBlock.height, editor.height) : titleBlock.height + 7 + editor.height

            Column {
                id: titleBlock

                readonly property real naturalWidth: Math.max(titleText.implicitWidth, mountText.implicitWidth)

                objectName: "titleBlock"
                width: row.wide ? Math.min(naturalWidth, parent.width - 12 - editor.width) : parent.width
                y: row.wide ? (parent.height - height) / 2 : 0
                spacing: 2

                Text {
                    id: titleText

                    objectName: "diskTitle"
                    width: parent.width
                    text: row.title
                    textFormat: Text.PlainText
                    font: VandrelTheme.bodyEmphasized
                    color: VandrelTheme.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                Text {
                    id: mountText

                    objectName: "diskMount"
                    width: parent.width
                    text: row.mountLine
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: VandrelTheme.caption.pixelSize
                    color: VandrelTheme.textSecondary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1

                    HoverHandler {
                        id: mountHover
                    }

                    VandrelToolTip {
                        text: row.mountPath
                        shown: mountHover.hovered && row.mountPath !== ""
                    }
                }
            }

            Row {
                id: editor

                objectName: "stickerEditor"
                x: row.wide ? parent.width - width : 0
                y: row.wide ? (parent.height - height) / 2 : titleBlock.height + 7
                spacing: 8

                CardTextField {
                    id: stickerField

                    objectName: "stickerField"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(120, Math.min(180, row.inner - (row.wide ? titleBlock.naturalWidth + 12 : 0)
                                                       - 8 - saveButton.implicitWidth))
                    placeholderText: "Номер наклейки"
                    text: row.draft
                    Accessible.name: "Номер наклейки: " + row.title
                    onTextEdited: row.presenter.editSticker(row.volumeUUID, text)
                }

                VandrelSecondaryButton {
                    id: saveButton

                    objectName: "saveStickerButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Сохранить"
                    Accessible.name: "Сохранить номер наклейки: " + row.title
                    onClicked: row.presenter.saveSticker(row.volumeUUID)
                }
            }
        }

        Text {
            objectName: "diskCounts"
            width: parent.width
            text: row.countsLine
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
