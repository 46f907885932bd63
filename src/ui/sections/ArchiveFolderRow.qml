// One catalogued top-level folder of the catalog card's finder: its name (up to two lines)
// over its disk's title, and its counts on the right. No actions.
import QtQuick
import Vandrel.Design

Item {
    id: row

    required property string folderID
    required property string name
    required property string diskTitle
    required property string countsLine

    objectName: "folderRow"
    implicitHeight: Math.max(texts.height, counts.height) + 8
    Accessible.role: Accessible.ListItem
    Accessible.name: name + ", " + diskTitle

    Column {
        id: texts

        y: 4
        width: Math.max(0, row.width - counts.width - 12)
        spacing: 2

        Text {
            objectName: "folderName"
            width: parent.width
            text: row.name
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textPrimary
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
        }

        Text {
            objectName: "folderDisk"
            width: parent.width
            text: row.diskTitle
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Text {
        id: counts

        objectName: "folderCounts"
        x: row.width - width
        y: 4 + (VandrelTheme.body.pixelSize - VandrelTheme.caption.pixelSize)
        text: row.countsLine
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
    }
}
