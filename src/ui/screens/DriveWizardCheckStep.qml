// The read-only check page of the drive wizard: the start button (with the disk warning), the
// model's activity panel, the error banner and the result (banner, tiles, what comes next),
// and "Назад" / "Готово".
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: page

    required property DriveWizardState wizard
    required property var model
    readonly property var check: wizard.check

    spacing: 12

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
                text: "Сверка с Dropbox — ничего не записывается"
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Text {
                Layout.fillWidth: true
                text: "Сначала читаем список файлов в Dropbox, затем сверяем его с каталогом дисков. Ничего не скачивается и не изменяется."
                textFormat: Text.PlainText
                font: VandrelTheme.callout
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
                Accessible.name: text
            }

            VandrelPrimaryButton {
                objectName: "startCheckButton"
                visible: page.check.startVisible
                enabled: page.check.startEnabled
                text: "Свериться с Dropbox"
                onClicked: page.wizard.startCheck()
            }

            Text {
                objectName: "checkDiskWarning"
                Layout.fillWidth: true
                visible: page.check.diskWarning
                text: "Диск не подключён — проверка недоступна."
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.warning
                Accessible.name: text
            }

            VandrelActivityPanel {
                objectName: "checkActivity"
                Layout.fillWidth: true
                model: page.model
            }

            DriveWizardBanner {
                objectName: "checkErrorBanner"
                spec: page.check.errorBanner
                onActionTriggered: page.wizard.retryCheck()
            }

            DriveWizardBanner {
                objectName: "checkResultBanner"
                spec: page.check.resultVisible ? { tone: VandrelTone.Success, title: "Проверка завершена — запись ещё не началась", detail: "", actionTitle: "" } : null
            }

            DriveWizardTiles {
                objectName: "checkTiles"
                visible: page.check.resultVisible
                tiles: page.check.tiles
            }

            Text {
                objectName: "checkClosingText"
                Layout.fillWidth: true
                visible: page.check.resultVisible
                text: page.check.closingText
                textFormat: Text.PlainText
                font: VandrelTheme.callout
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
                Accessible.name: text
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true

        VandrelSecondaryButton {
            objectName: "checkBackButton"
            text: "Назад"
            onClicked: page.wizard.back()
        }

        Item {
            Layout.fillWidth: true
        }

        VandrelPrimaryButton {
            objectName: "checkDoneButton"
            text: "Готово"
            enabled: page.check.doneEnabled
            onClicked: page.wizard.dismiss()
        }
    }
}
