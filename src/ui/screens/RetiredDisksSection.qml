// "Выбывшие диски · N": closed when shown; one row per retired disk (title, why it is out,
// and for a replaced disk of this computer's archive the button that asks the shell to mark
// it retired, with its counts), then the note.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

VandrelCollapsible {
    id: section

    required property DisksScreenPresenter presenter

    objectName: "retiredDisksSection"
    visible: presenter.retiredCount > 0
    title: "Выбывшие диски · " + presenter.retiredCount
    titleColor: VandrelTheme.textSecondary
    onToggleRequested: expanded = !expanded

    content: Component {
        // A column, not a layout: rows come and go while shown, and a positioner lets go of a
        // freed row at once where a layout would still list it.
        Column {
            Layout.topMargin: 8
            spacing: 8

            Repeater {
                // The content is made in this file's context, so `section` resolves; the
                // linter does not follow ids into a component assigned to a property.
                // qmllint disable unqualified
                model: section.presenter.retired
                // qmllint enable unqualified

                RowLayout {
                    id: row

                    required property string diskId
                    required property string title
                    required property string state
                    required property bool canRetire
                    required property string counts

                    objectName: "retiredRow_" + diskId
                    width: parent.width
                    spacing: 12

                    VandrelStatusDot {
                        color: VandrelTheme.textTertiary
                    }

                    Text {
                        objectName: "retiredTitle"
                        // At most half of what the button and the counts leave of the
                        // panel's width; the state text takes the rest and elides in turn.
                        // qmllint disable unqualified
                        Layout.preferredWidth: Math.max(40, Math.min(Math.ceil(implicitWidth), (section.availableWidth - 8 - 3 * 12
                                               - (row.canRetire ? retireButton.implicitWidth + countsText.implicitWidth + 24 : 0)) / 2))
                        // qmllint enable unqualified
                        text: row.title
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textSecondary
                        elide: Text.ElideRight
                    }

                    Text {
                        id: stateText

                        objectName: "retiredState"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 40
                        elide: Text.ElideRight
                        text: row.state
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textTertiary
                    }

                    VandrelSecondaryButton {
                        id: retireButton

                        objectName: "retireButton"
                        visible: row.canRetire
                        text: "Отметить диск как выбывший…"
                        Accessible.description: retireButtonTip.text
                        // qmllint disable unqualified
                        onClicked: section.presenter.retire(row.diskId)
                        // qmllint enable unqualified

                        VandrelToolTip {
                            id: retireButtonTip

                            text: "Останется в каталоге как история. Файлы не удаляются."
                            shown: retireButton.hovered || retireButton.visualFocus
                        }
                    }

                    Text {
                        id: countsText

                        objectName: "retiredCounts"
                        visible: row.canRetire
                        text: row.counts
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textTertiary
                    }
                }
            }

            Text {
                width: parent.width
                text: "Сломанные, стёртые и заменённые. Каталог их помнит, копировать на них нельзя."
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textTertiary
                wrapMode: Text.Wrap
            }
        }
    }
}
