// The layout by sections: a 52 px strip for the header across the top; below it the sidebar
// (220 px), a 1 px divider and the screen of the model's selection (made anew at each
// selection, with `model` and `shell`; the overview's with none), under the shell's dialogs.
// It makes ShellState and ShellPresenter as the shell does and, while it exists, counts as
// shown: it attaches the system events and runs the start-up task (layoutShown /
// layoutHidden). There is no catalog gate here. Lays out and binds only: the sidebar's
// presenter decides the screen.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

Item {
    id: root

    required property QtObject model
    property ShellHost host: null
    readonly property ShellState shellState: stateObject
    readonly property ShellPresenter presenter: shellPresenter

    implicitWidth: 1040
    implicitHeight: 700

    ShellState {
        id: stateObject

        model: root.model
    }

    ShellPresenter {
        id: shellPresenter

        model: root.model
        host: root.host
    }

    function showScreen() {
        screen.setSource(sidebar.presenter.screenSource, { model: root.model, shell: stateObject })
    }

    Component.onCompleted: {
        showScreen()
        shellPresenter.layoutShown()
    }
    Component.onDestruction: shellPresenter.layoutHidden()

    Connections {
        target: sidebar.presenter

        function onSelectionChanged() {
            root.showScreen()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: VandrelTheme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "headerStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            color: VandrelTheme.headerBackground

            VandrelGlobalHeader {
                objectName: "globalHeader"
                anchors.fill: parent
                model: root.model
            }

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: VandrelTheme.divider
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            VandrelSidebar {
                id: sidebar

                objectName: "sidebar"
                Layout.preferredWidth: 220
                Layout.minimumWidth: 220
                Layout.maximumWidth: 220
                Layout.fillHeight: true
                model: root.model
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
                clip: true

                Loader {
                    id: screen

                    objectName: "screen"
                    anchors.fill: parent
                }
            }
        }
    }

    VandrelShellDialogs {
        anchors.fill: parent
        model: root.model
        shell: stateObject
        showsCommitConfirmation: false
        sectionsLayout: true
    }
}
