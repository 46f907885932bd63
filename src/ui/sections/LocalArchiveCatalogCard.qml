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
    // The view the card scrolls in: only the disk rows near its visible part are built (every
    // row without one).
    property Flickable viewport: null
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

        // One place a disk; its row is built only while the place's top is within the view
        // or less than a view's height above it or half of one below it (or while its sticker
        // field has the focus), so hundreds of disks cost the rows in sight. An unbuilt place
        // keeps its row's last height; one never built takes the height of the last row built.
        Column {
            id: diskRows

            // The view's top in this column (the view's scroll and size and the places of the
            // card and of this column are read, so that it follows them), and its height.
            readonly property real viewTop: {
                const view = root.viewport
                if (!view)
                    return 0
                void [view.contentY, view.originY, view.height, root.parent ? root.parent.y : 0, root.y, y]
                return mapFromItem(view, 0, 0).y
            }
            readonly property real viewHeight: root.viewport ? root.viewport.height : 0
            property real rowEstimate: 72

            objectName: "diskRows"
            width: parent.width
            spacing: 12
            visible: !root.catalog.disksEmpty

            Repeater {
                model: root.presenter.catalogDisks

                Item {
                    id: place

                    required property string volumeUUID
                    required property string title
                    required property string mountLine
                    required property string mountPath
                    required property string countsLine
                    required property string draft
                    property real builtHeight: -1
                    readonly property ArchiveDiskRow row: diskRow.item as ArchiveDiskRow
                    // The row's sticker field has the focus, followed a turn late (the row is
                    // never let go inside its own change of focus).
                    property bool editing

                    Binding {
                        target: place
                        property: "editing"
                        value: place.row !== null && place.row.editing
                        delayed: true
                    }

                    width: parent.width
                    height: row ? row.implicitHeight : builtHeight >= 0 ? builtHeight : diskRows.rowEstimate

                    function noteHeight() {
                        if (!row)
                            return
                        builtHeight = height
                        diskRows.rowEstimate = height
                    }

                    onHeightChanged: noteHeight()

                    Loader {
                        id: diskRow

                        width: parent.width
                        active: !root.viewport || place.editing
                                || (place.y >= diskRows.viewTop - diskRows.viewHeight
                                    && place.y <= diskRows.viewTop + diskRows.viewHeight * 1.5)
                        onLoaded: place.noteHeight()
                        sourceComponent: ArchiveDiskRow {
                            presenter: root.presenter
                            volumeUUID: place.volumeUUID
                            title: place.title
                            mountLine: place.mountLine
                            mountPath: place.mountPath
                            countsLine: place.countsLine
                            draft: place.draft
                        }
                    }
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
