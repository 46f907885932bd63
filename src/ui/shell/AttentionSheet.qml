// The attention sheet: a modal 680 × 540 popup over the window, open while the shell's
// `attentionSheet` flag is set; closing it ("Закрыть", Escape, "Подключить диск…") writes the
// flag back false. It lists the jobs that need the user with their actions, above them the
// video and damaged-in-cloud banners. Lays out and binds only; AttentionPresenter decides
// every value shown and makes the model's calls.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Vandrel.Design
import Vandrel.Shell

Popup {
    id: root

    // The shared AppModel.
    required property var model
    // The shell's ShellState: the flags `attentionSheet` and `driveWizard`.
    required property var shell
    readonly property AttentionPresenter presenter: logic
    readonly property bool wanted: !!root.shell && root.shell.attentionSheet

    objectName: "attentionSheet"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 680
    height: 540
    padding: 24
    modal: true
    T.Overlay.modal: Rectangle { color: VandrelTheme.modalScrim }
    focus: true
    closePolicy: Popup.CloseOnEscape

    onWantedChanged: wanted ? open() : close()
    Component.onCompleted: if (wanted) open()
    onClosed: root.shell.attentionSheet = false

    // "Подключить диск…": the sheet goes first, then the shell opens the drive wizard.
    function attachDisk() {
        root.shell.attentionSheet = false
        close()
        root.shell.driveWizard = true
    }

    AttentionPresenter {
        id: logic

        model: root.model
    }

    background: Rectangle {
        color: VandrelTheme.canvas
        radius: 10
        border.width: 1
        border.color: VandrelTheme.border
    }

    ColumnLayout {
        objectName: "sheetContent"
        anchors.fill: parent
        spacing: 16
        Accessible.role: Accessible.Dialog
        Accessible.name: "Требует внимания"

        RowLayout {
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
                text: "Требует внимания"
                textFormat: Text.PlainText
                font: VandrelTheme.screenTitle
                color: VandrelTheme.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            VandrelSecondaryButton {
                objectName: "closeButton"
                text: "Закрыть"
                onClicked: root.close()
            }
        }

        VandrelBanner {
            objectName: "videoBanner"
            visible: logic.videoMessage !== ""
            tone: VandrelTone.Danger
            title: "Копирование остановлено безопасно"
            detail: logic.videoMessage
            actionTitle: logic.videoActionTitle
            onActionTriggered: logic.videoAction()
        }

        VandrelBanner {
            objectName: "damagedBanner"
            visible: logic.damagedTitle !== ""
            tone: VandrelTone.Warning
            title: logic.damagedTitle
            detail: logic.damagedDetail
        }

        VandrelBanner {
            objectName: "allClearBanner"
            visible: logic.allClear
            tone: VandrelTone.Success
            title: "Активных проблем нет"
        }

        ListView {
            id: list

            objectName: "attentionList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: logic.count > 0
            clip: true
            spacing: 10
            model: logic.rows
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: "Требует внимания"
            ScrollBar.vertical: ScrollBar {
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            delegate: VandrelPanel {
                id: row

                required property string jobID
                required property string projectName
                required property string explanation
                required property string lastError
                required property string tint
                required property string symbol
                required property string actions

                width: ListView.view.width - 14
                Accessible.role: Accessible.ListItem
                Accessible.name: projectName

                RowLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 12

                    VandrelSymbol {
                        objectName: "rowSymbol"
                        Layout.alignment: Qt.AlignTop
                        name: row.symbol
                        color: VandrelTheme.color(row.tint)
                        size: 18
                    }

                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        spacing: 4

                        Text {
                            objectName: "projectName"
                            Layout.fillWidth: true
                            text: row.projectName
                            textFormat: Text.PlainText
                            font: VandrelTheme.bodyEmphasized
                            color: VandrelTheme.textPrimary
                            wrapMode: Text.Wrap
                        }

                        Text {
                            objectName: "explanation"
                            Layout.fillWidth: true
                            text: row.explanation
                            textFormat: Text.PlainText
                            font: VandrelTheme.callout
                            color: VandrelTheme.textSecondary
                            wrapMode: Text.Wrap
                        }

                        TextEdit {
                            objectName: "lastError"
                            Layout.fillWidth: true
                            visible: row.lastError !== ""
                            text: row.lastError
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            font: VandrelTheme.caption
                            color: VandrelTheme.textTertiary
                            selectionColor: VandrelTheme.accent
                            selectedTextColor: VandrelTheme.textPrimary
                            wrapMode: TextEdit.Wrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }

                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop | Qt.AlignRight
                        spacing: 6

                        VandrelSecondaryButton {
                            objectName: "attachDiskButton"
                            Layout.alignment: Qt.AlignRight
                            visible: row.actions === "attachDisk"
                            text: "Подключить диск…"
                            onClicked: root.attachDisk()
                        }

                        VandrelSecondaryButton {
                            objectName: "retryButton"
                            Layout.alignment: Qt.AlignRight
                            visible: row.actions === "retryOrDefer"
                            text: "Повторить"
                            onClicked: logic.retry(row.jobID)
                        }

                        VandrelSecondaryButton {
                            objectName: "deferButton"
                            Layout.alignment: Qt.AlignRight
                            visible: row.actions === "retryOrDefer"
                            text: "Отложить"
                            onClicked: logic.defer(row.jobID)
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillHeight: !list.visible
        }

        Text {
            Layout.fillWidth: true
            text: "Подключение диска и повторная проверка не запускают запись автоматически."
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
