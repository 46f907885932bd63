// One transfer figure of the header: the title in the metric's colour (60 px), the current
// rate (78 px, trailing; both shrink to 0.76 of their size before they elide) and the 30-second
// average (96 px). Read out as one element, by `accessibleName`. Fixed widths: live updates
// never move the row.
import QtQuick
import Vandrel.Design

Row {
    id: root

    property string title
    property string current
    property string average
    property string accessibleName
    property color color: VandrelTheme.accent

    width: 250
    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: accessibleName

    Text {
        objectName: "metricTitle"
        width: 60
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.PlainText
        font: VandrelTheme.captionEmphasized
        color: root.color
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.floor(VandrelTheme.captionEmphasized.pixelSize * 0.76)
        elide: Text.ElideRight
        Accessible.ignored: true
    }

    Text {
        objectName: "metricCurrent"
        width: 78
        anchors.verticalCenter: parent.verticalCenter
        text: root.current
        textFormat: Text.PlainText
        font: VandrelTheme.metricValue
        color: VandrelTheme.textPrimary
        horizontalAlignment: Text.AlignRight
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.floor(VandrelTheme.metricValue.pixelSize * 0.76)
        elide: Text.ElideRight
        Accessible.ignored: true
    }

    Text {
        objectName: "metricAverage"
        width: 96
        anchors.verticalCenter: parent.verticalCenter
        text: root.average
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        maximumLineCount: 1
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
