// What is happening now (the overview's last panel), of the values OverviewViewPresenter
// decides: the title row (`symbol` and `title` in `titleTone`, the start's time of day at the
// right), the selectable `detail`, at most one progress indicator (`progressKind` "bar" of
// `progress`, "spinner", or none), the action row (the button of `action`: "stop" emits
// stopRequested(), "sources" emits sourcesRequested(); `stateText` at the right, or below the
// button when the two do not fit side by side) and the
// freshness line (a 7 px dot in `dotTone` and `freshnessText` in `freshnessTone`). Tones are
// theme colour names. When `compact` is false the column sits in a bordered box. (Qt 6.4 sets no
// tabular figures, so the time and the seconds use the caption font's own digits.)
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design

Item {
    id: root

    property bool compact: true
    property string title
    property string detail
    property string time
    property string symbol
    property string titleTone: "textPrimary"
    property string stateText
    property string action
    property string actionTitle
    property string progressKind
    property real progress: 0
    property string freshnessText
    property string dotTone: "textSecondary"
    property string freshnessTone: "textSecondary"
    readonly property int inset: compact ? 0 : 16

    signal stopRequested()
    signal sourcesRequested()

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 2 * inset
    implicitHeight: column.implicitHeight + 2 * inset
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        visible: !root.compact
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: VandrelTheme.border
    }

    ColumnLayout {
        id: column

        x: root.inset
        y: root.inset
        width: root.width - 2 * root.inset
        spacing: 10

        RowLayout {
            Layout.fillWidth: true

            VandrelSymbol {
                objectName: "activitySymbol"
                Layout.alignment: Qt.AlignTop
                name: root.symbol
                size: 15
                color: VandrelTheme.color(root.titleTone || "textPrimary")
            }

            Text {
                objectName: "activityTitle"
                Layout.fillWidth: true
                Layout.minimumWidth: 10
                text: root.title
                textFormat: Text.PlainText
                font: PlatformFonts.headline
                color: VandrelTheme.color(root.titleTone || "textPrimary")
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            Text {
                objectName: "activityTime"
                Layout.alignment: Qt.AlignTop
                text: root.time
                textFormat: Text.PlainText
                font: PlatformFonts.caption
                color: VandrelTheme.textSecondary
            }
        }

        TextEdit {
            objectName: "activityDetail"
            Layout.fillWidth: true
            text: root.detail
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            wrapMode: TextEdit.Wrap
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
            selectionColor: VandrelTheme.accent
            selectedTextColor: VandrelTheme.textPrimary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ProgressBar {
            objectName: "activityBar"
            Layout.fillWidth: true
            visible: root.progressKind === "bar"
            from: 0
            to: 1
            value: root.progress
            Accessible.name: "Прогресс: " + root.title
        }

        BusyIndicator {
            objectName: "activitySpinner"
            padding: 0
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            visible: root.progressKind === "spinner"
            running: visible
            Accessible.name: "Выполняется"
        }

        // The button and the state word side by side while both fit whole; otherwise the word
        // goes below, so that the button's title is never cut (the overview's side column).
        GridLayout {
            id: actionRow

            readonly property bool sideBySide: !actionButton.visible || actionButton.implicitWidth
                                               + stateWord.implicitWidth + 2 * actionRow.columnSpacing <= actionRow.width

            objectName: "activityActionRow"
            Layout.fillWidth: true
            columns: sideBySide ? 3 : 1
            rowSpacing: 4

            VandrelSecondaryButton {
                id: actionButton

                objectName: "activityAction"
                Layout.fillWidth: true
                Layout.minimumWidth: 40
                Layout.maximumWidth: implicitWidth
                visible: root.action !== ""
                text: root.actionTitle
                onClicked: root.action === "stop" ? root.stopRequested() : root.sourcesRequested()
            }

            Item {
                visible: actionRow.sideBySide
                Layout.fillWidth: true
            }

            Text {
                id: stateWord

                objectName: "activityState"
                text: root.stateText
                textFormat: Text.PlainText
                font: PlatformFonts.caption
                color: VandrelTheme.textSecondary
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Rectangle {
                objectName: "freshnessDot"
                Layout.preferredWidth: 7
                Layout.preferredHeight: 7
                radius: 3.5
                color: VandrelTheme.color(root.dotTone || "textSecondary")
            }

            Text {
                objectName: "freshnessText"
                Layout.fillWidth: true
                text: root.freshnessText
                textFormat: Text.PlainText
                font: PlatformFonts.caption
                color: VandrelTheme.color(root.freshnessTone || "textSecondary")
                wrapMode: Text.Wrap
            }
        }
    }
}
