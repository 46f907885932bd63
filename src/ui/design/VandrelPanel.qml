// The panel look: content inset by `padding` (16 unless set), the panel fill, a 1 px border
// and corners of radius 10; it takes the full width of a layout it is placed in.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design

Pane {
    padding: 16
    Layout.fillWidth: true
    // Basic controls inside (progress bars, busy indicators) draw with these roles.
    palette.dark: VandrelTheme.accent
    palette.midlight: VandrelTheme.control
    palette.windowText: VandrelTheme.textPrimary

    background: Rectangle {
        color: VandrelTheme.panelBackground
        radius: 10
        border.color: VandrelTheme.border
        border.width: 1
    }
}
