// The boxes of a format list: one box per name (its title the name itself, plain text) in as
// many columns of 92 to 140 px (10 px apart) as the width allows, rows 10 px apart, 4 px above
// and below. A box is on when `flags` holds true at its index; a change emits
// toggled(name, checked) and the box then follows `flags` again.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design

Item {
    id: grid

    property var names: []
    property var flags: []

    signal toggled(string name, bool checked)

    readonly property int columns: Math.max(1, Math.floor((width + 10) / (92 + 10)))

    Layout.fillWidth: true
    implicitHeight: layout.implicitHeight + 8

    GridLayout {
        id: layout

        y: 4
        width: Math.min(grid.width, grid.columns * 150 - 10)
        columns: grid.columns
        columnSpacing: 10
        rowSpacing: 10

        Repeater {
            model: grid.names

            CheckBox {
                id: box

                required property string modelData
                required property int index

                objectName: "format_" + modelData
                Layout.fillWidth: true
                Layout.minimumWidth: 92
                Layout.maximumWidth: 140
                text: modelData
                checked: grid.flags[index] === true
                padding: 0
                Accessible.name: modelData
                onToggled: {
                    grid.toggled(modelData, checked)
                    checked = Qt.binding(() => grid.flags[box.index] === true)
                }

                indicator: VandrelCheckIndicator {
                    control: box
                    x: box.leftPadding
                    y: (box.height - height) / 2
                }

                contentItem: Text {
                    leftPadding: box.indicator.width + 8
                    text: box.modelData
                    textFormat: Text.PlainText
                    font: VandrelTheme.body
                    color: VandrelTheme.textPrimary
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
        }
    }
}
