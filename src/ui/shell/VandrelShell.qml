// The shell: the full-window catalog sign-in, or the working layout (the sidebar column, a
// divider and the screen of the route) with the banner above it while the catalog is not
// connected, and the shell's dialogs. Lays out and binds only: ShellPresenter decides the
// gate, the banner and the start-up task, ShellState holds the route and the sheet flags.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell

Item {
    id: root

    required property QtObject model
    property ShellHost host: null
    readonly property ShellState shellState: stateObject
    readonly property ShellPresenter presenter: shellPresenter

    implicitWidth: 1040
    implicitHeight: shellPresenter.showBanner ? 734 : 700

    ShellState {
        id: stateObject

        model: root.model
    }

    ShellPresenter {
        id: shellPresenter

        model: root.model
        host: root.host
    }

    Rectangle {
        anchors.fill: parent
        color: VandrelTheme.canvas
    }

    Loader {
        id: gate

        objectName: "catalogGate"
        anchors.centerIn: parent
        width: Math.max(1040, parent.width)
        height: Math.max(700, parent.height)

        // The gate, or the working layout: exactly one of them is in the window.
        function follow() {
            if (shellPresenter.showGate) {
                working.source = ""
                setSource(stateObject.signInSource, { model: root.model })
            } else {
                source = ""
                working.setSource("qrc:/Vandrel/Shell/WorkingLayout.qml",
                                  { model: root.model, shell: stateObject, presenter: shellPresenter })
            }
        }

        Component.onCompleted: follow()

        Connections {
            target: shellPresenter

            function onShowGateChanged() {
                gate.follow()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: !shellPresenter.showGate

        Rectangle {
            objectName: "catalogBanner"
            Layout.fillWidth: true
            Layout.preferredHeight: 34
            visible: shellPresenter.showBanner
            color: VandrelTheme.control

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                spacing: 10

                VandrelSymbol {
                    name: "externaldrive.badge.xmark"
                    color: VandrelTheme.warning
                }

                Label {
                    Layout.fillWidth: true
                    text: "Онлайн-каталог не подключён — программа не сверяется с другими компьютерами"
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }

                VandrelSecondaryButton {
                    objectName: "connectButton"
                    Layout.leftMargin: 10
                    text: "Подключить"
                    enabled: shellPresenter.connectEnabled
                    Accessible.name: text
                    onClicked: shellPresenter.connectCatalog()
                }
            }

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: VandrelTheme.divider
            }
        }

        Loader {
            id: working

            objectName: "workingLayout"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 1040
            Layout.minimumHeight: 700
        }
    }
}
