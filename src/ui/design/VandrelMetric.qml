// A metric: the value in metricValue coloured `tone` over its caption; at least 96 px wide.
import QtQuick
import Vandrel.Design

Item {
    id: root

    property string title
    property string value
    property color tone: VandrelTheme.textPrimary

    implicitWidth: Math.max(96, column.implicitWidth)
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ": " + value

    Column {
        id: column

        spacing: 2

        Text {
            text: root.value
            textFormat: Text.PlainText
            font: VandrelTheme.metricValue
            color: root.tone
        }

        Text {
            text: root.title
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
        }
    }
}
