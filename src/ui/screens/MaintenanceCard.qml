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

    required property var model
    required property QtObject shell
    readonly property string summary: "Сверка каталога с очередью, полное сканирование, диагностика"

    spacing: 12

    SettingsSystemPresenter {
        id: logic

        model: card.model
    }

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
            onClicked: logic.reconcileCatalog()
        }

        Note {
            text: "Возвращает отметку «уже на диске» файлам, которые каталог видел на архивных дисках. Ничего не скачивает и не удаляет."
        }
    }

    Text {
        objectName: "restoreLine"
        Layout.fillWidth: true
        visible: logic.catalogRestoreText !== ""
        text: logic.catalogRestoreText
        textFormat: Text.PlainText
        font: VandrelTheme.callout
        color: logic.catalogRestoreFailed ? VandrelTheme.warning : VandrelTheme.success
        wrapMode: Text.Wrap
    }

    Note {
        objectName: "revalidationLine"
        visible: logic.revalidationLine !== ""
        text: logic.revalidationLine
    }

    Divider {}

    Repeater {
        model: logic.trackRows

        RowLayout {
            id: trackRow

            required property var modelData

            objectName: "trackRow-" + modelData.track
            spacing: 12

            Text {
                Layout.preferredWidth: 110
                text: trackRow.modelData.title
                textFormat: Text.PlainText
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
            }

            VandrelSecondaryButton {
                id: fullScanButton

                objectName: "fullScan-" + trackRow.modelData.track
                text: "Полное сканирование диска"
                enabled: trackRow.modelData.enabled
                Accessible.name: trackRow.modelData.title + ": " + fullScanButton.text
                onClicked: logic.startFullScan(trackRow.modelData.track)
            }

            VandrelSecondaryButton {
                id: quickCheckButton

                objectName: "quickCheck-" + trackRow.modelData.track
                text: "Быстрая проверка"
                enabled: trackRow.modelData.enabled
                Accessible.name: trackRow.modelData.title + ": " + quickCheckButton.text
                onClicked: logic.startQuickCheck(trackRow.modelData.track)
            }
        }
    }

    Switch {
        objectName: "yearGroupingSwitch"
        Layout.fillWidth: true
        text: "Раскладывать проекты по папкам года на диске"
        palette.window: VandrelTheme.textPrimary  // a light knob
        checked: logic.yearGrouping
        Accessible.name: text
        onToggled: {
            logic.setYearGrouping(checked)
            checked = Qt.binding(() => logic.yearGrouping)
        }
    }

    Divider {}

    ColumnLayout {
        id: storage

        objectName: "storageSection"
        Layout.fillWidth: true
        spacing: 8

        Component.onCompleted: if (visible)
            logic.refreshStorage()
        onVisibleChanged: if (visible)
            logic.refreshStorage()

        Text {
            text: "Место на диске компьютера"
            textFormat: Text.PlainText
            font: VandrelTheme.bodyEmphasized
            color: VandrelTheme.textPrimary
        }

        Text {
            objectName: "usageLine"
            Layout.fillWidth: true
            visible: logic.usageLine !== ""
            text: logic.usageLine
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }

        Note {
            objectName: "copiesLine"
            visible: logic.copiesLine !== ""
            text: logic.copiesLine
            color: VandrelTheme.textTertiary
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            VandrelSecondaryButton {
                id: compactButton

                objectName: "compactButton"
                text: "Сжать базу"
                enabled: logic.compactEnabled
                Accessible.name: text
                Accessible.description: compactHelp
                onClicked: logic.compactDatabase()

                readonly property string compactHelp: "Переписывает файл базы без пустых страниц. Делается само раз в неделю в простое; здесь — по желанию. На большой базе занимает минуту-две."

                VandrelToolTip {
                    text: compactButton.compactHelp
                    visible: compactButton.hovered || compactButton.visualFocus
                }
            }

            VandrelSecondaryButton {
                id: removeButton

                objectName: "removeCopiesButton"
                visible: logic.removeCopiesTitle !== ""
                text: logic.removeCopiesTitle
                Accessible.name: text
                Accessible.description: removeHelp
                onClicked: logic.removeBackups()

                readonly property string removeHelp: "Снимки базы перед заменой диска и старые версии приложения. Архивных дисков не касается."

                VandrelToolTip {
                    text: removeButton.removeHelp
                    visible: removeButton.hovered || removeButton.visualFocus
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
        visible: logic.compactMessage !== ""
        text: logic.compactMessage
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
        onClicked: logic.exportDiagnostics()
    }

    Note {
        text: "Файл содержит журнал и состояние очереди без ключей доступа — его можно отправить для разбора проблемы."
    }
}
