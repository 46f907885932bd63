// The queue screen: the selected track's projects in queue order, narrowed by the filter
// ("Осталось" at creation) and a search by name, with the remaining work of the whole queue,
// the banner while the queue monitor fails, the manual-order notice with its undo, and one
// flat list of the projects' items (QueueProjectRow), built only as they scroll into view. A
// project dropped onto another is placed right before it. Lays out and binds;
// QueueScreenPresenter decides.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQml.Models
import Vandrel.Design
import Vandrel.Screens

Item {
    id: screen

    required property var model
    required property var shell
    property string filter: "Осталось"
    property string query: ""

    Accessible.role: Accessible.Pane
    Accessible.name: "Очередь"
    Component.onCompleted: logic.appear()

    QueueScreenPresenter {
        id: logic

        objectName: "queuePresenter"
        model: screen.model
        filter: screen.filter
        query: screen.query
    }

    // One segment of the filter picker.
    component FilterSegment: Button {
        id: segment

        property bool chosen: false

        Layout.fillWidth: true
        Layout.fillHeight: true
        padding: 0
        Accessible.role: Accessible.PageTab
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: chosen

        contentItem: Text {
            text: segment.text
            textFormat: Text.PlainText
            font: segment.chosen ? VandrelTheme.buttonLabel : VandrelTheme.callout
            color: segment.chosen ? VandrelTheme.textPrimary : VandrelTheme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        background: Rectangle {
            radius: 4
            color: segment.chosen ? VandrelTheme.controlPressed : "transparent"
            border.width: segment.visualFocus ? 2 : 0
            border.color: VandrelTheme.accent
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 20
        spacing: 16

        VandrelTitle {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            title: "Очередь"
            subtitle: "Сначала недокачанные съёмки, затем самые старые. Порядок можно менять перетаскиванием."

            VandrelTrackPicker {
                objectName: "trackPicker"
                track: logic.track
                onTrackChosen: raw => logic.chooseTrack(raw)
            }
        }

        RowLayout {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 12

            // The segmented filter "Показывать" (its label hidden), one segment per filter.
            Rectangle {
                objectName: "filterPicker"
                Layout.preferredWidth: 260
                implicitHeight: 24
                radius: 6
                color: VandrelTheme.controlDisabled
                border.width: 1
                border.color: VandrelTheme.border
                Accessible.role: Accessible.PageTabList
                Accessible.name: "Показывать"

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 2
                    spacing: 2

                    FilterSegment {
                        objectName: "filter-" + text
                        text: logic.filters[0]
                        chosen: logic.filter === text
                        onClicked: screen.filter = text
                    }

                    FilterSegment {
                        objectName: "filter-" + text
                        text: logic.filters[1]
                        chosen: logic.filter === text
                        onClicked: screen.filter = text
                    }

                    FilterSegment {
                        objectName: "filter-" + text
                        text: logic.filters[2]
                        chosen: logic.filter === text
                        onClicked: screen.filter = text
                    }
                }
            }

            TextField {
                id: search

                objectName: "queueSearch"
                Layout.fillWidth: true
                Layout.maximumWidth: 320
                text: screen.query
                placeholderText: "Найти проект"
                placeholderTextColor: VandrelTheme.textTertiary
                color: VandrelTheme.textPrimary
                font: VandrelTheme.body
                Accessible.name: "Найти проект"
                onTextEdited: screen.query = text

                background: Rectangle {
                    radius: 6
                    color: VandrelTheme.panelBackground
                    border.width: search.activeFocus ? 2 : 1
                    border.color: search.activeFocus ? VandrelTheme.accent : VandrelTheme.border
                }
            }

            Item {
                Layout.fillWidth: true
            }

            Text {
                objectName: "remainingText"
                visible: logic.remainingText !== ""
                text: logic.remainingText
                textFormat: Text.PlainText
                font: VandrelTheme.callout
                color: VandrelTheme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        VandrelBanner {
            objectName: "monitorBanner"
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            visible: logic.monitorBannerVisible
            tone: VandrelTone.Warning
            title: "Обновление очереди"
            detail: logic.monitorError
        }

        VandrelEmptyState {
            objectName: "emptyState"
            visible: logic.visibleCount === 0
            Layout.fillHeight: true
            title: logic.emptyTitle
            systemImage: logic.emptySymbol
            description: logic.emptyDescription
        }

        RowLayout {
            objectName: "manualOrderNotice"
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 8
            visible: logic.manualOrderNotice
            spacing: 10

            Text {
                text: "Порядок задан вручную"
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
            }

            VandrelSecondaryButton {
                objectName: "restoreAutomaticOrder"
                text: "Вернуть автоматический"
                onClicked: logic.restoreAutomaticOrder()
            }

            Item {
                Layout.fillWidth: true
            }
        }

        ListView {
            id: list

            objectName: "queueList"
            visible: logic.visibleCount > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            bottomMargin: 20
            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            model: logic.items
            Accessible.role: Accessible.List
            Accessible.name: "Проекты очереди"
            ScrollBar.vertical: ScrollBar {
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            delegate: QueueProjectRow {
                width: ListView.view.width - 12
                onToggleRequested: jobID => logic.toggle(jobID)
                onLoadMoreRequested: jobID => logic.loadMore(jobID)
                onJobDropped: (text, jobID) => logic.dropJob(text, jobID)
                onMenuRequested: (anchor, jobID, items) => rowMenu.openFor(anchor, jobID, items)
                onFileMenuRequested: (anchor, x, y, jobID, fileID, revealable) => fileMenu.openFor(anchor, x, y, jobID,
                                                                                                 fileID, revealable)
            }
        }
    }

    // The actions of one project, opened under its button.
    Menu {
        id: rowMenu

        property string jobID
        property var entries: []

        function openFor(anchor, jobID, items) {
            rowMenu.jobID = jobID
            rowMenu.entries = items
            rowMenu.parent = anchor
            rowMenu.x = anchor.width - rowMenu.width
            rowMenu.y = anchor.height
            rowMenu.open()
        }

        objectName: "rowMenu"

        // The delegates cannot reach the presenter by id (a separate component): each item is
        // named by its command and connected here.
        Instantiator {
            model: rowMenu.entries
            onObjectAdded: (index, object) => {
                const item = object as MenuItem
                item.triggered.connect(() => logic.perform(rowMenu.jobID, item.objectName))
                rowMenu.insertItem(index, item)
            }
            onObjectRemoved: (index, object) => rowMenu.removeItem(object as MenuItem)

            MenuItem {
                required property var modelData

                objectName: modelData.command
                text: modelData.title
            }
        }
    }

    // A file's context menu: its one item only for a revealable file, else nothing opens.
    Menu {
        id: fileMenu

        property string jobID
        property string fileID

        function openFor(anchor, x, y, jobID, fileID, revealable) {
            if (!revealable)
                return
            fileMenu.jobID = jobID
            fileMenu.fileID = fileID
            fileMenu.parent = anchor
            fileMenu.x = x
            fileMenu.y = y
            fileMenu.open()
        }

        objectName: "fileMenu"

        MenuItem {
            objectName: "revealFile"
            text: "Показать в файловом менеджере"
            onTriggered: logic.revealFile(fileMenu.jobID, fileMenu.fileID)
        }
    }
}
