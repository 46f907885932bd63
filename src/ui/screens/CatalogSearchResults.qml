// The search results: one flat ListView of the presenter's result rows (the no-results text
// once no search runs, the local hits, then the shared catalog's matches under their
// heading), a delegate per row kind.
import QtQuick
import QtQuick.Controls.Basic
import Qt.labs.qmlmodels
import Vandrel.Design
import Vandrel.Screens

ListView {
    id: list

    required property CatalogScreenPresenter presenter

    clip: true
    model: presenter.results
    spacing: 2
    bottomMargin: 20
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }
    Accessible.role: Accessible.List
    Accessible.name: "Результаты поиска"

    delegate: DelegateChooser {
        role: "kind"

        DelegateChoice {
            roleValue: "noResults"

            Item {
                id: none

                required property string title

                width: ListView.view.width
                implicitHeight: noResultsText.implicitHeight + 24

                Text {
                    id: noResultsText

                    objectName: "noResults"
                    x: 32
                    y: 12
                    width: parent.width - 64
                    text: none.title
                    textFormat: Text.PlainText
                    font: VandrelTheme.callout
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                    Accessible.name: text
                }
            }
        }

        DelegateChoice {
            roleValue: "hit"

            CatalogHitRow {}
        }

        DelegateChoice {
            roleValue: "sharedHeading"

            Item {
                width: ListView.view.width
                implicitHeight: heading.implicitHeight + 16

                Text {
                    id: heading

                    objectName: "sharedHeading"
                    x: 32
                    y: 12
                    width: parent.width - 64
                    text: "ПО ОБЩЕМУ КАТАЛОГУ · ЭТОТ КОМПЬЮТЕР ДИСК ЕЩЁ НЕ СВЕРЯЛ"
                    textFormat: Text.PlainText
                    font.family: VandrelTheme.captionEmphasized.family
                    font.pixelSize: VandrelTheme.captionEmphasized.pixelSize
                    font.weight: VandrelTheme.captionEmphasized.weight
                    font.letterSpacing: 0.7
                    color: VandrelTheme.textTertiary
                    elide: Text.ElideRight
                }
            }
        }

        DelegateChoice {
            roleValue: "sharedMatch"

            CatalogHitRow {
                shared: true
            }
        }
    }
}
