// A label of the sources cards: a symbol before one wrapped line of plain text, both in
// `color`, 6 px apart, the symbol at the first line's height.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

RowLayout {
    id: root

    property string symbol
    property string text
    property color color: VandrelTheme.textSecondary
    property font font: VandrelTheme.body

    Layout.fillWidth: true
    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    VandrelSymbol {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        name: root.symbol
        color: root.color
        size: 14
    }

    Text {
        objectName: "labelText"
        Layout.fillWidth: true
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: root.color
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}
