// A window hosting the shell: the main window and the acceptance window differ only in
// their titles, which the host gives.
import QtQuick
import QtQuick.Controls
import Vandrel.Shell

ApplicationWindow {
    id: window

    required property QtObject model

    title: "Vandrel"
    width: 1400
    height: 900
    minimumWidth: Math.max(1040, shell.implicitWidth)
    minimumHeight: Math.max(700, shell.implicitHeight)
    color: "#15171c"
    palette.window: "#15171c"
    palette.windowText: "#f2f3f5"
    palette.text: "#f2f3f5"
    palette.base: "#1f232b"
    palette.button: "#262b35"
    palette.buttonText: "#f2f3f5"
    palette.highlight: "#3b82f6"
    palette.highlightedText: "#ffffff"
    palette.mid: "#394150"
    palette.dark: "#3b82f6"
    palette.light: "#262b35"

    VandrelShell {
        id: shell

        anchors.fill: parent
        model: window.model
    }
}
