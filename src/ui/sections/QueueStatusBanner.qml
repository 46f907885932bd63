// A state line of the queue screen: a symbol and a text (plain, wrapped), full width, leading.
// `tone` ("" for the default text colour) colours both; `fillTone` ("" for none) fills a
// rounded rectangle (corner 8) behind them at `fillOpacity`, with 10 px inside; without a fill
// there is no inset. Placed by hand: the height follows the wrapped text.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Rectangle {
    id: root

    property string text
    property string symbol
    property string tone
    property string fillTone
    property real fillOpacity: 0.1
    readonly property int inset: fillTone === "" ? 0 : 10
    readonly property color ink: tone === "" ? VandrelTheme.textPrimary : VandrelTheme.color(tone)
    readonly property color fill: fillTone === "" ? "transparent" : VandrelTheme.color(fillTone)

    Layout.fillWidth: true
    implicitWidth: 200
    implicitHeight: Math.max(label.implicitHeight, 16) + 2 * inset
    radius: 8
    color: fillTone === "" ? "transparent" : Qt.rgba(fill.r, fill.g, fill.b, fillOpacity)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    VandrelSymbol {
        id: glyph

        x: root.inset
        y: root.inset + 1
        name: root.symbol
        size: 14
        color: root.ink
    }

    Text {
        id: label

        objectName: "bannerText"
        x: glyph.x + glyph.width + 8
        y: root.inset
        width: root.width - x - root.inset
        text: root.text
        textFormat: Text.PlainText
        font: VandrelTheme.body
        color: root.ink
        wrapMode: Text.Wrap
    }
}
