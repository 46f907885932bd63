// The technical details of the performance card, 560 × 310 with 18 px inside: the title, the
// seven rows (`rows`: fixed {label, selectable, monospaced} maps; `values`: their texts, which
// change in place), a divider and the two explanations. The phase code can be selected and
// copied whole (a press puts it in a field that holds it all); shown, it elides in the
// middle. One accessible container. (Qt 6.4 sets no tabular figures, so `monospaced` rows
// draw in the body font.)
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Item {
    id: root

    property var rows: []
    property var values: []

    implicitWidth: 560
    implicitHeight: 310
    Accessible.role: Accessible.Grouping
    Accessible.name: "Технические детали производительности"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 18
        spacing: 12

        Text {
            Layout.fillWidth: true
            text: "Технические детали производительности"
            textFormat: Text.PlainText
            font.family: PlatformFonts.title3.family
            font.pixelSize: PlatformFonts.title3.pixelSize
            font.weight: Font.DemiBold
            color: VandrelTheme.textPrimary
            elide: Text.ElideRight
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 16
            rowSpacing: 6

            Repeater {
                model: root.rows

                Text {
                    required property var modelData
                    required property int index

                    Layout.row: index
                    Layout.column: 0
                    text: modelData.label
                    textFormat: Text.PlainText
                    font: VandrelTheme.body
                    color: VandrelTheme.textSecondary
                }
            }

            Repeater {
                objectName: "values"
                model: root.rows

                Item {
                    id: cell

                    required property var modelData
                    required property int index
                    readonly property string value: root.values[index] ?? ""

                    objectName: "value" + index
                    Layout.row: index
                    Layout.column: 1
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    implicitHeight: shown.implicitHeight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.label + ": " + value

                    // Elided while not being selected from.
                    Text {
                        id: shown

                        objectName: "shown"
                        anchors.fill: parent
                        visible: !field.activeFocus
                        horizontalAlignment: Text.AlignRight
                        text: cell.value
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                        Accessible.ignored: true
                    }

                    // The whole text, to select and copy.
                    TextInput {
                        id: field

                        objectName: "field"
                        anchors.fill: parent
                        visible: cell.modelData.selectable
                        opacity: activeFocus ? 1 : 0
                        text: cell.value
                        readOnly: true
                        selectByMouse: true
                        clip: true
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                        selectionColor: VandrelTheme.accent
                        selectedTextColor: VandrelTheme.textPrimary
                        Accessible.ignored: true
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: VandrelTheme.divider
        }

        Text {
            Layout.fillWidth: true
            text: "Dropbox download — байты, принятые сетевым pipeline. Durable HDD write — только запись новых байтов после fsync и checkpoint; чтение старого файла для hash сюда не входит."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: PlatformFonts.caption
            color: VandrelTheme.textSecondary
        }

        Text {
            Layout.fillWidth: true
            text: "Во время «Проверка + загрузка» предыдущий файл читается и проверяется, а следующий продолжает поступать в ограниченный RAM‑буфер. Сеть притормаживается только при заполнении буфера, реальном retry/offline или приоритете записи на медленный HDD."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: PlatformFonts.caption
            color: VandrelTheme.textSecondary
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
