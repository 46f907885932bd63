// A window hosting the shell: the main window and the acceptance window differ only in
// their titles, which the host gives. Its root is the QML file at `root` (the shell by
// default, or the layout by sections), made once with `model` and `host`.
import QtQuick
import QtQuick.Controls
import Vandrel.Design
import Vandrel.Shell

ApplicationWindow {
    id: window

    required property QtObject model
    property ShellHost host: null
    // The address of the root item: a file whose root takes `model` and `host`.
    property url root: "qrc:/Vandrel/Shell/VandrelShell.qml"

    title: "Vandrel"
    width: 1400
    height: 900
    minimumWidth: Math.max(1040, shell.implicitWidth)
    minimumHeight: Math.max(700, shell.implicitHeight)
    color: VandrelTheme.canvas
    font: VandrelTheme.body
    // The tokens as the Controls palette (one dark palette, whatever the desktop prefers).
    palette.window: VandrelTheme.canvas
    palette.windowText: VandrelTheme.textPrimary
    palette.text: VandrelTheme.textPrimary
    palette.base: VandrelTheme.panelBackground
    palette.alternateBase: VandrelTheme.sidebarBackground
    palette.button: VandrelTheme.control
    palette.buttonText: VandrelTheme.textPrimary
    palette.highlight: VandrelTheme.accent
    palette.highlightedText: VandrelTheme.textPrimary
    palette.placeholderText: VandrelTheme.textTertiary
    palette.mid: VandrelTheme.controlPressed
    palette.midlight: VandrelTheme.control
    palette.dark: VandrelTheme.accent
    palette.light: VandrelTheme.controlPressed

    Loader {
        id: shell

        objectName: "windowRoot"
        anchors.fill: parent
        Component.onCompleted: setSource(window.root, { model: window.model, host: window.host })
    }
}
