// The catalog card: the refresh button (disabled while the refresh is blocked), the three
// steps of a refresh, the progress (a bar and the stop button while it runs, else its
// outcome), the future queue's preview with the commit button and its confirmation, and the
// error of the last refresh with a way to try again.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

// Cards under a condition are made by loaders (and rows by repeaters) in this file's context,
// so the ids resolve; the linter does not follow ids into a component assigned to a property.
// qmllint disable unqualified

VandrelCardGroupBox {
    id: card

    required property SourcesViewPresenter presenter

    title: "Каталог и будущая очередь"

    VandrelPrimaryButton {
        objectName: "refreshButton"
        text: card.presenter.refreshTitle
        enabled: !card.presenter.refreshBlocked
        onClicked: card.presenter.startInventory()
    }

    ColumnLayout {
        objectName: "steps"
        Layout.fillWidth: true
        spacing: 10

        // Three rows made once; each follows its entry of the presenter's steps.
        Repeater {
            model: 3

            InventoryStepRow {
                required property int index
                readonly property var step: card.presenter.stepRows[index]

                title: step.title
                detail: step.detail
                icon: step.icon
                mark: step.mark
                badge: step.badge
                detailShown: step.detailShown
                liveDetail: step.liveDetail
                dimmed: step.opacity
                accessibleName: step.accessibleName
            }
        }
    }

    ColumnLayout {
        objectName: "progressBlock"
        Layout.fillWidth: true
        visible: card.presenter.hasProgress
        spacing: 8

        ProgressBar {
            objectName: "inventoryBar"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: card.presenter.barValue
            Accessible.name: "Обновление каталога"
        }

        VandrelSecondaryButton {
            objectName: "stopButton"
            visible: card.presenter.progressFooter === "stop"
            text: "Остановить обновление каталога"
            onClicked: card.presenter.stopInventory()
        }

        SymbolLabel {
            objectName: "outcome"
            visible: card.presenter.progressFooter === "outcome"
            symbol: "checkmark.circle.fill"
            text: card.presenter.outcomeText
            color: VandrelTheme.success
        }
    }

    ColumnLayout {
        objectName: "previewBlock"
        Layout.fillWidth: true
        visible: card.presenter.hasPlan
        spacing: 8

        PreviewLine {
            objectName: "eligibleLine"
            label: "Будет добавлено"
            value: card.presenter.eligibleText
        }

        PreviewLine {
            objectName: "excludedLine"
            label: "Исключено"
            value: card.presenter.excludedText
        }

        VandrelPrimaryButton {
            objectName: "commitButton"
            text: card.presenter.commitButtonTitle
            enabled: card.presenter.commitEnabled
            onClicked: card.presenter.requestQueueCommit()
        }
    }

    Loader {
        objectName: "errorLoader"
        Layout.fillWidth: true
        visible: active
        active: card.presenter.inventoryErrorMessage !== ""
        sourceComponent: ErrorCallout {
            objectName: "inventoryError"
            message: card.presenter.inventoryErrorMessage
            retryTitle: "Повторить обновление каталога"
            onRetry: card.presenter.startInventory()
        }
    }

    VandrelConfirmDialog {
        objectName: "commitConfirmation"
        shown: card.presenter.commitConfirmationShown
        title: card.presenter.commitDialogTitle
        message: "Текущая загрузка продолжится. Новые проекты сохранятся в очереди, но не запустятся этой кнопкой. Dropbox остаётся только для чтения."
        acceptText: "Подтверждаю будущую очередь"
        cancelText: "Отмена"
        onAccepted: card.presenter.confirmQueueCommit()
        onDismissed: card.presenter.closeQueueCommitConfirmation()
    }
}
