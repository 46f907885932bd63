// An 8 px dot of a status colour.
import QtQuick

Rectangle {
    implicitWidth: 8
    implicitHeight: 8
    radius: 4
    Accessible.ignored: true
}
