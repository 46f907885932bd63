// The card "Каталог физических архивных дисков" of the destinations screen: the checks of the
// video disk (quick, or full after a confirmation, and the safe stop), the automatic-check
// line, the progress of a running check, the result and error lines, one row a known disk
// with its sticker editor, and behind a flat disclosure the search of the disks' top-level
// folders. Lays out and binds only: DestinationsViewPresenter decides every text, bar and
// list and runs every command.
//
// The card's own state, fresh with each card: the search text (handed to the presenter at
// each edit, so the list starts whole), the disclosure (its flag survives the finder being
// hidden) and the confirmation's flag.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

// The disclosure's content is a component made in this file's context, so `root` resolves;
// the linter does not follow ids into a component assigned to a property.
// qmllint disable unqualified

DestinationsGroupBox {
    id: root

    required property DestinationsViewPresenter presenter
    property string folderSearch: ""
    property bool archiveFinderExpanded: false
    property bool showFullScanConfirmation: false
    readonly property var catalog: presenter.catalog

    objectName: "catalogCard"
    Accessible.name: "Каталог физических архивных дисков"

    onFolderSearchChanged: presenter.searchFolders(folderSearch)
    Component.onCompleted: presenter.searchFolders(folderSearch)

    Column {
        width: parent.width
        spacing: 12

        RowLayout {
            width: parent.width
            spacing: 8

            SymbolLabel {
                objectName: "catalogTitle"
                Layout.fillWidth: true
                symbol: "externaldrive.fill"
                text: "Каталог физических архивных дисков"
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.textPrimary
            }

            VandrelSecondaryButton {
                objectName: "stopScanButton"
                visible: root.catalog.header === "full"
                text: "Остановить безопасно"
                onClicked: root.presenter.stopFullScan()
            }

            VandrelSecondaryButton {
                id: quickButton

                objectName: "quickCheckButton"
                visible: root.catalog.header !== "full"
                enabled: root.catalog.checksEnabled
                text: root.catalog.quickTitle
                onClicked: root.presenter.quickCheck()
                contentItem: Row {
                    spacing: 6

                    BusyIndicator {
                        objectName: "quickCheckSpinner"
                        width: 16
                        height: 16
                        padding: 0
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.catalog.header === "quick"
                        running: visible
                    }

                    VandrelSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.catalog.header !== "quick"
                        name: "bolt.shield"
                        size: 14
                        color: quickButton.enabled ? VandrelTheme.textPrimary : VandrelTheme.textDisabled
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: quickButton.text
                        textFormat: Text.PlainText
                        font: quickButton.font
                        color: quickButton.enabled ? VandrelTheme.textPrimary : VandrelTheme.textDisabled
                    }
                }
            }

            VandrelSecondaryButton {
                id: fullButton

                objectName: "fullScanButton"
                visible: root.catalog.header !== "full"
                enabled: root.catalog.checksEnabled
                text: "Полностью сканировать HDD · Video archive"
                onClicked: root.showFullScanConfirmation = true
                contentItem: Row {
                    spacing: 6

                    VandrelSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "checkmark.shield"
                        size: 14
                        color: fullButton.enabled ? VandrelTheme.textPrimary : VandrelTheme.textDisabled
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: fullButton.text
                        textFormat: Text.PlainText
                        font: fullButton.font
                        color: fullButton.enabled ? VandrelTheme.textPrimary : VandrelTheme.textDisabled
                    }
                }
            }
        }

        Text {
            objectName: "catalogExplanation"
            width: parent.width
            text: "Это отдельное полное сканирование HDD: программа индексирует каждый локальный файл на выбранном диске по UUID и ищет совпадения по точному размеру и Dropbox content hash. Обычный Inventory в «Источниках» выполняет только быструю сверку папок верхнего уровня."
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }

        NoticeLabel {
            objectName: "autoCheckLine"
            width: parent.width
            symbol: "arrow.triangle.2.circlepath"
            text: root.catalog.autoLine
            font: VandrelTheme.caption
        }

        Column {
            objectName: "quickProgress"
            width: parent.width
            spacing: 5
            visible: root.catalog.quickShown

            ProgressBar {
                objectName: "quickBar"
                width: parent.width
                from: 0
                to: root.catalog.quickTotal ?? 1
                value: root.catalog.quickValue ?? 0
                Accessible.name: "Быстрая проверка"
            }

            Text {
                objectName: "quickLine"
                width: parent.width
                text: root.catalog.quickLine ?? ""
                textFormat: Text.PlainText
                font: VandrelTheme.callout
                color: VandrelTheme.textPrimary
                wrapMode: Text.Wrap
            }

            Text {
                objectName: "quickPath"
                width: parent.width
                text: root.catalog.quickPath ?? ""
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: VandrelTheme.micro.pixelSize
                color: VandrelTheme.textSecondary
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }

        Column {
            objectName: "fullProgress"
            width: parent.width
            spacing: 4
            visible: root.catalog.fullShown

            ProgressBar {
                objectName: "fullBar"
                width: parent.width
                from: 0
                to: root.catalog.fullDeterminate ? root.catalog.fullTotal : 1
                value: root.catalog.fullDeterminate ? root.catalog.fullValue : 0
                indeterminate: root.catalog.fullShown && !root.catalog.fullDeterminate
                Accessible.name: "Полное сканирование"
            }

            Text {
                objectName: "fullPhase"
                width: parent.width
                text: root.catalog.fullPhase ?? ""
                textFormat: Text.PlainText
                font.family: VandrelTheme.callout.family
                font.pixelSize: VandrelTheme.callout.pixelSize
                font.weight: Font.DemiBold
                color: VandrelTheme.textPrimary
                wrapMode: Text.Wrap
            }

            Text {
                objectName: "fullLine"
                width: parent.width
                text: root.catalog.fullLine ?? ""
                textFormat: Text.PlainText
                font: VandrelTheme.callout
                color: VandrelTheme.textPrimary
                wrapMode: Text.Wrap
            }

            Text {
                objectName: "fullPath"
                width: parent.width
                text: root.catalog.fullPath ?? ""
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: VandrelTheme.micro.pixelSize
                color: VandrelTheme.textSecondary
                wrapMode: Text.WrapAnywhere
                elide: Text.ElideRight
                maximumLineCount: 2
            }
        }

        NoticeLabel {
            objectName: "resultLine"
            width: parent.width
            visible: root.catalog.resultShown
            symbol: "checkmark.shield.fill"
            text: root.catalog.resultLine ?? ""
            color: VandrelTheme.success
        }

        Text {
            objectName: "catalogError"
            width: parent.width
            visible: root.catalog.errorShown
            text: root.catalog.errorText ?? ""
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.warning
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "noDisks"
            width: parent.width
            visible: root.catalog.disksEmpty
            text: "Каталог появится после первой безопасной сверки диска."
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }

        Column {
            objectName: "diskRows"
            width: parent.width
            spacing: 12
            visible: !root.catalog.disksEmpty

            Repeater {
                model: root.presenter.catalogDisks

                ArchiveDiskRow {
                    width: parent.width
                    presenter: root.presenter
                }
            }
        }

        Rectangle {
            objectName: "finderDivider"
            width: parent.width
            height: 1
            visible: root.catalog.foldersShown
            color: VandrelTheme.divider
        }

        VandrelFlatCollapsible {
            objectName: "folderFinder"
            width: parent.width
            visible: root.catalog.foldersShown
            title: "Найти архив на физических дисках"
            expanded: root.archiveFinderExpanded
            onExpandedChanged: root.archiveFinderExpanded = expanded
            content: Column {
                topPadding: 8
                spacing: 8

                CardTextField {
                    objectName: "folderSearchField"
                    width: parent.width
                    placeholderText: "Название свадьбы или папки"
                    text: root.folderSearch
                    onTextEdited: root.folderSearch = text
                }

                ListView {
                    objectName: "folderList"
                    width: parent.width
                    height: Math.min(contentHeight, 260)
                    clip: true
                    spacing: 6
                    boundsBehavior: Flickable.StopAtBounds
                    model: root.presenter.catalogFolders
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AlwaysOn
                    }

                    delegate: ArchiveFolderRow {
                        width: ListView.view.width - 12
                    }
                }

                Text {
                    objectName: "noFolderMatch"
                    width: parent.width
                    visible: root.catalog.noMatch
                    text: "В каталоге нет папок, совпадающих с поиском."
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }

        Text {
            objectName: "catalogFootnote"
            width: parent.width
            text: "Сканирование ничего не удаляет, не переносит и не переименовывает. Dropbox используется только для чтения metadata/content hash."
            textFormat: Text.PlainText
            font: VandrelTheme.micro
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }

    VandrelConfirmDialog {
        objectName: "fullScanConfirmation"
        shown: root.showFullScanConfirmation
        title: "Полное сканирование может читать содержимое файлов много часов"
        message: "Используйте её для первого импорта старого диска, после реального удаления/повреждения или для создания замещающей копии. При обычном подключении выбранного HDD достаточно «Быстро проверить». Очередь должна оставаться на паузе."
        acceptText: "Запустить полную проверку"
        cancelText: "Отмена"
        onAccepted: root.presenter.startFullScan()
        onDismissed: root.showFullScanConfirmation = false
    }
}
