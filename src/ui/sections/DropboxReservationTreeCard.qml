// The reservation folder tree card of the archive and storage section: which cloud folders a
// client reservation protects. Top to bottom: "Папки Dropbox" with "Обновить" (disabled while
// the root page loads), the caption, the search line (field, "Найти", "Перейти"), the search's
// running line, its error with "Повторить", the results; then the tree area in one of its
// four states (the root loading, the root's error, the tree, the empty state); then the
// summary of the checked folders and "Передано клиенту — не трогать". The tree is one
// ListView (420 px, never below 260 nor above 520), one delegate per item, so only the rows in
// view are made. Lays out and binds: RetentionViewPresenter decides every value and runs
// every control.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Vandrel.Design
import Vandrel.Sections

// The delegates are made in this file's context, so the ids resolve; the linter does not
// follow ids into a component assigned to a property.
// qmllint disable unqualified

VandrelCardGroupBox {
    id: card

    required property RetentionViewPresenter presenter
    property bool compactLayout: false

    title: "Папки Dropbox"
    titleShown: false

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        SymbolLabel {
            Layout.fillWidth: true
            symbol: "folder"
            text: "Папки Dropbox"
            color: VandrelTheme.textPrimary
            font: VandrelTheme.bodyEmphasized
        }

        VandrelSecondaryButton {
            objectName: "refreshFoldersButton"
            text: "Обновить"
            enabled: card.presenter.refreshEnabled
            onClicked: card.presenter.refreshFolders()
        }
    }

    Text {
        Layout.fillWidth: true
        text: "Подпапки читаются только при раскрытии. Ничего в Dropbox не создаётся и не изменяется."
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        CardTextField {
            id: searchField

            objectName: "searchField"
            Layout.fillWidth: true
            placeholderText: "Поиск папки или точный /Dropbox/path"
            text: card.presenter.searchQuery
            onTextEdited: card.presenter.setSearchQuery(text)
            // Return always asks; the model refuses a search while one runs.
            Keys.onReturnPressed: card.presenter.search()
            Keys.onEnterPressed: card.presenter.search()
        }

        VandrelSecondaryButton {
            objectName: "searchButton"
            text: "Найти"
            enabled: card.presenter.searchEnabled
            onClicked: card.presenter.search()
        }

        VandrelSecondaryButton {
            objectName: "jumpButton"
            text: "Перейти"
            enabled: card.presenter.searchEnabled
            onClicked: card.presenter.jump()
        }
    }

    RowLayout {
        objectName: "searchRunning"
        visible: card.presenter.searchRunning
        spacing: 8

        BusyIndicator {
            padding: 0
            running: parent.visible
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }

        Text {
            text: "Ищем папки…"
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
        }
    }

    Loader {
        objectName: "searchErrorLoader"
        Layout.fillWidth: true
        visible: active
        active: card.presenter.searchErrorShown
        sourceComponent: RetryMessage {
            objectName: "searchError"
            message: card.presenter.searchError
            onRetry: card.presenter.search()
        }
    }

    Rectangle {
        objectName: "searchResults"
        Layout.fillWidth: true
        visible: card.presenter.searchResultsShown
        implicitHeight: results.implicitHeight + 16
        radius: 8
        color: Qt.rgba(VandrelTheme.control.r, VandrelTheme.control.g, VandrelTheme.control.b, 0.5)

        Column {
            id: results

            objectName: "resultRows"
            x: 8
            y: 8
            width: parent.width - 16
            spacing: 5

            Text {
                text: "Результаты поиска"
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
            }

            Repeater {
                model: card.presenter.searchResults

                SearchFolderRow {
                    id: result

                    width: results.width
                    onCheckToggled: card.presenter.toggleFolderChecked(result.folderID)
                    onShow: card.presenter.showResult(result.folderID)
                }
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: VandrelTheme.border
    }

    RowLayout {
        objectName: "rootLoading"
        Layout.fillWidth: true
        Layout.minimumHeight: 120
        visible: card.presenter.treeArea === "rootLoading"
        spacing: 8

        Item {
            Layout.fillWidth: true
        }

        BusyIndicator {
            padding: 0
            running: parent.visible
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }

        Text {
            text: "Читаем корневые папки Dropbox…"
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
        }

        Item {
            Layout.fillWidth: true
        }
    }

    Loader {
        objectName: "rootErrorLoader"
        Layout.fillWidth: true
        Layout.minimumHeight: 100
        visible: active
        active: card.presenter.treeArea === "rootError"
        sourceComponent: Item {
            implicitHeight: Math.max(100, rootError.implicitHeight)

            RetryMessage {
                id: rootError

                objectName: "rootError"
                width: parent.width
                message: card.presenter.rootError
                onRetry: card.presenter.retryRoot()
            }
        }
    }

    ListView {
        id: tree

        objectName: "folderTree"
        visible: card.presenter.treeArea === "list"
        Layout.fillWidth: true
        Layout.preferredHeight: 420
        Layout.minimumHeight: 260
        Layout.maximumHeight: 520
        model: card.presenter.folderRows
        clip: true
        reuseItems: true
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
        }
        Accessible.role: Accessible.List
        Accessible.name: "Папки Dropbox"

        delegate: DelegateChooser {
            role: "kind"

            DelegateChoice {
                roleValue: "folder"

                FolderTreeRowView {
                    id: folderRow

                    width: ListView.view ? ListView.view.width - 12 : 0
                    compactLayout: card.compactLayout
                    onExpandToggled: card.presenter.toggleFolderExpanded(folderRow.folderID)
                    onCheckToggled: card.presenter.toggleFolderChecked(folderRow.folderID)
                }
            }

            DelegateChoice {
                roleValue: "error"

                Item {
                    id: errorLine

                    required property string folderID
                    required property int indent
                    required property string text

                    width: ListView.view ? ListView.view.width - 12 : 0
                    implicitHeight: folderError.implicitHeight + 4

                    RetryMessage {
                        id: folderError

                        objectName: "folderError"
                        x: errorLine.indent
                        y: 2
                        width: Math.max(0, errorLine.width - errorLine.indent)
                        message: errorLine.text
                        onRetry: card.presenter.retrySubfolders(errorLine.folderID)
                    }
                }
            }

            DelegateChoice {
                FolderTreeItem {
                    id: treeLine

                    width: ListView.view ? ListView.view.width - 12 : 0
                    onRetry: card.presenter.retrySubfolders(treeLine.folderID)
                    onMore: treeLine.kind === "rootMore" ? card.presenter.loadMoreRootFolders()
                                                         : card.presenter.loadMoreSubfolders(treeLine.folderID)
                }
            }
        }
    }

    VandrelEmptyState {
        objectName: "emptyTree"
        Layout.fillWidth: true
        Layout.minimumHeight: 160
        visible: card.presenter.treeArea === "empty"
        title: "Папок не найдено"
        systemImage: "folder.badge.questionmark"
        description: "Нажмите «Обновить». Если Dropbox вернул ошибку, здесь появится Retry."
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: VandrelTheme.border
    }

    // The summary: plain lines in a column (no layout to run), the paths' lines made again only
    // when the paths change; a path's tooltip is made only while the pointer is over it. It
    // keeps the height of its most lines (the count, four paths and the overflow), so the
    // button below stays where it is while folders are ticked.
    Column {
        id: summary

        objectName: "selectionSummary"
        Layout.fillWidth: true
        // As wide as the card lays it out; the paths are elided to that width.
        Layout.preferredWidth: selectionCount.implicitWidth
        Layout.minimumHeight: selectionCount.implicitHeight + 4 * Math.ceil(pathMetrics.lineSpacing)
                              + Math.ceil(captionMetrics.lineSpacing) + 5 * spacing
        spacing: 6

        FontMetrics {
            id: pathMetrics

            font.family: "monospace"
            font.pixelSize: VandrelTheme.caption.pixelSize
        }

        FontMetrics {
            id: captionMetrics

            font: VandrelTheme.caption
        }

        Text {
            id: selectionCount

            objectName: "selectionCount"
            text: card.presenter.selectionCountText
            textFormat: Text.PlainText
            font: VandrelTheme.bodyEmphasized
            color: VandrelTheme.textPrimary
        }

        Repeater {
            model: card.presenter.selectionPaths

            Text {
                id: selectedPath

                required property string modelData

                objectName: "selectedPath"
                width: summary.width
                text: modelData
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: VandrelTheme.caption.pixelSize
                color: VandrelTheme.textSecondary
                elide: Text.ElideMiddle
                maximumLineCount: 1

                HoverHandler {
                    id: pathHover
                }

                Loader {
                    active: pathHover.hovered

                    sourceComponent: VandrelToolTip {
                        objectName: "selectedPathToolTip"
                        parent: selectedPath
                        shown: true
                        text: selectedPath.modelData
                    }
                }
            }
        }

        Text {
            objectName: "selectionOverflow"
            visible: text !== ""
            text: card.presenter.selectionOverflowText
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
        }
    }

    VandrelPrimaryButton {
        objectName: "reservationButton"
        text: "Передано клиенту — не трогать"
        enabled: card.presenter.reservationEnabled
        onClicked: card.presenter.beginReservation()
    }
}
