// A check box's indicator, 16 px with rounded corners: the accent fill and a white checkmark
// while the box is checked, the control colour in a grey border otherwise. The keyboard focus
// ring stands 2 px off the box, so that it shows on the accent fill as well. The box places it
// (x, y) and hands itself in as `control`.
import QtQuick
import QtQuick.Templates as T
import Vandrel.Design

Rectangle {
    id: indicator

    required property T.AbstractButton control

    implicitWidth: 16
    implicitHeight: 16
    radius: 4
    color: control.checked ? VandrelTheme.accent : VandrelTheme.control
    border.width: 1
    border.color: VandrelTheme.border

    VandrelFocusRing {
        objectName: "focusRing"
        radius: 6
        shown: indicator.control.visualFocus
    }

    VandrelSymbol {
        objectName: "checkmark"
        anchors.centerIn: parent
        visible: indicator.control.checked
        name: "checkmark"
        size: 10
        color: "white"
    }
}
