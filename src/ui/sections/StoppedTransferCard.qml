// The notice of a video transfer stopped for the user's attention: its message (plain text)
// in the warning colour, what stays, and the two ways on: the exact replacement's search and
// a fresh catalog refresh (disabled while the refresh is blocked).
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

VandrelCardGroupBox {
    id: card

    required property SourcesViewPresenter presenter

    title: "Передача остановлена безопасно"

    SymbolLabel {
        objectName: "stoppedMessage"
        symbol: "exclamationmark.triangle.fill"
        text: card.presenter.stoppedTransferMessage
        color: VandrelTheme.warning
    }

    Text {
        Layout.fillWidth: true
        text: "Причина останется здесь до исправления. «Обновить только список папок» не пересчитывает файлы и очередь."
        textFormat: Text.PlainText
        font: VandrelTheme.body
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    RowLayout {
        spacing: 8

        VandrelPrimaryButton {
            objectName: "findReplacementButton"
            text: "Проверить и исправить"
            onClicked: card.presenter.findReplacementForVideo()
        }

        VandrelSecondaryButton {
            objectName: "refreshAgainButton"
            text: "Обновить каталог заново"
            enabled: !card.presenter.refreshBlocked
            onClicked: card.presenter.startInventory()
        }
    }
}
