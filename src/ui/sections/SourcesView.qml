// The screen of the sources section: its screen bar over a scroll view of the cards, 16 px
// apart and 20 px inside: the stopped-transfer notice and the format-change card (each only
// under its condition), the cloud account's cards, the source folders' card,
// the media profile's four cards, the catalog card and the read-only notice. A card under a
// condition is made only while it holds. Lays out and binds only: SourcesViewPresenter
// decides what every card shows and enables.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

// Cards under a condition are made by loaders (and rows by repeaters) in this file's context,
// so the ids resolve; the linter does not follow ids into a component assigned to a property.
// qmllint disable unqualified

Item {
    id: root

    required property QtObject model
    required property ShellState shell
    readonly property SourcesViewPresenter presenter: logic
    readonly property string title: "Источники"

    Accessible.role: Accessible.Pane
    Accessible.name: title

    SourcesViewPresenter {
        id: logic

        model: root.model
    }

    Rectangle {
        anchors.fill: parent
        color: VandrelTheme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VandrelLocalScreenBar {
            objectName: "screenBar"
            title: root.title
            subtitle: "Выбор папок Dropbox, профиля медиа и сверка с локальным архивом."
        }

        ScrollView {
            id: scroll

            objectName: "sourcesScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            contentHeight: content.implicitHeight + 40
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                id: content

                objectName: "sourcesContent"
                x: 20
                y: 20
                width: scroll.availableWidth - 40
                spacing: 16

                Loader {
                    objectName: "stoppedTransferLoader"
                    Layout.fillWidth: true
                    visible: active
                    active: logic.stoppedTransferShown
                    sourceComponent: StoppedTransferCard {
                        presenter: logic
                    }
                }

                Loader {
                    objectName: "formatChangeLoader"
                    Layout.fillWidth: true
                    visible: active
                    active: logic.formatChangeShown
                    sourceComponent: FormatChangeCard {
                        presenter: logic
                    }
                }

                CloudAccountCards {
                    objectName: "cloudAccountCards"
                    Layout.fillWidth: true
                    model: root.model
                    presenter: logic
                }

                SourceFolderTreeCard {
                    objectName: "sourceFolderTreeCard"
                    Layout.fillWidth: true
                    presenter: logic
                }

                MediaProfileCards {
                    objectName: "mediaProfileCards"
                    Layout.fillWidth: true
                    presenter: logic
                }

                CatalogRefreshCard {
                    objectName: "catalogCard"
                    Layout.fillWidth: true
                    presenter: logic
                }

                VandrelCardGroupBox {
                    objectName: "readOnlyNotice"
                    titleShown: false

                    SymbolLabel {
                        symbol: "lock.shield.fill"
                        text: "Dropbox используется только для чтения. Быстрая сверка HDD тоже ничего не изменяет. Inventory не запускает загрузку; Queue меняется лишь после отдельного preview и подтверждения."
                    }
                }
            }
        }
    }
}
