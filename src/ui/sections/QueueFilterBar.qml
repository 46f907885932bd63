// The queue screen's filter bar, 44 px high on the panel colour (corner 10, 1 px outline): the
// segmented filter (Обзор, Фото (N), Видео (N)) 420 px wide in equal segments unless the bar
// is narrower, and at the right "Фильтры и пояснения", which opens and closes the tools panel
// (QueueToolsPanel) in a popover under it. The picker writes the model's filter through the
// presenter; the popover's flag is the presenter's.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

Rectangle {
    id: bar

    property QueueViewPresenter presenter: null

    component Segment: Button {
        id: segment

        // {filter, text}
        property var item: ({})
        property bool chosen: false

        Layout.fillHeight: true
        padding: 0
        text: item.text ?? ""
        Accessible.role: Accessible.PageTab
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: chosen

        contentItem: Text {
            objectName: "segmentText"
            text: segment.text
            textFormat: Text.PlainText
            font: segment.chosen ? VandrelTheme.buttonLabel : VandrelTheme.callout
            color: segment.chosen ? VandrelTheme.textPrimary : VandrelTheme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        background: Rectangle {
            radius: 4
            color: segment.chosen ? VandrelTheme.controlPressed : "transparent"
            border.width: segment.visualFocus ? 2 : 0
            border.color: VandrelTheme.accent
        }
    }

    Layout.fillWidth: true
    implicitHeight: 44
    Layout.preferredHeight: 44
    radius: 10
    color: VandrelTheme.panelBackground
    border.width: 1
    border.color: VandrelTheme.border

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12

        Rectangle {
            id: picker

            objectName: "queueFilterPicker"
            Layout.preferredWidth: 420
            Layout.maximumWidth: 420
            Layout.fillWidth: true
            Layout.preferredHeight: 26
            radius: 6
            color: VandrelTheme.controlDisabled
            border.width: 1
            border.color: VandrelTheme.border
            Accessible.role: Accessible.PageTabList
            Accessible.name: "Фильтр очереди: Обзор, Фото или Видео"

            RowLayout {
                anchors.fill: parent
                anchors.margins: 2
                spacing: 2

                // By the segments' fixed count: a new count in a segment's title changes the
                // segment in place, so the row never lists a segment a new list freed (and a
                // focused segment keeps the focus).
                Repeater {
                    model: bar.presenter ? bar.presenter.filterItems.length : 0

                    // The delegate and the popover's content are made in this file's context (`bar`
                    // resolves); the linter does not follow ids into a component assigned to a property.
                    // qmllint disable unqualified
                    delegate: Segment {
                        required property int index

                        item: bar.presenter.filterItems[index] ?? {}
                        objectName: "filter_" + item.filter
                        // Equal thirds of the picker.
                        Layout.preferredWidth: (picker.width - 8) / 3
                        chosen: bar.presenter !== null && bar.presenter.selectedFilter === item.filter
                        onClicked: bar.presenter.setFilter(item.filter)
                    }
                    // qmllint enable unqualified
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 12
        }

        AbstractButton {
            id: toolsButton

            objectName: "queueToolsButton"
            padding: 4
            hoverEnabled: true
            text: "Фильтры и пояснения"
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.description: "Открывает отдельную ограниченную панель; Queue не прокручивается"
            onClicked: if (bar.presenter) bar.presenter.toolsExpanded = !bar.presenter.toolsExpanded

            contentItem: RowLayout {
                spacing: 6

                VandrelSymbol {
                    name: "slider.horizontal.3"
                    size: 14
                    color: VandrelTheme.textSecondary
                }

                Text {
                    text: toolsButton.text
                    textFormat: Text.PlainText
                    font: VandrelTheme.body
                    color: VandrelTheme.textSecondary
                }
            }

            background: Rectangle {
                radius: 4
                color: toolsButton.down ? VandrelTheme.controlPressed : "transparent"
                border.width: toolsButton.visualFocus ? 2 : 0
                border.color: VandrelTheme.accent
            }

            VandrelPopover {
                objectName: "queueToolsPopover"
                anchorItem: toolsButton
                // Its fixed size, right edge on the button's: it opens inside the window.
                width: 560
                height: 440
                x: toolsButton.width - 560
                padding: 0
                shown: bar.presenter !== null && bar.presenter.toolsExpanded
                onDismissed: bar.presenter.toolsExpanded = false
                // As the segments: `bar` resolves in the content's context.
                // qmllint disable unqualified
                content: QueueToolsPanel {
                    presenter: bar.presenter
                }
                // qmllint enable unqualified
            }
        }
    }
}
