// The sidebar of the layout by sections: the groups "РАБОТА" and "КОНТРОЛЬ" with a row per
// section (symbol, title, counter; Ctrl+1…7), the selected row on the accent, and the footer
// that states the cloud is only read, with the version and build. One accessible container,
// "Основное меню". Lays out and binds only; SectionSidebarPresenter decides every value shown,
// and a row (or its shortcut) only asks it to select the row's section.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

Rectangle {
    id: root

    // The shared AppModel.
    required property QtObject model
    readonly property SectionSidebarPresenter presenter: logic

    color: VandrelTheme.sidebarBackground
    implicitWidth: 220
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: "Основное меню"

    SectionSidebarPresenter {
        id: logic

        model: root.model
    }

    // One section's row: the button (8 px in from the column's sides) and, inside it, the
    // 36 px high label with 12 px at its sides.
    component SectionRow: AbstractButton {
        id: row

        required property var section
        readonly property bool selected: logic.selectedIndex === section.index
        readonly property string counter: logic.counters[section.index] ?? ""
        readonly property color tint: selected ? "white" : VandrelTheme.textSecondary

        objectName: "section" + section.index
        Layout.fillWidth: true
        leftPadding: 8
        rightPadding: 8
        topPadding: 0
        bottomPadding: 0
        focusPolicy: Qt.StrongFocus
        text: section.title
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.selected: selected
        onClicked: logic.select(section.index)
        Keys.onReturnPressed: row.clicked()
        Keys.onEnterPressed: row.clicked()

        Shortcut {
            sequence: "Ctrl+" + row.section.digit
            context: Qt.WindowShortcut
            onActivated: row.clicked()
        }

        background: null
        contentItem: Rectangle {
            implicitHeight: 36
            radius: 8
            color: row.selected ? VandrelTheme.accent : "transparent"
            border.width: row.visualFocus ? 2 : 0
            border.color: row.selected ? "white" : VandrelTheme.accent

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 10

                Item {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 16

                    VandrelSymbol {
                        anchors.centerIn: parent
                        name: row.section.symbol
                        color: row.tint
                        size: 16
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: row.section.title
                    textFormat: Text.PlainText
                    font: VandrelTheme.body
                    color: row.tint
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }

                Text {
                    objectName: "counter"
                    Layout.leftMargin: 6 - 10
                    Layout.maximumWidth: 72
                    visible: row.counter !== ""
                    text: row.counter
                    textFormat: Text.PlainText
                    font: PlatformFonts.caption
                    color: row.section.warningCounter ? VandrelTheme.warning : VandrelTheme.textSecondary
                    elide: Text.ElideLeft
                }
            }
        }
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        spacing: 0

        Item {
            Layout.preferredHeight: 12
        }

        Repeater {
            model: logic.groups

            delegate: ColumnLayout {
                id: group

                required property var modelData

                Layout.fillWidth: true
                spacing: 4

                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 10
                    Layout.bottomMargin: 4 - group.spacing
                    text: group.modelData.title
                    textFormat: Text.PlainText
                    font.family: VandrelTheme.captionEmphasized.family
                    font.pixelSize: VandrelTheme.captionEmphasized.pixelSize
                    font.weight: VandrelTheme.captionEmphasized.weight
                    font.letterSpacing: 0.7
                    color: VandrelTheme.textTertiary
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                Repeater {
                    model: group.modelData.rows

                    delegate: SectionRow {
                        required property var modelData

                        section: modelData
                    }
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        ColumnLayout {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 5

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: "Dropbox только чтение"

                VandrelSymbol {
                    name: "lock.shield.fill"
                    color: VandrelTheme.success
                    size: 13
                }

                Text {
                    Layout.fillWidth: true
                    text: "Dropbox только чтение"
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.success
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }
            }

            Text {
                Layout.fillWidth: true
                text: "Удаление и запись в Dropbox недоступны"
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                Layout.preferredHeight: 1
                color: VandrelTheme.divider
            }

            Text {
                objectName: "versionLine"
                Layout.fillWidth: true
                text: logic.versionLine
                textFormat: Text.PlainText
                font: VandrelTheme.captionEmphasized
                color: VandrelTheme.textSecondary
                maximumLineCount: 1
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: logic.versionAccessibleName
            }
        }
    }
}
