// A menu entry of the queue results: its symbol before its title; the title is the entry's
// accessible name.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design

MenuItem {
    id: item

    property string symbol

    Accessible.name: text

    contentItem: RowLayout {
        spacing: 8

        VandrelSymbol {
            name: item.symbol
            visible: item.symbol !== ""
            size: 12
            color: item.enabled ? VandrelTheme.textPrimary : VandrelTheme.textTertiary
        }

        Text {
            Layout.fillWidth: true
            text: item.text
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: item.enabled ? VandrelTheme.textPrimary : VandrelTheme.textTertiary
            elide: Text.ElideRight
        }
    }
}
