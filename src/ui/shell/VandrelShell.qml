// The shell: the route list beside the activity of the model (placeholder of the screens).
// Lays out and binds only; ShellPresenter decides every value shown.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell

Rectangle {
    id: shell

    required property QtObject model

    color: VandrelTheme.canvas
    implicitWidth: 1040
    implicitHeight: 700

    ShellPresenter {
        id: presenter
        model: shell.model
    }

    Timer {
        interval: 1000
        running: true
        repeat: true
        onTriggered: presenter.tick()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.preferredWidth: 240
            Layout.fillHeight: true
            color: VandrelTheme.sidebarBackground

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 4

                Label {
                    Layout.bottomMargin: 12
                    text: "Vandrel"
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.bold: true
                }

                ListView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 2
                    interactive: false
                    keyNavigationEnabled: true
                    focus: true
                    model: presenter.routes
                    currentIndex: presenter.routeIndex
                    onCurrentIndexChanged: presenter.selectRouteAt(currentIndex)

                    delegate: ItemDelegate {
                        required property string modelData
                        required property int index

                        width: ListView.view.width
                        text: modelData
                        highlighted: ListView.isCurrentItem
                        Accessible.name: modelData
                        onClicked: ListView.view.currentIndex = index
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            spacing: 12

            Label {
                text: presenter.route
                textFormat: Text.PlainText
                font.pixelSize: 24
                font.bold: true
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: activity.implicitHeight + 32
                radius: 10
                color: presenter.needsAttention ? Qt.rgba(VandrelTheme.warning.r, VandrelTheme.warning.g, VandrelTheme.warning.b, 0.1)
                                                : VandrelTheme.panelBackground

                ColumnLayout {
                    id: activity

                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8

                    Label {
                        Layout.fillWidth: true
                        text: presenter.activityTitle
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.bold: true
                        wrapMode: Text.Wrap
                    }

                    Label {
                        Layout.fillWidth: true
                        text: presenter.activityDetail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        opacity: 0.75
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 6
                        radius: 3
                        visible: presenter.progressKnown
                        color: VandrelTheme.control
                        Accessible.role: Accessible.ProgressBar
                        Accessible.name: presenter.activityTitle

                        Rectangle {
                            width: parent.width * presenter.progress
                            height: parent.height
                            radius: 3
                            color: VandrelTheme.accent
                        }
                    }

                    Label {
                        text: presenter.elapsedLine
                        textFormat: Text.PlainText
                        opacity: 0.6
                    }
                }
            }

            Label {
                Layout.fillWidth: true
                visible: presenter.errorMessage !== ""
                text: presenter.errorMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: VandrelTheme.danger
            }

            Label {
                Layout.fillWidth: true
                text: presenter.recoveryMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                opacity: 0.75
            }

            Item {
                Layout.fillHeight: true
            }
        }
    }
}
