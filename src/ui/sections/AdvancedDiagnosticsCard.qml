// The settings screen's "Advanced Diagnostics" group: a flat disclosure whose content is made
// only while it is open: the note that diagnostics stay apart from the live queue, the button
// that opens the isolated two-disk test, the single-file test (its exact cloud path, its
// button with the confirmation, its result and export) and, once that test passed, the
// physical disk check. The caller owns `expanded`. Lays out and binds only:
// SettingsViewPresenter decides what shows and is enabled.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

// The group's content is made (while open) in this file's context, so `card` resolves; the
// linter does not follow ids into a component assigned to a property.
// qmllint disable unqualified

ColumnLayout {
    id: card

    required property SettingsViewPresenter presenter
    property bool expanded: false

    signal toggleRequested

    Layout.fillWidth: true
    spacing: 0

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: VandrelTheme.divider
    }

    VandrelCollapsibleFlat {
        objectName: "diagnosticsDisclosure"
        title: "Advanced Diagnostics"
        expanded: card.expanded
        onToggleRequested: card.toggleRequested()

        content: ColumnLayout {
            objectName: "diagnosticsContent"
            spacing: 12

            SymbolLabel {
                objectName: "diagnosticsNote"
                Layout.topMargin: 8
                symbol: "stethoscope"
                text: "Диагностика отделена от live Queue и не изменяет её SQLite snapshot."
                color: VandrelTheme.textSecondary
            }

            VandrelSecondaryButton {
                objectName: "openDualAcceptanceButton"
                text: "Открыть изолированный тест Photo + Video…"
                onClicked: card.presenter.openDualAcceptanceWizard()
            }

            Divider {}

            Text {
                objectName: "singleFixtureHeading"
                Layout.fillWidth: true
                text: "Проверка одного Video fixture"
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            CardTextField {
                objectName: "acceptancePathField"
                Layout.fillWidth: true
                placeholderText: "Точный Dropbox path тестового VIDEO-файла"
                text: card.presenter.acceptanceRemotePath
                onTextEdited: card.presenter.editAcceptanceRemotePath(text)
            }

            VandrelButton {
                objectName: "acceptanceTestButton"
                text: card.presenter.acceptanceTestTitle
                enabled: card.presenter.acceptanceTestEnabled
                onClicked: card.presenter.requestAcceptanceTest()
            }

            VandrelConfirmDialog {
                objectName: "acceptanceConfirmation"
                shown: card.presenter.acceptanceConfirmationShown
                title: "Проверить один небольшой видеофайл?"
                message: "Dropbox только читается. Live Queue не изменяется."
                acceptText: "Начать безопасную проверку"
                cancelText: "Отмена"
                onAccepted: card.presenter.confirmAcceptanceTest()
                onDismissed: card.presenter.closeAcceptanceConfirmation()
            }

            SymbolLabel {
                objectName: "acceptanceResult"
                visible: card.presenter.acceptanceResultShown
                symbol: card.presenter.acceptanceResultSymbol
                text: card.presenter.acceptanceResultText
                color: VandrelTheme.color(card.presenter.acceptanceResultTone)
            }

            VandrelSecondaryButton {
                objectName: "exportAcceptanceButton"
                visible: card.presenter.acceptanceResultShown
                text: "Экспорт обезличенного отчёта…"
                onClicked: card.presenter.exportAcceptanceReport()
            }

            Divider {
                visible: card.presenter.diskCheckShown
            }

            SymbolLabel {
                objectName: "diskCheckLine"
                visible: card.presenter.diskCheckShown
                symbol: card.presenter.diskCheckSymbol
                text: card.presenter.diskCheckText
                color: VandrelTheme.color(card.presenter.diskCheckTone)
            }

            VandrelSecondaryButton {
                objectName: "diskCheckButton"
                visible: card.presenter.diskCheckShown && card.presenter.diskCheckButtonShown
                text: "Подготовить безопасную проверку диска"
                onClicked: card.presenter.prepareDiskCheck()
            }
        }
    }
}
