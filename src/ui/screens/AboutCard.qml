// Stand-in of the settings screen's card (its content comes later): the model, the shell's state and the header's summary.
import QtQuick

Item {
    required property var model
    required property QtObject shell
    property string summary: ""
}
