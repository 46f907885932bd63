// The frame of a screen's stand-in: the route's title, a line saying what the screen will
// hold, and the stand-in's own controls below (the default property).
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

ColumnLayout {
    id: frame

    property string title
    property string subtitle
    default property alias content: body.data

    spacing: 16

    VandrelScreenHeader {
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.topMargin: 20
        title: frame.title
        subtitle: frame.subtitle
    }

    ColumnLayout {
        id: body

        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        spacing: 12
    }

    Item {
        Layout.fillHeight: true
    }
}
