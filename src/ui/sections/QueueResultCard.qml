// One project of the queue results: a header line (chevron, name and verified count, the
// byte progress with its percentage while the project has bytes, the status word, and the
// actions menu or, while a project command runs, a spinner) and, while expanded, its file
// section: the reading line, the read error with "Повторить", or the count line with
// "Свернуть список", the search field and the files in a bounded inner list (360 px) with
// "Показать ещё" below them. Narrower below 1050 px (`compactLayout`). Lays out and binds:
// the presenter decided every value (QueueResultItems.h) and takes every command by id.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

Rectangle {
    id: card

    required property string jobID
    required property string projectName
    required property string countText
    required property bool hasProgress
    required property double progress
    required property string percentText
    required property string status
    required property string statusTone
    required property bool expanded
    required property bool pending
    required property string command
    required property string commandTitle
    required property string commandSymbol
    required property string section
    required property string error
    required property string countLine
    required property bool loading
    required property bool moreOffered
    required property QtObject files
    property QueueViewPresenter presenter: null
    property bool compactLayout: false
    // A menu of the card or of one of its file rows opened or closed.
    signal menuOpened()
    signal menuClosed()

    objectName: "queueResultCard"
    implicitHeight: column.implicitHeight
    color: VandrelTheme.panelBackground
    border.width: 1
    border.color: VandrelTheme.border
    radius: 10
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: projectName

    function setExpanded(value) {
        if (card.presenter)
            card.presenter.showFiles(card.jobID, value)
    }

    ColumnLayout {
        id: column

        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        RowLayout {
            objectName: "cardHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: card.compactLayout ? 40 : 44
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 8

            Button {
                id: chevron

                objectName: "chevronButton"
                Layout.preferredWidth: 16
                Layout.preferredHeight: 24
                padding: 0
                flat: true
                Accessible.name: (card.expanded ? "Свернуть " : "Показать файлы ") + card.projectName
                Keys.onReturnPressed: chevron.clicked()
                Keys.onEnterPressed: chevron.clicked()
                onClicked: card.setExpanded(!card.expanded)
                background: Rectangle {
                    color: "transparent"
                    radius: 4
                    border.width: chevron.visualFocus ? 1 : 0
                    border.color: VandrelTheme.accent
                }
                contentItem: Item {
                    VandrelSymbol {
                        anchors.centerIn: parent
                        name: card.expanded ? "chevron.down" : "chevron.right"
                        size: 10
                        color: VandrelTheme.textSecondary
                    }
                }
            }

            Item {
                id: titleButton

                objectName: "titleButton"
                Layout.fillWidth: true
                Layout.fillHeight: true
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: card.projectName
                Accessible.onPressAction: card.setExpanded(!card.expanded)
                Keys.onReturnPressed: card.setExpanded(!card.expanded)
                Keys.onEnterPressed: card.setExpanded(!card.expanded)

                TapHandler {
                    onTapped: card.setExpanded(!card.expanded)
                }

                HoverHandler {
                    id: titleHover
                }

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2

                    Text {
                        objectName: "projectName"
                        Layout.fillWidth: true
                        text: card.projectName
                        textFormat: Text.PlainText
                        font: VandrelTheme.bodyEmphasized
                        color: VandrelTheme.textPrimary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }

                    Text {
                        objectName: "countText"
                        Layout.fillWidth: true
                        text: card.countText
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textSecondary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }

                Rectangle {
                    anchors.fill: parent
                    color: "transparent"
                    radius: 4
                    border.width: titleButton.activeFocus ? 1 : 0
                    border.color: VandrelTheme.accent
                }

                VandrelToolTip {
                    text: card.projectName
                    visible: titleHover.hovered
                }
            }

            ColumnLayout {
                objectName: "progressColumn"
                visible: card.hasProgress
                spacing: 3

                ProgressBar {
                    objectName: "projectProgress"
                    Layout.preferredWidth: card.compactLayout ? 92 : 140
                    from: 0
                    to: 1
                    value: card.progress
                    Accessible.name: "Прогресс " + card.projectName
                    Accessible.description: card.percentText
                }

                Text {
                    objectName: "percentText"
                    Layout.alignment: Qt.AlignRight
                    text: card.percentText
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                }
            }

            Text {
                objectName: "statusText"
                Layout.preferredWidth: card.compactLayout ? 116 : 160
                horizontalAlignment: Text.AlignRight
                text: card.status
                textFormat: Text.PlainText
                font: VandrelTheme.buttonLabel
                color: VandrelTheme.color(card.statusTone)
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            BusyIndicator {
                objectName: "projectSpinner"
                visible: card.pending
                running: card.pending
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
            }

            Button {
                id: menuButton

                objectName: "projectMenuButton"
                visible: !card.pending
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                padding: 0
                Accessible.name: "Действия для " + card.projectName
                Keys.onReturnPressed: menuButton.clicked()
                Keys.onEnterPressed: menuButton.clicked()
                onClicked: projectMenu.open()

                background: Rectangle {
                    radius: 6
                    color: menuButton.down ? VandrelTheme.controlPressed : "transparent"
                    border.width: menuButton.visualFocus ? 1 : 0
                    border.color: VandrelTheme.accent
                }

                contentItem: Item {
                    VandrelSymbol {
                        anchors.centerIn: parent
                        name: "ellipsis"
                        size: 11
                        color: VandrelTheme.textSecondary
                    }
                }

                Menu {
                    id: projectMenu

                    objectName: "projectMenu"
                    y: menuButton.height + 4
                    x: menuButton.width - width

                    QueueResultMenuItem {
                        objectName: "toggleFilesItem"
                        text: card.expanded ? "Свернуть файлы" : "Показать файлы"
                        symbol: card.expanded ? "chevron.up" : "list.bullet"
                        onTriggered: card.setExpanded(!card.expanded)
                    }

                    MenuSeparator {}

                    QueueResultMenuItem {
                        objectName: "projectCommandItem"
                        text: card.commandTitle
                        symbol: card.commandSymbol
                        visible: card.command !== ""
                        height: visible ? implicitHeight : 0
                        onTriggered: if (card.presenter) card.presenter.performProjectCommand(card.jobID)
                    }

                    QueueResultMenuItem {
                        objectName: "openFolderItem"
                        text: "Открыть папку архива"
                        symbol: "folder"
                        onTriggered: if (card.presenter) card.presenter.openProjectFolder(card.jobID)
                    }
                }
            }
        }

        Loader {
            objectName: "fileSectionLoader"
            Layout.fillWidth: true
            active: card.expanded
            visible: active
            sourceComponent: fileSection
        }
    }

    Component {
        id: fileSection

        ColumnLayout {
            objectName: "fileSection"
            spacing: 8

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: VandrelTheme.divider
            }

            RowLayout {
                objectName: "readingLine"
                visible: card.section === "reading"
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                spacing: 8

                BusyIndicator {
                    running: parent.visible
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }

                Text {
                    text: "Читаем список файлов…"
                    textFormat: Text.PlainText
                    font: VandrelTheme.body
                    color: VandrelTheme.textSecondary
                }
            }

            ErrorCallout {
                objectName: "filesError"
                visible: card.section === "error"
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                message: card.error
                retryTitle: "Повторить"
                onRetry: if (card.presenter) card.presenter.reloadFiles(card.jobID)
            }

            ColumnLayout {
                objectName: "fileList"
                visible: card.section === "list"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.bottomMargin: 12
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true

                    Text {
                        objectName: "countLine"
                        Layout.fillWidth: true
                        text: card.countLine
                        textFormat: Text.PlainText
                        font: VandrelTheme.bodyEmphasized
                        color: VandrelTheme.textPrimary
                        elide: Text.ElideRight
                    }

                    VandrelSecondaryButton {
                        objectName: "collapseListButton"
                        text: "Свернуть список"
                        onClicked: card.setExpanded(false)
                    }
                }

                TextField {
                    id: search

                    objectName: "fileSearch"
                    Layout.fillWidth: true
                    placeholderText: "Найти файл в проекте"
                    placeholderTextColor: VandrelTheme.textTertiary
                    color: VandrelTheme.textPrimary
                    font: VandrelTheme.body
                    Accessible.name: "Найти файл в проекте"
                    Component.onCompleted: search.text = card.presenter ? card.presenter.fileSearch(card.jobID) : ""
                    onTextEdited: if (card.presenter) card.presenter.setFileSearch(card.jobID, text)

                    // A reused card shows another job's search.
                    Connections {
                        target: card

                        function onJobIDChanged() {
                            search.text = card.presenter ? card.presenter.fileSearch(card.jobID) : ""
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 360
                    radius: 8
                    color: VandrelTheme.canvas
                    clip: true

                    ListView {
                        id: fileList

                        objectName: "fileListView"
                        anchors.fill: parent
                        model: card.files
                        currentIndex: -1
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {
                            policy: ScrollBar.AlwaysOn
                        }

                        delegate: QueueFileRow {
                            width: ListView.view.width - 10
                            onIncludeChanged: wanted => {
                                if (card.presenter)
                                    card.presenter.setFileIncluded(card.jobID, fileID, wanted)
                            }
                            onReveal: if (card.presenter) card.presenter.revealFile(card.jobID, fileID)
                            onOpen: if (card.presenter) card.presenter.openFile(card.jobID, fileID)
                            onRevealPartial: if (card.presenter) card.presenter.revealPartial(card.jobID, fileID)
                            onMenuOpenChanged: menuOpen ? card.menuOpened() : card.menuClosed()
                        }

                        footer: Item {
                            width: ListView.view ? ListView.view.width - 10 : 0
                            height: card.moreOffered ? moreButton.implicitHeight + 20 : 0
                            visible: card.moreOffered

                            VandrelSecondaryButton {
                                id: moreButton

                                objectName: "loadMoreButton"
                                anchors.fill: parent
                                anchors.margins: 10
                                text: card.loading ? "Загружаем…" : "Показать ещё"
                                enabled: !card.loading
                                onClicked: if (card.presenter) card.presenter.loadMoreFiles(card.jobID)
                            }
                        }
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: "Кнопка «Свернуть список» остаётся над внутренней прокруткой даже у проекта с тысячами файлов."
                    textFormat: Text.PlainText
                    font: VandrelTheme.micro
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    Connections {
        target: projectMenu

        function onOpenedChanged() {
            projectMenu.opened ? card.menuOpened() : card.menuClosed()
        }
    }
}
