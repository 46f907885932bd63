// The screen of a section whose own screen is not there yet: its title in a screen bar over
// the canvas.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

Item {
    id: root

    required property QtObject model
    required property ShellState shell
    readonly property string title: logic.screenTitle

    Accessible.role: Accessible.Pane
    Accessible.name: title

    SectionSidebarPresenter {
        id: logic

        model: root.model
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VandrelLocalScreenBar {
            objectName: "screenBar"
            title: root.title
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
