// The screen of the destinations section: its screen bar over a scroll view whose width sets
// the compact layout (below 1050: 12 px between the pieces and 16 inside, else 16 and 20).
// Its one column, top to bottom: the track cards in a grid (as many columns of at least
// 360 px as fit, photo first), the year folders' box, the duplicate folders (only while there
// are any), the same-volume warning, the other-disk box (made while a retarget is pending),
// the archive disks' catalog card and the lock note.
//
// The column is a list whose rows are the duplicate groups, so only the groups in view are
// made (a few hundred would otherwise all be built at each publish and at each resize): its
// header holds the pieces above them and the duplicates' heading, its footer the box's bottom
// and the pieces below. Lays out and binds only: DestinationsViewPresenter decides what every
// piece shows and enables.
import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

// The header, footer and rows are made from components in this file's context, so the ids
// resolve; the linter does not follow ids into a component assigned to a property.
// qmllint disable unqualified

Item {
    id: root

    required property QtObject model
    required property ShellState shell
    readonly property DestinationsViewPresenter presenter: logic
    readonly property string title: "Назначения"
    // By the width offered to the scroll view.
    readonly property bool compactLayout: logic.compactFor(scroll.width)
    readonly property int spacing: logic.spacingFor(scroll.width)
    readonly property int padding: logic.paddingFor(scroll.width)

    Accessible.role: Accessible.Pane
    Accessible.name: title

    DestinationsViewPresenter {
        id: logic

        model: root.model
    }

    Rectangle {
        anchors.fill: parent
        color: VandrelTheme.canvas
    }

    VandrelLocalScreenBar {
        id: bar

        objectName: "screenBar"
        width: parent.width
        title: root.title
        subtitle: "Photo и Video используют независимые папки, UUID и checkpoints."
    }

    ScrollView {
        id: scroll

        objectName: "destinationsScroll"
        y: bar.height
        width: parent.width
        height: parent.height - bar.height
        clip: true
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ListView {
            id: column

            // The pieces' width: the list's less the inset on both sides.
            readonly property real pieceWidth: Math.max(0, width - 2 * root.padding)
            // Without duplicate groups the list lays itself out from its top again at each
            // change of its header's or footer's height (a check's progress appearing, a search
            // narrowing the catalog's folders), so where the user scrolled to is noted before
            // such a change (-1: nothing noted) and put back when the list jumps to its top.
            property real keptOffset: -1

            function keepOffset() {
                if (count === 0 && keptOffset < 0)
                    keptOffset = contentY - originY
            }

            function clampToEnd() {
                const end = originY + Math.max(0, contentHeight - height)
                if (contentY > end)
                    contentY = end
            }

            signal keepRequested(string name, string path)

            objectName: "destinationsColumn"
            contentWidth: width
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            currentIndex: -1
            reuseItems: false
            cacheBuffer: 0
            model: logic.duplicateGroups
            onContentYChanged: {
                if (keptOffset < 0)
                    return
                const kept = keptOffset
                keptOffset = -1
                if (contentY - originY < 1 && kept >= 1) {
                    contentY = originY + kept
                    Qt.callLater(clampToEnd)
                }
            }

            header: Column {
                width: column.width
                onHeightChanged: column.keepOffset()
                leftPadding: root.padding
                topPadding: root.padding
                spacing: root.spacing

                Grid {
                    id: grid

                    readonly property int columnCount: logic.columnsFor(column.pieceWidth, root.spacing)
                    readonly property real cellWidth: (column.pieceWidth - (columnCount - 1) * root.spacing) / columnCount

                    objectName: "trackGrid"
                    columns: columnCount
                    columnSpacing: root.spacing
                    rowSpacing: root.spacing

                    // The cards stay while their values change in place.
                    DestinationTrackCard {
                        width: grid.cellWidth
                        presenter: logic
                        card: logic.photoCard
                    }

                    DestinationTrackCard {
                        width: grid.cellWidth
                        presenter: logic
                        card: logic.videoCard
                    }
                }

                DestinationsGroupBox {
                    objectName: "yearBox"
                    width: column.pieceWidth

                    Item {
                        width: parent.width
                        implicitHeight: Math.max(yearTexts.height, yearSwitch.height)

                        Column {
                            id: yearTexts

                            width: parent.width - yearSwitch.width - 12
                            spacing: 4

                            Text {
                                width: parent.width
                                text: "Раскладывать проекты по папкам года"
                                textFormat: Text.PlainText
                                font: VandrelTheme.bodyEmphasized
                                color: VandrelTheme.textPrimary
                                wrapMode: Text.Wrap
                            }

                            Text {
                                objectName: "yearHelp"
                                width: parent.width
                                text: logic.yearHelpText
                                textFormat: Text.PlainText
                                font: VandrelTheme.caption
                                color: VandrelTheme.textSecondary
                                wrapMode: Text.Wrap
                            }
                        }

                        Switch {
                            id: yearSwitch

                            objectName: "yearSwitch"
                            x: parent.width - width
                            palette.window: VandrelTheme.textPrimary  // a light knob
                            checked: logic.yearGroupingEnabled
                            Accessible.name: "Раскладывать проекты по папкам года"
                            onToggled: {
                                logic.setYearGrouping(checked)
                                checked = Qt.binding(() => logic.yearGroupingEnabled)
                            }

                            VandrelFocusRing {
                                objectName: "yearSwitchFocusRing"
                                parent: yearSwitch.indicator
                                radius: height / 2
                                shown: yearSwitch.visualFocus
                            }
                        }
                    }
                }

                DuplicateFoldersSection {
                    id: duplicates

                    width: column.pieceWidth
                    visible: logic.duplicatesShown
                    presenter: logic

                    Connections {
                        target: column

                        function onKeepRequested(name: string, path: string) {
                            duplicates.requestKeep(name, path)
                        }
                    }
                }
            }

            delegate: DuplicateFolderGroupRow {
                x: root.padding
                width: column.pieceWidth
                presenter: logic
                onKeepRequested: (name, path) => column.keepRequested(name, path)
            }

            footer: Column {
                width: column.width
                onHeightChanged: column.keepOffset()
                leftPadding: root.padding
                topPadding: logic.duplicatesShown ? 0 : root.spacing
                bottomPadding: root.padding
                spacing: root.spacing

                // The duplicates' box bottom: square above, rounded corners below.
                Item {
                    width: column.pieceWidth
                    height: 12
                    visible: logic.duplicatesShown
                    clip: true

                    Rectangle {
                        y: -20
                        width: parent.width
                        height: parent.height + 20
                        radius: 10
                        color: VandrelTheme.panelBackground
                        border.width: 1
                        border.color: VandrelTheme.border
                    }
                }

                VandrelBanner {
                    objectName: "sameVolumeWarning"
                    width: column.pieceWidth
                    visible: logic.sameVolumeWarningShown
                    tone: VandrelTone.Warning
                    title: "Photo и Video выбраны на одном physical volume. Передачи будут выполняться последовательно."
                }

                Loader {
                    objectName: "otherDiskLoader"
                    width: column.pieceWidth
                    visible: active
                    active: logic.retargetShown
                    sourceComponent: OtherDiskBox {
                        presenter: logic
                    }
                }

                LocalArchiveCatalogCard {
                    width: column.pieceWidth
                    presenter: logic
                    viewport: column
                }

                NoticeLabel {
                    objectName: "lockNote"
                    width: column.pieceWidth
                    symbol: "lock.shield.fill"
                    text: "Проверяется UUID тома, доступность папки, свободное место и safety reserve. Существующие файлы не удаляются, не перемещаются и не перезаписываются."
                }
            }
        }
    }
}
