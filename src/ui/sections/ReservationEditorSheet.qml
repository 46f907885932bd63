// The reservation editor, presented over the window by the archive and storage screen while
// the model asks for it (made when presented, so its content is made when opened). Header
// (the title by mode, "Закрыть"), a form: "Клиент и проект" (client, project, the note 2 to
// 5 lines high, scrolling beyond), "Срок доступа" (the access day's picker, "Период", then the
// own end day's picker for "Своя дата", else the end's long date), for a new reservation the
// folders it protects, and the local-only notice; footer: the spinner while a save runs,
// "Отмена", "Сохранить бронь". It closes only by "Закрыть", "Отмена", Escape or a save (a click
// outside leaves it open, with what was typed); while a save or delete runs the three buttons
// are disabled and Escape does not close it either; any close writes the model's flag false.
// The sheet validates nothing (the model refuses an end before the access day and keeps the
// sheet open). Lays out and binds: RetentionViewPresenter decides and writes.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Vandrel.Design
import Vandrel.Sections

Popup {
    id: sheet

    required property RetentionViewPresenter presenter

    objectName: "reservationEditorSheet"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(560, Math.min(640, (parent ? parent.width : 640) - 40))
    height: Math.max(560, Math.min(form.implicitHeight + header.implicitHeight + footer.implicitHeight + 2,
                                   (parent ? parent.height : 700) - 40))
    padding: 0
    modal: true
    focus: true
    T.Overlay.modal: Rectangle { color: VandrelTheme.modalScrim }
    closePolicy: sheet.presenter.editorPending ? Popup.NoAutoClose : Popup.CloseOnEscape

    Component.onCompleted: open()
    onClosed: sheet.presenter.dismissReservationEditor()

    background: Rectangle {
        radius: 10
        color: VandrelTheme.panelBackground
        border.color: VandrelTheme.border
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.presenter.editorTitle

        RowLayout {
            id: header

            Layout.fillWidth: true
            Layout.margins: 16

            Text {
                objectName: "editorTitle"
                Layout.fillWidth: true
                text: sheet.presenter.editorTitle
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
            }

            VandrelSecondaryButton {
                objectName: "closeEditorButton"
                text: "Закрыть"
                enabled: sheet.presenter.editorButtonsEnabled
                onClicked: sheet.close()
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VandrelTheme.divider }

        ScrollView {
            id: formScroll

            objectName: "editorForm"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                id: form

                x: 20
                width: formScroll.availableWidth - 40
                spacing: 10

                Item { implicitHeight: 6 }

                Text {
                    text: "Клиент и проект"
                    textFormat: Text.PlainText
                    font: VandrelTheme.bodyEmphasized
                    color: VandrelTheme.textSecondary
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 8

                    Text {
                        objectName: "clientLabel"
                        text: "Клиент"
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                    }

                    CardTextField {
                        id: clientField

                        objectName: "clientField"
                        Layout.fillWidth: true
                        text: sheet.presenter.editorClient
                        Accessible.name: "Клиент"
                        onTextEdited: sheet.presenter.editorClient = clientField.text
                    }

                    Text {
                        objectName: "projectLabel"
                        text: "Проект"
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                    }

                    CardTextField {
                        id: projectField

                        objectName: "projectField"
                        Layout.fillWidth: true
                        text: sheet.presenter.editorProject
                        Accessible.name: "Проект"
                        onTextEdited: sheet.presenter.editorProject = projectField.text
                    }
                }

                ScrollView {
                    id: noteScroll

                    objectName: "noteScroll"
                    Layout.fillWidth: true
                    // 2 to 5 lines high, whatever the note's length; it scrolls beyond.
                    readonly property real lineHeight: noteMetrics.height
                    Layout.preferredHeight: Math.max(2 * noteScroll.lineHeight,
                                                     Math.min(5 * noteScroll.lineHeight, note.contentHeight))
                                            + note.topPadding + note.bottomPadding
                    clip: true

                    FontMetrics {
                        id: noteMetrics

                        font: VandrelTheme.body
                    }

                    TextArea {
                        id: note

                        objectName: "noteField"
                        text: sheet.presenter.editorNote
                        textFormat: TextEdit.PlainText
                        placeholderText: "Заметка / условия обещания"
                        placeholderTextColor: VandrelTheme.textTertiary
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                        wrapMode: TextEdit.Wrap
                        selectByMouse: true
                        Accessible.name: "Заметка / условия обещания"
                        // Tab moves on (a note holds no tab characters).
                        Keys.onTabPressed: note.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        Keys.onBacktabPressed: note.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        onTextChanged: if (note.text !== sheet.presenter.editorNote) sheet.presenter.editorNote = note.text
                        background: Rectangle {
                            radius: 6
                            color: VandrelTheme.control
                            border.width: 1
                            border.color: note.activeFocus ? VandrelTheme.accent : VandrelTheme.border
                        }
                    }
                }

                Text {
                    Layout.topMargin: 8
                    text: "Срок доступа"
                    textFormat: Text.PlainText
                    font: VandrelTheme.bodyEmphasized
                    color: VandrelTheme.textSecondary
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 8

                    Text {
                        text: "Доступ начался"
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                    }

                    SectionDatePicker {
                        objectName: "accessDatePicker"
                        label: "Доступ начался"
                        day: sheet.presenter.accessDay
                        onPicked: (year, month, day) => sheet.presenter.chooseAccessDay(year, month, day)
                    }

                    Text {
                        text: "Период"
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                    }

                    ComboBox {
                        id: period

                        objectName: "periodPicker"
                        Layout.preferredWidth: 196
                        model: sheet.presenter.presetTitles
                        currentIndex: sheet.presenter.presetIndex
                        font: VandrelTheme.body
                        Accessible.name: "Период: " + period.displayText
                        onActivated: index => sheet.presenter.choosePreset(index)

                        contentItem: Text {
                            leftPadding: 10
                            text: period.displayText
                            textFormat: Text.PlainText
                            font: VandrelTheme.body
                            color: VandrelTheme.textPrimary
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }

                        indicator: VandrelSymbol {
                            x: period.width - width - 8
                            y: (period.height - height) / 2
                            name: "chevron.down"
                            size: 12
                            color: VandrelTheme.textSecondary
                        }

                        background: Rectangle {
                            implicitHeight: 28
                            radius: 6
                            color: VandrelTheme.control
                            border.width: period.visualFocus ? 2 : 1
                            border.color: period.visualFocus ? VandrelTheme.accent : VandrelTheme.border
                        }
                    }

                    Text {
                        text: "Хранить до"
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                    }

                    SectionDatePicker {
                        objectName: "customEndPicker"
                        visible: sheet.presenter.customEndShown
                        label: "Хранить до"
                        day: sheet.presenter.customEndDay
                        onPicked: (year, month, day) => sheet.presenter.chooseCustomEndDay(year, month, day)
                    }

                    Text {
                        objectName: "endDateText"
                        visible: !sheet.presenter.customEndShown
                        text: sheet.presenter.endDateText
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                        Accessible.name: "Хранить до: " + sheet.presenter.endDateText
                    }
                }

                ColumnLayout {
                    objectName: "editorFolders"
                    visible: sheet.presenter.editorIsNew
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    spacing: 4

                    Text {
                        objectName: "editorFolderTitle"
                        text: sheet.presenter.editorFolderTitle
                        textFormat: Text.PlainText
                        font: VandrelTheme.bodyEmphasized
                        color: VandrelTheme.textSecondary
                    }

                    // In a column of its own: the list's length changes while shown, and a
                    // positioner lets go of a freed row at once where a layout would still list it.
                    Column {
                        objectName: "editorFolderPaths"
                        visible: folderPathRepeater.count > 0
                        Layout.fillWidth: true
                        spacing: 4

                        Repeater {
                            id: folderPathRepeater

                            model: sheet.presenter.editorIsNew ? sheet.presenter.editorFolderPaths : []

                            Text {
                                id: folderPath

                                required property string modelData

                                objectName: "editorFolderPath"
                                width: parent.width
                                text: folderPath.modelData
                                textFormat: Text.PlainText
                                font.family: "monospace"
                                font.pixelSize: VandrelTheme.caption.pixelSize
                                color: VandrelTheme.textPrimary
                                wrapMode: Text.WrapAnywhere
                            }
                        }
                    }
                }

                SymbolLabel {
                    objectName: "localOnlyNotice"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    symbol: "lock.shield"
                    text: "Сохраняется только локальная защита. Dropbox не изменяется, ссылки не создаются."
                }

                Item { implicitHeight: 6 }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VandrelTheme.divider }

        RowLayout {
            id: footer

            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8

            Item { Layout.fillWidth: true }

            BusyIndicator {
                objectName: "saveSpinner"
                padding: 0
                visible: sheet.presenter.editorPending
                running: sheet.presenter.editorPending
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                Accessible.name: "Сохраняем"
            }

            VandrelSecondaryButton {
                objectName: "cancelEditorButton"
                text: "Отмена"
                enabled: sheet.presenter.editorButtonsEnabled
                onClicked: sheet.close()
            }

            VandrelPrimaryButton {
                objectName: "saveReservationButton"
                text: "Сохранить бронь"
                enabled: sheet.presenter.editorButtonsEnabled
                onClicked: sheet.presenter.saveReservation()
            }
        }
    }
}
