// The keyboard focus ring: a 1 px accent outline standing 3 px off the item it is placed in
// (its parent) all round, so that it shows on an accent fill as well; shown while `shown`.
// Its corners follow the item's by `radius` (the item's radius plus 3).
import QtQuick
import Vandrel.Design

Rectangle {
    required property bool shown

    anchors.centerIn: parent
    width: parent ? parent.width + 6 : 0
    height: parent ? parent.height + 6 : 0
    color: "transparent"
    border.width: 1
    border.color: VandrelTheme.accent
    visible: shown
}
