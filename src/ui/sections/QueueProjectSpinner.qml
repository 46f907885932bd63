// The spinner a pending project card shows in its menu's 28 × 28 place: 16 px, centred.
// Loaded by the card only while it is pending.
import QtQuick
import QtQuick.Controls.Basic

Item {
    implicitWidth: 28
    implicitHeight: 28

    BusyIndicator {
        objectName: "projectSpinner"
        padding: 0
        anchors.centerIn: parent
        width: 16
        height: 16
        running: true
    }
}
