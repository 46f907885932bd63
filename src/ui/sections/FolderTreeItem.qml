// A line of the source folder tree that is not a folder, by its kind, indented as decided:
// "loading" a small spinner and its text (5 px above and below, secondary); "error" the
// page's error (at most two lines) and "Повторить", in the caption font and orange; "more"
// a folder's further-page button; "rootMore" the top level's, 6 px above and below. A button
// is disabled while its page loads. Lays out and binds only.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

Item {
    id: line

    required property string kind
    required property string folderID
    required property string name
    required property int indent
    required property bool actionEnabled
    required property string text

    signal retry()
    signal more()

    implicitHeight: (kind === "loading" ? loadingRow.implicitHeight + 10
                     : kind === "error" ? errorRow.implicitHeight + 4
                     : moreButton.implicitHeight + (kind === "rootMore" ? 12 : 4))

    RowLayout {
        id: loadingRow

        visible: line.kind === "loading"
        anchors.left: parent.left
        anchors.leftMargin: line.indent
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        BusyIndicator {
            objectName: "loadingSpinner"
            padding: 0
            running: loadingRow.visible
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
        }

        Text {
            objectName: "loadingText"
            text: line.text
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
        }
    }

    RowLayout {
        id: errorRow

        visible: line.kind === "error"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: line.indent
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Text {
            objectName: "errorText"
            Layout.fillWidth: true
            text: line.text
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.warning
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        VandrelSecondaryButton {
            objectName: "retryButton"
            text: "Повторить"
            font: VandrelTheme.caption
            Accessible.name: "Повторить " + line.name
            onClicked: line.retry()
        }
    }

    VandrelSecondaryButton {
        id: moreButton

        objectName: line.kind === "rootMore" ? "rootMoreButton" : "moreButton"
        visible: line.kind === "more" || line.kind === "rootMore"
        x: line.kind === "rootMore" ? 0 : line.indent
        anchors.verticalCenter: parent.verticalCenter
        text: line.text
        enabled: line.actionEnabled
        Accessible.name: line.kind === "rootMore" ? line.text : line.text + " " + line.name
        onClicked: line.more()
    }
}
