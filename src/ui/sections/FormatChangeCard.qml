// The card of changed formats and the future queue: a refresh needed (the refresh button,
// disabled while the refresh is blocked), a refresh running (a spinner and its phase) or the
// catalog up to date (the local preview's button while there is no plan, its spinner and its
// error); below them, while a plan exists, its totals.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

VandrelCardGroupBox {
    id: card

    required property SourcesViewPresenter presenter
    readonly property string shownState: presenter.formatChangeState

    title: "Изменения форматов и будущая очередь"

    ColumnLayout {
        objectName: "refreshNeeded"
        Layout.fillWidth: true
        visible: card.shownState === "refreshNeeded"
        spacing: 8

        SymbolLabel {
            symbol: "arrow.triangle.2.circlepath.circle.fill"
            text: "Требуется обновить каталог"
            color: VandrelTheme.warning
            font: VandrelTheme.bodyEmphasized
        }

        Text {
            Layout.fillWidth: true
            text: "Новые форматы не добавляются в уже подтверждённую очередь автоматически. Обновите каталог: сначала читается Dropbox (облако), затем выполняется быстрая сверка HDD (локальный архив). После этого предварительный просмотр будущей очереди подготовится автоматически. Текущая загрузка продолжится по сохранённому снимку."
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }

        VandrelPrimaryButton {
            objectName: "formatRefreshButton"
            text: "Обновить каталог"
            enabled: !card.presenter.refreshBlocked
            Accessible.description: "Dropbox только читается. Активная очередь и текущий transfer не изменяются."
            onClicked: card.presenter.startInventory()
        }
    }

    RowLayout {
        objectName: "refreshing"
        Layout.fillWidth: true
        visible: card.shownState === "refreshing"
        spacing: 8

        BusyIndicator {
            padding: 0
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            running: parent.visible
        }

        Text {
            objectName: "refreshingText"
            Layout.fillWidth: true
            text: card.presenter.refreshingText
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textPrimary
            elide: Text.ElideRight
        }
    }

    ColumnLayout {
        objectName: "upToDate"
        Layout.fillWidth: true
        visible: card.shownState === "upToDate"
        spacing: 8

        SymbolLabel {
            objectName: "upToDateTitle"
            symbol: "checkmark.circle.fill"
            text: card.presenter.upToDateTitle
            color: VandrelTheme.success
        }

        Text {
            Layout.fillWidth: true
            visible: !card.presenter.hasPlan
            text: "Предварительный просмотр только покажет новые файлы, объём и причины исключения. Для изменения очереди потребуется отдельное подтверждение."
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }

        VandrelPrimaryButton {
            objectName: "previewButton"
            visible: !card.presenter.hasPlan
            text: "Подготовить предварительный просмотр очереди"
            enabled: card.presenter.previewAllowed
            Accessible.description: "Создаёт только локальный предварительный просмотр. Очередь и скачивание не запускаются."
            onClicked: card.presenter.prepareQueuePreview()
        }

        RowLayout {
            objectName: "previewPreparing"
            visible: card.presenter.queuePreparing
            spacing: 8

            BusyIndicator {
                padding: 0
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                running: parent.visible
            }

            Text {
                text: "Подготавливаем предварительный просмотр…"
                textFormat: Text.PlainText
                font: VandrelTheme.body
                color: VandrelTheme.textSecondary
            }
        }

        SymbolLabel {
            objectName: "previewError"
            visible: card.presenter.queuePreparationError !== ""
            symbol: "exclamationmark.triangle.fill"
            text: card.presenter.queuePreparationError
            color: VandrelTheme.warning
        }
    }

    ColumnLayout {
        objectName: "planTotals"
        Layout.fillWidth: true
        visible: card.presenter.hasPlan
        spacing: 8

        SymbolLabel {
            objectName: "foundText"
            symbol: "list.bullet.clipboard.fill"
            text: card.presenter.foundText
            color: VandrelTheme.success
        }

        Text {
            Layout.fillWidth: true
            text: "Текущая очередь не изменена. Просмотрите результат и подтвердите будущую очередь."
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
