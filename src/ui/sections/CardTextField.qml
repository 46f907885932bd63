// A one-line text field of the section cards: plain text in the body font on the control
// colour with a 1 px border (the accent while focused), 28 px high, no predictive text.
import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Design

TextField {
    id: field

    font: VandrelTheme.body
    color: VandrelTheme.textPrimary
    placeholderTextColor: VandrelTheme.textTertiary
    selectByMouse: true
    inputMethodHints: Qt.ImhNoPredictiveText
    Accessible.name: placeholderText

    background: Rectangle {
        implicitHeight: 28
        implicitWidth: 200
        radius: 6
        color: VandrelTheme.control
        border.width: 1
        border.color: field.activeFocus ? VandrelTheme.accent : VandrelTheme.border
    }
}
