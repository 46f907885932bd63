// The two-disk acceptance sheet's content, made when the sheet opens: a bar with "Закрыть"
// and "Сбросить мастер" over a scrolled form of up to seven sections: the status, the two test
// destinations, the exact cloud fixtures (metadata only), the explicit confirmation before
// anything is written, the run's progress, the result and the error. Its own
// DualAcceptancePresenter decides; every state lives in the model, so a sheet opened again
// shows what the model holds. Lays out and binds only.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

Rectangle {
    id: wizard

    required property QtObject model
    readonly property DualAcceptancePresenter presenter: logic
    readonly property VandrelConfirmDialog writeConfirmation: writeDialog

    implicitWidth: 920
    implicitHeight: 760
    color: VandrelTheme.canvas
    radius: 10
    Accessible.role: Accessible.Dialog
    Accessible.name: "Acceptance Photo + Video"

    DualAcceptancePresenter {
        id: logic

        model: wizard.model
    }

    component FormSection: ColumnLayout {
        id: section

        property string title

        Layout.fillWidth: true
        spacing: 8

        Text {
            Layout.fillWidth: true
            visible: text !== ""
            text: section.title
            textFormat: Text.PlainText
            font: VandrelTheme.captionEmphasized
            color: VandrelTheme.textSecondary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    component FormText: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font: VandrelTheme.body
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // One track's test destination: its folder, file system and free space, and whether it
    // can be written, or "Не выбрана"; then its button.
    component DestinationBox: VandrelCardGroupBox {
        id: box

        required property var group

        signal choose(string track)

        Layout.fillWidth: true
        title: box.group.title

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 7

            TextEdit {
                objectName: "destinationPath"
                Layout.fillWidth: true
                visible: box.group.chosen
                text: box.group.path
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: 13
                color: VandrelTheme.textPrimary
                selectionColor: VandrelTheme.accent
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            FormText {
                objectName: "destinationDetails"
                visible: box.group.chosen
                text: box.group.details
            }

            SymbolLabel {
                objectName: "destinationState"
                visible: box.group.chosen
                symbol: box.group.stateSymbol
                text: box.group.stateText
                color: VandrelTheme.color(box.group.stateTone)
            }

            FormText {
                objectName: "destinationNotChosen"
                visible: !box.group.chosen
                text: "Не выбрана"
            }

            VandrelSecondaryButton {
                objectName: "chooseDestinationButton"
                text: box.group.buttonTitle
                onClicked: box.choose(box.group.track)
            }
        }
    }

    // A labelled row of the metadata read for one track, shown once it is read.
    component MetadataRow: RowLayout {
        id: row

        required property string label
        required property string value

        Layout.fillWidth: true
        visible: row.value !== ""
        spacing: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: row.label + ": " + row.value

        Text {
            text: row.label
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
        }

        Text {
            Layout.fillWidth: true
            text: row.value
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textPrimary
            elide: Text.ElideMiddle
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "wizardBar"
            Layout.fillWidth: true
            implicitHeight: 52
            color: VandrelTheme.headerBackground
            radius: 10

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12

                VandrelSecondaryButton {
                    objectName: "closeWizardButton"
                    text: "Закрыть"
                    onClicked: logic.close()
                }

                Text {
                    objectName: "wizardTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "Acceptance Photo + Video"
                    textFormat: Text.PlainText
                    font: VandrelTheme.bodyEmphasized
                    color: VandrelTheme.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                VandrelSecondaryButton {
                    objectName: "resetWizardButton"
                    text: "Сбросить мастер"
                    labelColor: VandrelTheme.danger
                    enabled: !logic.running
                    onClicked: logic.reset()
                }
            }
        }

        ScrollView {
            id: scroll

            objectName: "wizardScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            contentHeight: form.implicitHeight + 40
            clip: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                id: form

                objectName: "wizardForm"
                x: 24
                y: 20
                width: scroll.availableWidth - 48
                spacing: 20

                FormSection {
                    objectName: "statusSection"
                    title: "Статус"

                    SymbolLabel {
                        objectName: "headline"
                        symbol: logic.headlineSymbol
                        text: logic.headlineText
                        color: VandrelTheme.color(logic.headlineTone)
                        font: VandrelTheme.bodyEmphasized
                    }

                    SelectableCaption {
                        objectName: "profileNote"
                        text: logic.profileNote
                        font.family: "monospace"
                    }

                    FormText {
                        text: "Live vandrel.sqlite3 и подтверждённая очередь не используются."
                    }
                }

                FormSection {
                    objectName: "destinationsSection"
                    title: "Тестовые destinations — пока без записи"

                    SymbolLabel {
                        objectName: "protectedVolumeWarning"
                        visible: logic.protectedVolumeMessage !== ""
                        symbol: "externaldrive.badge.xmark"
                        text: logic.protectedVolumeMessage
                        color: VandrelTheme.warning
                    }

                    DestinationBox {
                        objectName: "photoDestinationBox"
                        group: logic.photoDestination
                        onChoose: track => logic.chooseDestination(track)
                    }

                    DestinationBox {
                        objectName: "videoDestinationBox"
                        group: logic.videoDestination
                        onChoose: track => logic.chooseDestination(track)
                    }

                    SymbolLabel {
                        objectName: "sameVolumeWarning"
                        visible: logic.sameVolumeWarning
                        symbol: "exclamationmark.triangle.fill"
                        text: "Выбран один physical volume. Acceptance проверит безопасную последовательную запись, не параллельную."
                        color: VandrelTheme.warning
                    }
                }

                FormSection {
                    objectName: "fixturesSection"
                    title: "Точные Dropbox fixtures — metadata only"

                    VandrelSecondaryButton {
                        objectName: "suggestFixturesButton"
                        text: logic.suggestTitle
                        enabled: !logic.running
                        onClicked: logic.suggestFixtures()
                    }

                    CardTextField {
                        objectName: "photoPathField"
                        Layout.fillWidth: true
                        placeholderText: "Photo path, например /Acceptance/small.CR3"
                        text: logic.photoPath
                        onTextEdited: logic.editPhotoPath(text)
                    }

                    Text {
                        objectName: "photoEstimate"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: logic.photoEstimate
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textSecondary
                        wrapMode: Text.Wrap
                    }

                    CardTextField {
                        objectName: "videoPathField"
                        Layout.fillWidth: true
                        placeholderText: "Video path, например /Acceptance/small.MOV"
                        text: logic.videoPath
                        onTextEdited: logic.editVideoPath(text)
                    }

                    Text {
                        objectName: "videoEstimate"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: logic.videoEstimate
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textSecondary
                        wrapMode: Text.Wrap
                    }

                    RowLayout {
                        spacing: 8

                        Text {
                            objectName: "maxMiBLabel"
                            text: "Максимум на файл: " + logic.maxMiB + " MiB"
                            textFormat: Text.PlainText
                            font: VandrelTheme.body
                            color: VandrelTheme.textPrimary
                        }

                        SpinBox {
                            objectName: "maxMiBStepper"
                            from: 8
                            to: 512
                            stepSize: 8
                            editable: false
                            value: logic.maxMiB
                            font: VandrelTheme.body
                            Accessible.name: "Максимум на файл, MiB"
                            onValueModified: {
                                logic.setMaxMiB(value)
                                value = Qt.binding(() => logic.maxMiB)
                            }
                        }
                    }

                    VandrelButton {
                        objectName: "checkFixturesButton"
                        text: logic.checkTitle
                        enabled: logic.checkEnabled
                        onClicked: logic.checkFixtures()
                    }

                    SymbolLabel {
                        objectName: "fixtureHint"
                        visible: logic.hint !== ""
                        symbol: "info.circle"
                        text: logic.hint
                        color: VandrelTheme.warning
                        font: VandrelTheme.caption
                    }

                    MetadataRow {
                        objectName: "photoMetadataRow"
                        label: "Фото"
                        value: logic.photoMetadata
                    }

                    MetadataRow {
                        objectName: "videoMetadataRow"
                        label: "Видео"
                        value: logic.videoMetadata
                    }
                }

                FormSection {
                    objectName: "confirmationSection"
                    visible: logic.confirmationShown
                    title: "Явное подтверждение перед записью"

                    SymbolLabel {
                        symbol: "exclamationmark.shield.fill"
                        text: "Будут скачаны ровно два выбранных файла. Каждый получит forced interruption, Range resume, size/content_hash verification и atomic finalization."
                        color: VandrelTheme.warning
                    }

                    FormText {
                        text: "Dropbox остаётся read-only. Массовая Queue не запускается. Файлы сохраняются только в скрытых acceptance-папках выбранных destinations."
                    }

                    VandrelSecondaryButton {
                        objectName: "confirmWriteButton"
                        text: "Подтвердить запись двух fixtures…"
                        labelColor: VandrelTheme.danger
                        onClicked: logic.requestWriteConfirmation()
                    }
                }

                FormSection {
                    objectName: "progressSection"
                    visible: logic.running

                    RowLayout {
                        spacing: 8

                        BusyIndicator {
                            padding: 0
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                            running: logic.running
                        }

                        FormText {
                            objectName: "progressText"
                            text: "Range/resume и проверка двух файлов…"
                        }
                    }
                }

                FormSection {
                    objectName: "resultSection"
                    visible: logic.resultShown
                    title: "Результат"

                    SymbolLabel {
                        objectName: "resultLine"
                        symbol: logic.resultSymbol
                        text: logic.resultText
                        color: VandrelTheme.color(logic.resultTone)
                    }

                    FormText {
                        objectName: "resultSizes"
                        text: logic.resultSizes
                        color: VandrelTheme.textPrimary
                    }

                    VandrelSecondaryButton {
                        objectName: "exportDualReportButton"
                        text: "Экспорт обезличенного dual-volume report…"
                        onClicked: logic.exportReport()
                    }
                }

                ErrorCallout {
                    objectName: "wizardError"
                    visible: logic.error !== ""
                    message: logic.error
                    retryTitle: "Вернуться к выбору"
                    onRetry: logic.backToSelection()
                }
            }
        }
    }

    VandrelConfirmDialog {
        id: writeDialog

        objectName: "writeConfirmation"
        shown: logic.writeConfirmationShown
        title: "Разрешить запись ровно двух acceptance fixtures?"
        message: "Photo и Video начнутся только после этого подтверждения. Текущая Queue и Dropbox не изменяются."
        acceptText: "Начать два bounded fixtures"
        cancelText: "Отмена"
        destructive: true
        onAccepted: logic.confirmWrite()
        onDismissed: logic.closeWriteConfirmation()
    }
}
