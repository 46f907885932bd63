// The company disk list: one flat ListView of the presenter's rows (the introduction, the
// warnings, the rename block, the duplicate shoots, the hidden-disk note, then each disk
// with its open tree), a delegate per row kind. A new reveal target, 0.15 s later, scrolls
// its row to the centre (animated, 0.25 s); the target present when the list is made does
// not scroll.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Vandrel.Design
import Vandrel.Screens

ListView {
    id: list

    required property CatalogScreenPresenter presenter
    property bool ready: false

    // Scrolls the row with that identity to the centre; nothing when no row has it.
    function centre(id) {
        const index = list.presenter.rowIndex(id);
        if (index < 0)
            return;
        const from = list.contentY;
        list.positionViewAtIndex(index, ListView.Center);
        const to = list.contentY;
        list.contentY = from;
        scroll.from = from;
        scroll.to = to;
        scroll.restart();
    }

    clip: true
    model: presenter.rows
    reuseItems: false
    bottomMargin: 20
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }
    Accessible.role: Accessible.List
    Accessible.name: "Диски компании"
    Component.onCompleted: ready = true

    NumberAnimation {
        id: scroll

        target: list
        property: "contentY"
        duration: 250
        easing.type: Easing.InOutQuad
    }

    Timer {
        id: revealDelay

        interval: 150
        onTriggered: list.centre(list.presenter.revealTarget)
    }

    Connections {
        function onRevealTargetChanged() {
            if (list.ready && list.presenter.revealTarget !== "")
                revealDelay.restart();
        }

        target: list.presenter
    }

    delegate: DelegateChooser {
        role: "kind"

        DelegateChoice {
            roleValue: "intro"

            Item {
                width: ListView.view.width
                implicitHeight: intro.implicitHeight + 12

                Text {
                    id: intro

                    x: 20
                    width: parent.width - 40
                    text: "Общий каталог компании: все наши диски и что на них записано, с какого бы компьютера их ни проверяли. Подключённые к этому компьютеру — первыми."
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textTertiary
                    wrapMode: Text.Wrap
                }
            }
        }

        DelegateChoice {
            roleValue: "banner"

            Item {
                id: bannerRow

                required property string rowId
                required property string tone
                required property string title
                required property string detail

                width: ListView.view.width
                implicitHeight: banner.implicitHeight + (rowId === "renames" ? 8 : 12)

                VandrelBanner {
                    id: banner

                    objectName: bannerRow.rowId + "Banner"
                    x: 20
                    width: parent.width - 40
                    tone: bannerRow.tone === "warning" ? VandrelTone.Warning : VandrelTone.Info
                    title: bannerRow.title
                    detail: bannerRow.detail
                }
            }
        }

        DelegateChoice {
            roleValue: "renamePlan"

            CatalogRenamePlan {}
        }

        DelegateChoice {
            roleValue: "caption"

            Item {
                id: captionRow

                required property string rowId
                required property string title
                required property string titleColor

                width: ListView.view.width
                implicitHeight: caption.implicitHeight + 12

                Text {
                    id: caption

                    objectName: captionRow.rowId
                    x: 20
                    width: parent.width - 40
                    text: captionRow.title
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.color(captionRow.titleColor)
                    wrapMode: Text.Wrap
                    Accessible.name: text
                }
            }
        }

        DelegateChoice {
            roleValue: "duplicatesHeader"

            Item {
                width: ListView.view.width
                implicitHeight: header.implicitHeight + 24

                Flow {
                    id: header

                    x: 20
                    y: 12
                    width: parent.width - 40
                    spacing: 10

                    Text {
                        text: "ОДНА СЪЁМКА ДВАЖДЫ НА ДИСКАХ ЭТОГО КОМПЬЮТЕРА"
                        textFormat: Text.PlainText
                        font.family: VandrelTheme.captionEmphasized.family
                        font.pixelSize: VandrelTheme.captionEmphasized.pixelSize
                        font.weight: VandrelTheme.captionEmphasized.weight
                        font.letterSpacing: 0.7
                        color: VandrelTheme.warning
                    }

                    Text {
                        text: "по содержимому файлов · лишняя копия уходит в Корзину, не насовсем"
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textTertiary
                    }
                }
            }
        }

        DelegateChoice {
            roleValue: "duplicateGroup"

            CatalogDuplicateGroup {}
        }

        DelegateChoice {
            roleValue: "sharedCard"

            CatalogDiskHeader {}
        }

        DelegateChoice {
            roleValue: "volume"

            CatalogDiskHeader {}
        }

        DelegateChoice {
            roleValue: "cardText"

            Item {
                id: cardText

                required property string title
                required property string titleColor
                required property int depth
                required property bool inCard
                required property bool cardBottom

                width: ListView.view.width
                implicitHeight: cardCaption.implicitHeight + 8 + (cardBottom ? 16 : 0)

                PanelSlice {
                    bordered: false
                    visible: cardText.inCard
                    x: 20
                    width: parent.width - 40
                    height: parent.height
                    roundBottom: cardText.cardBottom
                }

                Text {
                    id: cardCaption

                    x: cardText.inCard ? 36 : 50
                    y: 4
                    width: parent.width - x - (cardText.inCard ? 36 : 20)
                    text: cardText.title
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.color(cardText.titleColor)
                    wrapMode: Text.Wrap
                    Accessible.name: text
                }
            }
        }

        DelegateChoice {
            roleValue: "sharedShoot"

            Item {
                id: shoot

                required property string title
                required property string trailing
                required property bool cardBottom

                width: ListView.view.width
                implicitHeight: 24 + (cardBottom ? 16 : 0)

                PanelSlice {
                    bordered: false
                    x: 20
                    width: parent.width - 40
                    height: parent.height
                    roundBottom: shoot.cardBottom
                }

                RowLayout {
                    x: 52
                    width: parent.width - 88
                    height: 24
                    spacing: 10

                    Text {
                        Layout.fillWidth: true
                        text: shoot.title
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }

                    Text {
                        text: shoot.trailing
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textTertiary
                    }
                }
            }
        }

        DelegateChoice {
            roleValue: "loading"

            CatalogLevelRow {}
        }

        DelegateChoice {
            roleValue: "levelError"

            CatalogLevelRow {}
        }

        DelegateChoice {
            roleValue: "remoteFolder"

            CatalogFolderRow {}
        }

        DelegateChoice {
            roleValue: "localFolder"

            CatalogFolderRow {}
        }

        DelegateChoice {
            roleValue: "remoteFile"

            CatalogFileRow {}
        }

        DelegateChoice {
            roleValue: "localFile"

            CatalogFileRow {}
        }

        DelegateChoice {
            roleValue: "rule"

            Item {
                width: ListView.view.width
                implicitHeight: 25

                VandrelDashedRule {
                    x: 20
                    y: 12
                    width: parent.width - 40
                }
            }
        }
    }
}
