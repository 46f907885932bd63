// A line of the overview's queue panel: `title` at the left, `value` at the right in the
// secondary colour, both in the callout font. (Qt 6.4 sets no tabular figures, so the value's
// digits are the font's own.)
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

RowLayout {
    id: root

    property string title
    property string value

    Layout.fillWidth: true
    Accessible.role: Accessible.StaticText
    Accessible.name: title + " " + value

    Text {
        Layout.fillWidth: true
        text: root.title
        textFormat: Text.PlainText
        font: PlatformFonts.callout
        color: VandrelTheme.textPrimary
        elide: Text.ElideRight
        Accessible.ignored: true
    }

    Text {
        objectName: "lineValue"
        text: root.value
        textFormat: Text.PlainText
        font: PlatformFonts.callout
        color: VandrelTheme.textSecondary
        Accessible.ignored: true
    }
}
