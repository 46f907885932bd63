// One step of the catalog refresh: its mark in an 18 px column (a spinner while active, a
// green check when done, a dotted circle without progress, a circle while pending), then its
// symbol, title and badge, its explanation (active or without progress) and the live line
// (active, not empty). Drawn at `dimmed` opacity while pending; one accessible element.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design

RowLayout {
    id: row

    property string title
    property string detail
    property string icon
    // "spinner", "done", "none" or "pending".
    property string mark: "none"
    property string badge
    property bool detailShown: true
    property string liveDetail
    property real dimmed: 1.0
    // The whole row as one element: title, badge, the shown explanation and live line.
    property string accessibleName

    Layout.fillWidth: true
    spacing: 8
    opacity: dimmed
    Accessible.role: Accessible.StaticText
    Accessible.name: accessibleName

    Item {
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: 18
        Layout.preferredHeight: 18

        BusyIndicator {
            objectName: "stepSpinner"
            padding: 0
            anchors.fill: parent
            visible: row.mark === "spinner"
            running: visible
        }

        VandrelSymbol {
            objectName: "stepMark"
            anchors.centerIn: parent
            visible: row.mark !== "spinner"
            name: row.mark === "done" ? "checkmark.circle.fill" : (row.mark === "pending" ? "circle" : "circle.dotted")
            color: row.mark === "done" ? VandrelTheme.success
                                       : (row.mark === "pending" ? VandrelTheme.textTertiary : VandrelTheme.textSecondary)
            size: 16
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            VandrelSymbol {
                name: row.icon
                color: VandrelTheme.textSecondary
                size: 14
            }

            Text {
                text: row.title
                textFormat: Text.PlainText
                font: VandrelTheme.bodyEmphasized
                color: VandrelTheme.textPrimary
                Accessible.ignored: true
            }

            Text {
                objectName: "stepBadge"
                visible: row.badge !== ""
                text: row.badge
                textFormat: Text.PlainText
                font: row.mark === "done" ? VandrelTheme.captionEmphasized : VandrelTheme.caption
                color: row.mark === "done" ? VandrelTheme.success : VandrelTheme.textTertiary
                Accessible.ignored: true
            }

            Item {
                Layout.fillWidth: true
            }
        }

        Text {
            objectName: "stepDetail"
            Layout.fillWidth: true
            visible: row.detailShown
            text: row.detail
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }

        TextEdit {
            objectName: "stepLiveDetail"
            Layout.fillWidth: true
            visible: row.liveDetail !== ""
            text: row.liveDetail
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: VandrelTheme.captionEmphasized
            color: VandrelTheme.accent
            selectionColor: VandrelTheme.accent
            selectedTextColor: VandrelTheme.textPrimary
            Accessible.ignored: true
        }
    }
}
