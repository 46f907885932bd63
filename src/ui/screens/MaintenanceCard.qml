// The maintenance card's content: the catalog reconciliation with its result line (a failure
// in the warning colour), the background re-check line, a disk row per track (full scan and
// quick check), the year-folder switch, the program's disk space with compaction and the
// removal of copies, and the diagnostics export. The storage figures are read afresh whenever
// the block comes into view.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: card

    // The screen's presenter, shared by its cards.
    required property SettingsSystemPresenter presenter

    spacing: 12

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: VandrelTheme.divider
    }

    component Note: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        VandrelSecondaryButton {
            objectName: "reconcileButton"
            text: "Сверить каталог с очередью"
            Accessible.name: text
            onClicked: card.presenter.reconcileCatalog()
        }

        Note {
            text: "Возвращает отметку «уже на диске» файлам, которые каталог видел на архивных дисках. Ничего не скачивает и не удаляет."
        }
    }

    Text {
        objectName: "restoreLine"
        Layout.fillWidth: true
        visible: card.presenter.catalogRestoreText !== ""
        text: card.presenter.catalogRestoreText
        textFormat: Text.PlainText
        font: VandrelTheme.callout
        color: card.presenter.catalogRestoreFailed ? VandrelTheme.warning : VandrelTheme.success
        wrapMode: Text.Wrap
    }

    Note {
        objectName: "revalidationLine"
        visible: card.presenter.revalidationLine !== ""
        text: card.presenter.revalidationLine
    }

    Divider {}

    // One row per track, a fixed count: the model is that count and each row reads its entry,
    // so a republished row changes in place and the card never lists a row a new list freed.
    Repeater {
        model: card.presenter.trackRows.length

        RowLayout {
            id: trackRow

            required property int index
            readonly property var entry: card.presenter.trackRows[index]

            objectName: "trackRow-" + entry.track
            spacing: 12

            Text {
                Layout.preferredWidth: 110
                text: trackRow.entry.title
                textFormat: Text.PlainText
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
            }

            VandrelSecondaryButton {
                id: fullScanButton

                objectName: "fullScan-" + trackRow.entry.track
                text: "Полное сканирование диска"
                enabled: trackRow.entry.enabled
                Accessible.name: trackRow.entry.title + ": " + fullScanButton.text
                onClicked: card.presenter.startFullScan(trackRow.entry.track)
            }

            VandrelSecondaryButton {
                id: quickCheckButton

                objectName: "quickCheck-" + trackRow.entry.track
                text: "Быстрая проверка"
                enabled: trackRow.entry.enabled
                Accessible.name: trackRow.entry.title + ": " + quickCheckButton.text
                onClicked: card.presenter.startQuickCheck(trackRow.entry.track)
            }
        }
    }

    Switch {
        objectName: "yearGroupingSwitch"
        Layout.fillWidth: true
        text: "Раскладывать проекты по папкам года на диске"
        palette.window: VandrelTheme.textPrimary  // a light knob
        checked: card.presenter.yearGrouping
        Accessible.name: text
        onToggled: {
            card.presenter.setYearGrouping(checked)
            checked = Qt.binding(() => card.presenter.yearGrouping)
        }
    }

    Divider {}

    ColumnLayout {
        id: storage

        objectName: "storageSection"
        Layout.fillWidth: true
        spacing: 8

        Component.onCompleted: if (visible)
            card.presenter.refreshStorage()
        onVisibleChanged: if (visible)
            card.presenter.refreshStorage()

        Text {
            text: "Место на диске компьютера"
            textFormat: Text.PlainText
            font: VandrelTheme.bodyEmphasized
            color: VandrelTheme.textPrimary
        }

        Text {
            objectName: "usageLine"
            Layout.fillWidth: true
            visible: card.presenter.usageLine !== ""
            text: card.presenter.usageLine
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }

        Note {
            objectName: "copiesLine"
            visible: card.presenter.copiesLine !== ""
            text: card.presenter.copiesLine
            color: VandrelTheme.textTertiary
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            VandrelSecondaryButton {
                id: compactButton

                objectName: "compactButton"
                text: "Сжать базу"
                enabled: card.presenter.compactEnabled
                Accessible.name: text
                Accessible.description: compactHelp
                onClicked: card.presenter.compactDatabase()

                readonly property string compactHelp: "Переписывает файл базы без пустых страниц. Делается само раз в неделю в простое; здесь — по желанию. На большой базе занимает минуту-две."

                VandrelToolTip {
                    text: compactButton.compactHelp
                    shown: compactButton.hovered || compactButton.visualFocus
                }
            }

            VandrelSecondaryButton {
                id: removeButton

                objectName: "removeCopiesButton"
                visible: card.presenter.removeCopiesTitle !== ""
                text: card.presenter.removeCopiesTitle
                Accessible.name: text
                Accessible.description: removeHelp
                onClicked: card.presenter.removeBackups()

                readonly property string removeHelp: "Снимки базы перед заменой диска и старые версии приложения. Архивных дисков не касается."

                VandrelToolTip {
                    text: removeButton.removeHelp
                    shown: removeButton.hovered || removeButton.visualFocus
                }
            }

            Note {
                text: "База программы и её копии лежат на диске самого компьютера. Архивных дисков это не касается."
            }
        }
    }

    Text {
        objectName: "compactMessage"
        Layout.fillWidth: true
        visible: card.presenter.compactMessage !== ""
        text: card.presenter.compactMessage
        textFormat: Text.PlainText
        font: VandrelTheme.callout
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    Divider {}

    VandrelSecondaryButton {
        objectName: "diagnosticsButton"
        text: "Сохранить файл диагностики…"
        Accessible.name: text
        onClicked: card.presenter.exportDiagnostics()
    }

    Note {
        text: "Файл содержит журнал и состояние очереди без ключей доступа — его можно отправить для разбора проблемы."
    }
}
