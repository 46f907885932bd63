// Stand-in of the sidebar column until its own lands: the five routes (Ctrl+1…5) and the
// attention entry. Same interface as the real one.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vandrel.Design

Rectangle {
    id: column

    required property var model
    required property var shell

    color: VandrelTheme.sidebarBackground

    Shortcut {
        sequence: "Ctrl+1"
        onActivated: column.shell.selectRouteAt(0)
    }
    Shortcut {
        sequence: "Ctrl+2"
        onActivated: column.shell.selectRouteAt(1)
    }
    Shortcut {
        sequence: "Ctrl+3"
        onActivated: column.shell.selectRouteAt(2)
    }
    Shortcut {
        sequence: "Ctrl+4"
        onActivated: column.shell.selectRouteAt(3)
    }
    Shortcut {
        sequence: "Ctrl+5"
        onActivated: column.shell.selectRouteAt(4)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 4

        ListView {
            objectName: "routeList"
            Layout.fillWidth: true
            Layout.preferredHeight: contentHeight
            spacing: 2
            interactive: false
            model: column.shell.routes
            currentIndex: column.shell.routeIndex
            onCurrentIndexChanged: if (currentIndex !== column.shell.routeIndex) column.shell.selectRouteAt(currentIndex)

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

        ItemDelegate {
            objectName: "attentionEntry"
            Layout.fillWidth: true
            text: "Требуют внимания"
            Accessible.name: text
            onClicked: column.shell.attentionSheet = true
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
