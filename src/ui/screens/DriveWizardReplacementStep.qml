// The replacement page of the drive wizard: the done banner, the note that nothing can be
// replaced, or the form (the old disk's candidates as focusable rows that scroll when they do
// not fit, the new disk, the two comparison modes, the model's activity panel, the tiles with
// the verdict and the acceptance, or the error banner), and "Назад" / "Готово".
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: page

    required property DriveWizardState wizard
    required property var model
    readonly property var replacement: wizard.replacement
    readonly property bool form: replacement.body === "form"

    spacing: 12

    component CandidateRow: AbstractButton {
        id: row

        required property var modelData
        required property int index
        required property DriveWizardState wizard
        readonly property bool chosen: wizard.chosenOldVolume === modelData.volumeUUID

        width: ListView.view ? ListView.view.width : implicitWidth
        topPadding: 4
        bottomPadding: 4
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.RadioButton
        Accessible.name: modelData.name
        Accessible.description: modelData.details
        Accessible.checkable: true
        Accessible.checked: chosen
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: row.wizard.selectCandidate(row.modelData.volumeUUID)

        background: Rectangle {
            radius: 6
            color: "transparent"
            border.width: row.visualFocus ? 2 : 0
            border.color: VandrelTheme.accent
        }

        contentItem: RowLayout {
            spacing: 12

            VandrelSymbol {
                objectName: "candidateCircle"
                name: row.chosen ? "largecircle.fill.circle" : "circle"
                color: VandrelTheme.accent
                size: 16
            }

            VandrelStatusDot {
                color: VandrelTheme.color(row.modelData.dotColor)
            }

            Text {
                Layout.fillWidth: true
                Layout.minimumWidth: 80
                text: row.modelData.name
                textFormat: Text.PlainText
                font: VandrelTheme.bodyEmphasized
                color: VandrelTheme.textPrimary
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }

            Text {
                Layout.preferredWidth: implicitWidth
                Layout.maximumWidth: row.availableWidth * 0.6
                text: row.modelData.details
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: parent.width
            spacing: 12

            Text {
                Layout.fillWidth: true
                text: "Замена старого диска"
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            DriveWizardBanner {
                objectName: "replacementDoneBanner"
                spec: page.replacement.body === "done"
                      ? { tone: VandrelTone.Success, title: "Диск заменён", detail: page.replacement.doneDetail, actionTitle: "" }
                      : null
            }

            DriveWizardBanner {
                objectName: "nothingToReplaceBanner"
                spec: page.replacement.body === "nothingToReplace"
                      ? { tone: VandrelTone.Info, title: "Пока нечего заменять", actionTitle: "",
                          detail: "Заменять можно диск, к которому привязаны проекты очереди или который есть в каталоге, — и он не должен быть текущим диском назначения. Если это новый пустой диск, просто выполните проверку без записи." }
                      : null
            }

            VandrelSecondaryButton {
                objectName: "goToCheckButton"
                visible: page.replacement.body === "nothingToReplace"
                text: "Перейти к проверке без записи"
                onClicked: page.wizard.goToCheck()
            }

            Text {
                Layout.fillWidth: true
                visible: page.form
                text: "Какой диск заменяем?"
                textFormat: Text.PlainText
                font: VandrelTheme.bodyEmphasized
                color: VandrelTheme.textPrimary
                Accessible.name: text
            }

            ListView {
                objectName: "candidateList"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, 132)
                visible: page.form
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: page.wizard.candidateRows
                Accessible.role: Accessible.List
                Accessible.name: "Какой диск заменяем?"
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }
                delegate: CandidateRow {
                    objectName: "candidate_" + modelData.volumeUUID
                    wizard: page.wizard
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                visible: page.form
                color: VandrelTheme.divider
            }

            RowLayout {
                Layout.fillWidth: true
                visible: page.form
                spacing: 12

                Text {
                    Layout.preferredWidth: 110
                    Layout.minimumWidth: 110
                    text: "Новый диск"
                    textFormat: Text.PlainText
                    font: VandrelTheme.body
                    color: VandrelTheme.textPrimary
                }

                // Kept in the layout and only faded: a dot shown while the page is hidden is
                // left at the row's origin when the page appears.
                VandrelStatusDot {
                    objectName: "newDiskDot"
                    opacity: page.replacement.newDiskKnown ? 1 : 0
                    color: VandrelTheme.color(page.replacement.newDiskDotColor || "textTertiary")
                }

                Text {
                    objectName: "newDiskText"
                    Layout.fillWidth: true
                    text: page.replacement.newDiskText
                    textFormat: Text.PlainText
                    font: VandrelTheme.callout
                    color: page.replacement.newDiskKnown ? VandrelTheme.textPrimary : VandrelTheme.warning
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    Accessible.name: text
                }

                VandrelSecondaryButton {
                    objectName: "chooseOtherButton"
                    Layout.minimumWidth: implicitWidth
                    text: "Выбрать другой…"
                    onClicked: page.wizard.chooseDestination()
                }
            }

            Text {
                Layout.fillWidth: true
                visible: page.form
                text: "Быстрая сверка читает только список файлов (секунды–минуты) и показывает, что с прежнего архива на диске, похоже, уже есть. Каждый такой файл будет проверен по контрольной сумме перед тем, как очередь его пропустит, — быстрый путь ничем не жертвует. Полная сверка читает каждый файл целиком: часы на терабайты, зато итог точный сразу."
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
                Accessible.name: text
            }

            RowLayout {
                visible: page.form && page.replacement.modeButtonsVisible
                spacing: 12

                VandrelPrimaryButton {
                    objectName: "quickCompareButton"
                    text: "Быстрая сверка (по списку файлов)"
                    enabled: page.replacement.modeButtonsEnabled
                    onClicked: page.wizard.startComparison(true)
                }

                VandrelSecondaryButton {
                    objectName: "fullCompareButton"
                    text: "Полная сверка по контрольным суммам"
                    enabled: page.replacement.modeButtonsEnabled
                    onClicked: page.wizard.startComparison(false)
                }
            }

            Text {
                objectName: "newDiskWarning"
                Layout.fillWidth: true
                visible: page.form && page.replacement.diskWarning
                text: "Новый диск не подключён."
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.warning
                Accessible.name: text
            }

            // Straight in the page's column and hidden with the form by its own binding: a layout
            // nested for that once left the hidden panel's height as a gap above the tiles.
            VandrelActivityPanel {
                id: replacementActivity

                objectName: "replacementActivity"
                Layout.fillWidth: true
                visible: page.form && replacementActivity.presenter.visible
                model: page.model
            }

            DriveWizardTiles {
                objectName: "comparisonTiles"
                visible: page.form && page.replacement.outcome === "compared"
                tiles: page.replacement.tiles
            }

            DriveWizardBanner {
                objectName: "verdictBanner"
                spec: page.form ? page.replacement.verdict : null
            }

            VandrelPrimaryButton {
                objectName: "acceptButton"
                visible: page.form && page.replacement.outcome === "compared"
                enabled: page.replacement.acceptEnabled
                text: "Сделать этот диск заменой и докачать недостающее"
                onClicked: page.wizard.acceptReplacement()
            }

            Text {
                Layout.fillWidth: true
                visible: page.form && page.replacement.outcome === "compared"
                text: "Все проекты прежнего диска переезжают на новый: что уже есть — засчитывается по контрольной сумме, остальное докачивается из Dropbox. Старый диск уходит в архив дисков, наклейка переходит новому."
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
                Accessible.name: text
            }

            DriveWizardBanner {
                objectName: "comparisonErrorBanner"
                spec: page.form ? page.replacement.errorBanner : null
                onActionTriggered: page.wizard.retryComparison()
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true

        VandrelSecondaryButton {
            objectName: "replacementBackButton"
            text: "Назад"
            onClicked: page.wizard.back()
        }

        Item {
            Layout.fillWidth: true
        }

        VandrelPrimaryButton {
            objectName: "replacementDoneButton"
            text: "Готово"
            enabled: page.replacement.doneEnabled
            onClicked: page.wizard.dismiss()
        }
    }
}
