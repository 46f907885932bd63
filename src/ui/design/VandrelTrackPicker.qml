// The two-segment choice of the media track, "Видео" then "Фото", 180 px wide. It shows the
// caller's `track` ("video" or "photo") and emits trackChosen(raw) when a segment is chosen.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design

Rectangle {
    id: root

    property string track: "video"

    signal trackChosen(string raw)

    component Segment: Button {
        id: segment

        property bool chosen: false

        Layout.fillWidth: true
        Layout.fillHeight: true
        padding: 0
        Accessible.role: Accessible.PageTab
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: chosen

        contentItem: Text {
            text: segment.text
            textFormat: Text.PlainText
            font: segment.chosen ? VandrelTheme.buttonLabel : VandrelTheme.callout
            color: segment.chosen ? VandrelTheme.textPrimary : VandrelTheme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        background: Rectangle {
            radius: 4
            color: segment.chosen ? VandrelTheme.controlPressed : "transparent"
            border.width: segment.visualFocus ? 2 : 0
            border.color: VandrelTheme.accent
        }
    }

    implicitWidth: 180
    implicitHeight: 24
    Layout.preferredWidth: 180
    Layout.minimumWidth: 180
    Layout.maximumWidth: 180
    radius: 6
    color: VandrelTheme.controlDisabled
    border.width: 1
    border.color: VandrelTheme.border
    Accessible.role: Accessible.PageTabList
    Accessible.name: "Что архивируем"

    RowLayout {
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2

        Segment {
            objectName: "segment_video"
            text: "Видео"
            chosen: root.track === "video"
            onClicked: root.trackChosen("video")
        }

        Segment {
            objectName: "segment_photo"
            text: "Фото"
            chosen: root.track === "photo"
            onClicked: root.trackChosen("photo")
        }
    }
}
