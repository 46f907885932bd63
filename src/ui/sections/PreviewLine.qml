// A labelled line of the future queue's preview: the label in a 140 px column, the value
// (plain text, elided) after it.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

RowLayout {
    id: line

    property string label
    property string value

    Layout.fillWidth: true
    spacing: 12
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    Text {
        Layout.preferredWidth: 140
        text: line.label
        textFormat: Text.PlainText
        font: VandrelTheme.body
        color: VandrelTheme.textSecondary
        Accessible.ignored: true
    }

    Text {
        objectName: "value"
        Layout.fillWidth: true
        text: line.value
        textFormat: Text.PlainText
        font: VandrelTheme.bodyEmphasized
        color: VandrelTheme.textPrimary
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
