// The left column of the main window: the five route buttons (Ctrl+1…5), the attention
// entry, the catalog, account and cloud rows, the version line and the update section with
// its confirmation. Lays out and binds only; SidebarPresenter decides every value shown. It
// writes the shell's route and attention flag and, through the presenter, installs an update.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell

Rectangle {
    id: root

    // The shared AppModel.
    required property var model
    // The shell's ShellState: `route` (a route's title) and the flag `attentionSheet`.
    required property var shell
    readonly property SidebarPresenter presenter: logic

    color: VandrelTheme.sidebarBackground
    implicitWidth: 220
    implicitHeight: column.implicitHeight

    SidebarPresenter {
        id: logic

        model: root.model
    }

    SystemPalette {
        id: system
    }

    // A footer row: the dot, the title and the value, with a tool tip of the whole value on
    // hover; one accessible element. The value stands beside the title while the whole of it
    // fits there, else on a line of its own under the dot and title, the footer's whole width
    // (the column is narrow); on either line it is one line, cut in the middle.
    component StatusRow: GridLayout {
        id: row

        property bool ok
        property string title
        property string value
        // The footer's inner width, known before the footer lays its rows out (so the row is
        // laid out once).
        property real lineWidth
        readonly property bool stacked: dot.implicitWidth + titleText.implicitWidth + valueText.implicitWidth
                                        + 2 * columnSpacing > lineWidth

        Layout.fillWidth: true
        columns: 3
        columnSpacing: 6
        rowSpacing: 2
        Accessible.role: Accessible.StaticText
        Accessible.name: title + ": " + value

        VandrelStatusDot {
            id: dot

            objectName: "statusDot"
            Layout.row: 0
            Layout.column: 0
            color: row.ok ? VandrelTheme.success : VandrelTheme.warning
        }

        Text {
            id: titleText

            Layout.row: 0
            Layout.column: 1
            Layout.columnSpan: row.stacked ? 2 : 1
            Layout.fillWidth: row.stacked
            text: row.title
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textTertiary
            elide: Text.ElideRight
            Accessible.ignored: true
        }

        Text {
            id: valueText

            objectName: "statusValue"
            Layout.row: row.stacked ? 1 : 0
            Layout.column: row.stacked ? 0 : 2
            Layout.columnSpan: row.stacked ? 3 : 1
            Layout.fillWidth: true
            text: row.value
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: row.ok ? VandrelTheme.textSecondary : VandrelTheme.warning
            maximumLineCount: 1
            elide: Text.ElideMiddle
            Accessible.ignored: true

            HoverHandler {
                id: hover
            }

            VandrelToolTip {
                objectName: "valueTip"
                text: row.value
                shown: hover.hovered && row.value !== ""
            }
        }
    }

    // The queue badge: a number on a capsule.
    component Capsule: Rectangle {
        id: capsule

        property string text

        implicitWidth: capsuleText.implicitWidth + 14
        implicitHeight: capsuleText.implicitHeight + 4
        radius: height / 2
        color: VandrelTheme.control

        Text {
            id: capsuleText

            anchors.centerIn: parent
            text: capsule.text
            textFormat: Text.PlainText
            font: VandrelTheme.captionEmphasized
            color: VandrelTheme.textSecondary
        }
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        spacing: 0

        Item {
            Layout.preferredHeight: 38
        }

        Repeater {
            model: logic.routes

            delegate: AbstractButton {
                id: routeButton

                required property var modelData
                required property int index
                readonly property bool selected: root.shell.route === routeButton.modelData.title

                objectName: "route" + index
                Layout.fillWidth: true
                leftPadding: 8
                rightPadding: 8
                topPadding: 1
                bottomPadding: 1
                focusPolicy: Qt.StrongFocus
                text: routeButton.modelData.title
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.selected: selected
                onClicked: root.shell.route = routeButton.modelData.title

                Shortcut {
                    sequence: "Ctrl+" + (routeButton.index + 1)
                    context: Qt.WindowShortcut
                    onActivated: routeButton.clicked()
                }

                background: null
                contentItem: Rectangle {
                    implicitHeight: 34
                    radius: 8
                    color: routeButton.selected ? VandrelTheme.sidebarSelection : "transparent"
                    border.width: routeButton.visualFocus ? 2 : 0
                    border.color: VandrelTheme.accent

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 10

                        VandrelSymbol {
                            Layout.preferredWidth: 18
                            name: routeButton.modelData.symbol
                            color: routeButton.selected ? VandrelTheme.accent : VandrelTheme.textSecondary
                            size: 16
                        }

                        Text {
                            Layout.fillWidth: true
                            text: routeButton.modelData.title
                            textFormat: Text.PlainText
                            font: routeButton.selected ? VandrelTheme.bodyEmphasized : VandrelTheme.body
                            color: VandrelTheme.textPrimary
                            elide: Text.ElideRight
                        }

                        Capsule {
                            objectName: routeButton.index === 1 ? "queueBadge" : ""
                            visible: routeButton.index === 1 && logic.queueBadge !== ""
                            text: logic.queueBadge
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        ColumnLayout {
            id: footer

            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8

            AbstractButton {
                id: attentionEntry

                objectName: "attentionEntry"
                Layout.fillWidth: true
                visible: logic.attentionCount > 0
                focusPolicy: Qt.StrongFocus
                text: logic.attentionText
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: root.shell.attentionSheet = true

                background: Rectangle {
                    color: "transparent"
                    radius: 6
                    border.width: attentionEntry.visualFocus ? 2 : 0
                    border.color: VandrelTheme.accent
                }
                contentItem: RowLayout {
                    spacing: 6

                    VandrelSymbol {
                        name: "exclamationmark.triangle.fill"
                        color: VandrelTheme.warning
                        size: 14
                    }

                    Text {
                        Layout.fillWidth: true
                        text: attentionEntry.text
                        textFormat: Text.PlainText
                        font: VandrelTheme.buttonLabel
                        color: VandrelTheme.warning
                        elide: Text.ElideRight
                    }
                }
            }

            StatusRow {
                objectName: "catalogRow"
                lineWidth: root.width - 2 * footer.Layout.margins
                ok: logic.catalogOk
                title: "Каталог"
                value: logic.catalogValue
            }

            StatusRow {
                objectName: "accountRow"
                lineWidth: root.width - 2 * footer.Layout.margins
                visible: logic.accountPresent
                ok: true
                title: "Аккаунт"
                value: logic.accountValue
            }

            StatusRow {
                objectName: "cloudRow"
                lineWidth: root.width - 2 * footer.Layout.margins
                ok: logic.cloudOk
                title: "Источник Dropbox"
                value: logic.cloudValue
            }

            Text {
                objectName: "versionLine"
                Layout.fillWidth: true
                text: logic.versionLine
                textFormat: Text.PlainText
                font: VandrelTheme.micro
                color: VandrelTheme.textTertiary
                wrapMode: Text.Wrap
            }

            AbstractButton {
                id: updateButton

                objectName: "updateButton"
                Layout.fillWidth: true
                visible: logic.updateKind === "available"
                focusPolicy: Qt.StrongFocus
                text: visible ? logic.updateText : ""
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: confirmation.open()

                background: Rectangle {
                    color: "transparent"
                    radius: 6
                    border.width: updateButton.visualFocus ? 2 : 0
                    border.color: VandrelTheme.accent
                }
                contentItem: RowLayout {
                    spacing: 6

                    VandrelSymbol {
                        name: "arrow.down.circle.fill"
                        color: system.highlight
                        size: 14
                    }

                    Text {
                        Layout.fillWidth: true
                        text: updateButton.text
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: system.highlight
                        wrapMode: Text.Wrap
                    }
                }
            }

            RowLayout {
                objectName: "updateProgress"
                Layout.fillWidth: true
                visible: logic.updateKind === "progress"
                spacing: 6
                Accessible.role: Accessible.ProgressBar
                Accessible.name: logic.updateText

                BusyIndicator {
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    padding: 0
                    running: parent.visible
                    palette.dark: VandrelTheme.textSecondary
                    Accessible.ignored: true
                }

                Text {
                    Layout.fillWidth: true
                    text: parent.visible ? logic.updateText : ""
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
            }

            Text {
                objectName: "updateFailure"
                Layout.fillWidth: true
                visible: logic.updateKind === "failed"
                text: visible ? logic.updateText : ""
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.warning
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
    }

    // The update's confirmation: "Обновить" installs; "Не сейчас" or Escape close it.
    VandrelConfirmDialog {
        id: confirmation

        objectName: "updateConfirmation"
        title: logic.confirmationTitle
        message: logic.confirmationMessage
        acceptText: "Обновить"
        cancelText: "Не сейчас"
        onAccepted: logic.installUpdate()
    }
}
