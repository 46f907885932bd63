// The plan panel's content while no queue summary covers the track: what the last check of
// the cloud against the disks found, before anything is written (tiles and, when files were
// left out, why: the three largest reasons, at most three lines).
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: card

    required property ArchiveScreenPresenter presenter
    readonly property var results: presenter.checkResults

    objectName: "checkResults"
    Layout.fillWidth: true
    visible: presenter.planVariant === "checkResults"
    spacing: 12

    RowLayout {
        spacing: 6

        VandrelSymbol {
            name: "checkmark.shield.fill"
            color: VandrelTheme.success
            size: 16
        }

        Text {
            text: "Проверка завершена — запись ещё не началась"
            textFormat: Text.PlainText
            font: VandrelTheme.sectionTitle
            color: VandrelTheme.success
            Accessible.name: text
        }
    }

    ArchiveMetricRow {
        objectName: "checkTiles"
        tiles: card.results.tiles ?? []
    }

    Text {
        objectName: "exclusionLine"
        Layout.fillWidth: true
        visible: text !== ""
        text: card.results.exclusionLine ?? ""
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        Accessible.name: text
    }
}
