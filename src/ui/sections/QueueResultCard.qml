// One project of the queue results: a header line (chevron, name and verified count, the
// byte progress with its percentage while the project has bytes, the status word, and the
// actions menu or, while a project command runs, a spinner) and, while expanded, its file
// section: the reading line, the read error with "Повторить", or the count line with
// "Свернуть список", the search field and the files in a bounded inner list (150 to 440 px,
// 360 as a rule) with "Показать ещё" below them. Narrower below 1050 px (`compactLayout`).
// The actions menu (QueueProjectMenu) exists from its first opening on (projectMenu()).
// Lays out and binds: the presenter decided every value (QueueResultItems.h) and takes every
// command by id.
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
                    shown: titleHover.hovered
                }
            }

            ColumnLayout {
                objectName: "progressColumn"
                visible: card.hasProgress
                spacing: 3

                // The control's own track and bar, drawn as list fills (VandrelTheme.listFill).
                ProgressBar {
                    id: projectProgress

                    objectName: "projectProgress"
                    Layout.preferredWidth: card.compactLayout ? 92 : 140
                    from: 0
                    to: 1
                    value: card.progress
                    Accessible.name: "Прогресс " + card.projectName
                    Accessible.description: card.percentText

                    background: Rectangle {
                        implicitWidth: 200
                        implicitHeight: 6
                        y: (projectProgress.height - height) / 2
                        height: 6
                        color: VandrelTheme.listFill(projectProgress.palette.midlight)
                    }

                    contentItem: Item {
                        implicitWidth: 116
                        implicitHeight: 6

                        Rectangle {
                            width: projectProgress.visualPosition * parent.width
                            height: parent.height
                            color: VandrelTheme.listFill(projectProgress.palette.dark)
                        }
                    }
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
                // A status longer than its column ("Загружено и проверено" in the narrow
                // layout) takes a second line beside the two of the title rather than a cut.
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }

            // A small spinner in the menu's 28 × 28 place (QueueProjectSpinner), made only while
            // the card is pending: a scroll makes cards by the dozen, nearly all without it.
            Loader {
                active: card.pending
                visible: active
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                source: "QueueProjectSpinner.qml"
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
                onClicked: card.projectMenu().open()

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
            }
        }

        // The file section exists only while the card is expanded.
        Loader {
            id: sectionLoader

            objectName: "fileSectionLoader"
            Layout.fillWidth: true
            visible: status === Loader.Ready

            function follow() {
                if (card.expanded && !sectionLoader.item)
                    sectionLoader.setSource("QueueFileSection.qml", { card: card })
                else if (!card.expanded)
                    sectionLoader.source = ""
            }

            Component.onCompleted: sectionLoader.follow()
        }
    }

    onExpandedChanged: sectionLoader.follow()

    // The card's actions menu (QueueProjectMenu), made at the first call and kept for the
    // card's life (a list of many cards builds none up front); the menu button opens it
    // through here.
    function projectMenu() {
        if (!menuLoader.item)
            menuLoader.setSource("QueueProjectMenu.qml", { card: card, button: menuButton })
        return menuLoader.item as QueueProjectMenu
    }

    Loader {
        id: menuLoader

        objectName: "projectMenuLoader"
    }
}
