// The card "Источники" of the sources section: which cloud folders are sources. Its header
// ("Папки Dropbox", the exclusion count and "Обновить только список папок", disabled while
// the list loads or the cloud is not connected), the caption, then one of: a spinner while the
// top level is read, the tree, or the empty text; the error box while the list (or a refused
// choice) failed, with its retry; and the two notes. The tree is one ListView (320 px, never
// below 180 nor above 440) on a rounded background, one delegate per item, so only the rows
// in view are made. Lays out and binds: SourcesViewPresenter decides every value and runs
// every control.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Vandrel.Design
import Vandrel.Sections

// The delegates and the error box are made in this file's context, so the ids resolve; the
// linter does not follow ids into a component assigned to a property.
// qmllint disable unqualified

VandrelCardGroupBox {
    id: card

    required property SourcesViewPresenter presenter
    property bool compactLayout: false

    title: "Источники"

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        ColumnLayout {
            spacing: 2

            Text {
                text: "Папки Dropbox"
                textFormat: Text.PlainText
                font: VandrelTheme.bodyEmphasized
                color: VandrelTheme.textPrimary
            }

            Text {
                objectName: "excludedCount"
                text: card.presenter.excludedFoldersText
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
            }
        }

        Item {
            Layout.fillWidth: true
        }

        VandrelSecondaryButton {
            objectName: "refreshFolderListButton"
            text: "Обновить только список папок"
            enabled: card.presenter.folderListRefreshEnabled
            onClicked: card.presenter.refreshFolderList()
        }
    }

    Text {
        Layout.fillWidth: true
        text: "Обновляет дерево выбора папок. Файлы не сканируются, каталог и очередь не пересчитываются."
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    RowLayout {
        objectName: "folderListLoading"
        visible: card.presenter.folderListLoading
        spacing: 8

        BusyIndicator {
            padding: 0
            running: parent.visible
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }

        Text {
            text: "Читаем список папок Dropbox…"
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
        }
    }

    ListView {
        id: tree

        objectName: "folderTree"
        visible: card.presenter.folderTreeShown
        Layout.fillWidth: true
        Layout.preferredHeight: 320
        Layout.minimumHeight: 180
        Layout.maximumHeight: 440
        model: card.presenter.folderRows
        clip: true
        // Rows are made as they scroll into view: rows kept beyond the list's edges are
        // unseen (it clips), but every scrolled frame would move and re-clip them too.
        cacheBuffer: 0
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
        }
        Accessible.role: Accessible.List
        Accessible.name: "Папки Dropbox"

        Rectangle {
            parent: tree
            z: -1
            anchors.fill: parent
            radius: 8
            color: Qt.rgba(VandrelTheme.canvas.r, VandrelTheme.canvas.g, VandrelTheme.canvas.b, 0.3)
        }

        delegate: DelegateChooser {
            role: "kind"

            DelegateChoice {
                roleValue: "folder"

                SourceFolderTreeRowView {
                    id: folderRow

                    width: ListView.view ? ListView.view.width - 12 : 0
                    compactLayout: card.compactLayout
                    onExpandToggled: card.presenter.toggleFolderExpanded(folderRow.folderID)
                    onIncludeToggled: card.presenter.toggleFolderIncluded(folderRow.folderID)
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

    Text {
        objectName: "folderListEmpty"
        Layout.fillWidth: true
        visible: !card.presenter.folderListLoading && !card.presenter.folderTreeShown
        text: "Папки ещё не загружены. Нажмите «Обновить только список папок»."
        textFormat: Text.PlainText
        font: VandrelTheme.body
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    Loader {
        objectName: "folderListErrorLoader"
        Layout.fillWidth: true
        visible: active
        active: card.presenter.folderListError !== ""
        sourceComponent: ErrorCallout {
            objectName: "folderListError"
            message: card.presenter.folderListError
            retryTitle: "Повторить загрузку папок"
            onRetry: card.presenter.refreshFolderList()
        }
    }

    Text {
        Layout.fillWidth: true
        text: "Включённая корневая папка включает потомков. Можно вручную исключить вложенную папку. Для безопасности внутри исключённой ветки сначала нужно снова включить её родителя."
        textFormat: Text.PlainText
        font: VandrelTheme.body
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    Text {
        Layout.fillWidth: true
        text: "RAW Videos — обычный источник: по умолчанию не выбран, при необходимости включается галочкой в списке. Изменения не затрагивают уже подтверждённую или активную Queue: сначала нужен новый dry-run inventory и новый Queue preview."
        textFormat: Text.PlainText
        font: VandrelTheme.body
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }
}
