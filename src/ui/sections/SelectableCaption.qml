// A caption the user can select and copy: plain text in the caption font and the secondary
// colour, wrapped, as wide as it is laid out.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

TextEdit {
    Layout.fillWidth: true
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font: VandrelTheme.caption
    color: VandrelTheme.textSecondary
    selectionColor: VandrelTheme.accent
    selectedTextColor: VandrelTheme.textPrimary
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
