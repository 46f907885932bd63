// The working layout: the sidebar column (212 px), a 1 px divider and the content column
// with the route's screen (made anew at each selection, with `model` and `shell`), under
// the shell's dialogs. While it exists it counts as shown: it attaches the system events
// and runs the start-up task (ShellPresenter.layoutShown / layoutHidden).
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell

Item {
    id: layout

    required property QtObject model
    required property ShellState shell
    required property ShellPresenter presenter

    function showScreen() {
        screen.setSource(layout.shell.screenSource, { model: layout.model, shell: layout.shell })
    }

    Component.onCompleted: {
        showScreen()
        presenter.layoutShown()
    }
    Component.onDestruction: presenter.layoutHidden()

    Connections {
        target: layout.shell

        function onRouteChanged() {
            layout.showScreen()
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        VandrelSidebarColumn {
            objectName: "sidebarColumn"
            Layout.preferredWidth: 212
            Layout.minimumWidth: 212
            Layout.maximumWidth: 212
            Layout.fillHeight: true
            model: layout.model
            shell: layout.shell
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: VandrelTheme.divider
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: VandrelTheme.canvas

            Loader {
                id: screen

                objectName: "screen"
                anchors.fill: parent
            }
        }
    }

    VandrelShellDialogs {
        anchors.fill: parent
        model: layout.model
        shell: layout.shell
    }
}
