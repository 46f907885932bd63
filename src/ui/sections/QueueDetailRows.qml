// The rows of a card's detail panel, top to bottom 10 px apart, as wide as laid out: each row
// {kind, label, value, tone, emphasized, monospaced} (QueueViewPresenter.h). "title": the label
// in the title-3 style, semibold; "row": the label on the left, the value on the right in its
// tone; "estimate": the same with a StableETAText; "divider"; "warning": the symbol
// "externaldrive.badge.exclamationmark" and the value, semibold, in the warning colour;
// "path": a selectable plain-text value in the monospaced caption style, at most four lines.
// Every value is plain text.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

// A column, not a layout: the number of rows changes while shown, and a positioner lets go of a
// freed row at once where a layout would still list it.
Column {
    id: root

    property var rows: []

    spacing: 10

    function toneColor(tone) {
        return tone === "" ? VandrelTheme.textPrimary : VandrelTheme.color(tone)
    }

    // By count, so that new rows of the same number rebind the rows in place instead of
    // making them anew.
    Repeater {
        model: root.rows.length

        delegate: ColumnLayout {
            id: entry

            required property int index
            readonly property var modelData: root.rows[index] || ({})
            readonly property string kind: modelData.kind || ""
            readonly property bool labelled: kind === "row" || kind === "estimate" || kind === "path"

            objectName: "detailRow_" + kind
            width: root.width
            spacing: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: modelData.label + " " + modelData.value

            Text {
                objectName: "detailTitle"
                visible: entry.kind === "title"
                Layout.fillWidth: true
                text: entry.modelData.label
                textFormat: Text.PlainText
                font.family: PlatformFonts.title3.family
                font.pixelSize: PlatformFonts.title3.pixelSize
                font.weight: Font.DemiBold
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
            }

            Rectangle {
                visible: entry.kind === "divider"
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: VandrelTheme.divider
            }

            RowLayout {
                visible: entry.kind === "warning"
                Layout.fillWidth: true
                spacing: 6

                VandrelSymbol {
                    Layout.alignment: Qt.AlignTop
                    name: "externaldrive.badge.exclamationmark"
                    size: 14
                    color: VandrelTheme.warning
                }

                Text {
                    objectName: "detailWarning"
                    Layout.fillWidth: true
                    text: entry.kind === "warning" ? entry.modelData.value : ""
                    textFormat: Text.PlainText
                    font.family: PlatformFonts.callout.family
                    font.pixelSize: PlatformFonts.callout.pixelSize
                    font.weight: Font.DemiBold
                    color: VandrelTheme.warning
                    wrapMode: Text.Wrap
                }
            }

            RowLayout {
                visible: entry.labelled
                Layout.fillWidth: true
                spacing: 12

                Text {
                    objectName: "detailLabel"
                    Layout.alignment: Qt.AlignTop
                    Layout.maximumWidth: 240
                    text: entry.modelData.label
                    textFormat: Text.PlainText
                    font: PlatformFonts.callout
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                }

                Text {
                    objectName: "detailValue"
                    visible: entry.kind === "row"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    horizontalAlignment: Text.AlignRight
                    text: entry.modelData.value
                    textFormat: Text.PlainText
                    font.family: PlatformFonts.callout.family
                    font.pixelSize: PlatformFonts.callout.pixelSize
                    font.weight: entry.modelData.emphasized ? Font.DemiBold : Font.Normal
                    color: root.toneColor(entry.modelData.tone)
                    wrapMode: Text.Wrap
                }

                StableETAText {
                    objectName: "detailEstimate"
                    visible: entry.kind === "estimate"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    horizontalAlignment: Text.AlignRight
                    text: entry.modelData.value
                    quiet: entry.modelData.tone === "textSecondary"
                }

                TextEdit {
                    id: pathText

                    objectName: "detailPath"
                    visible: entry.kind === "path"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Layout.maximumHeight: Math.ceil(pathMetrics.lineSpacing * 4)
                    clip: true
                    readOnly: true
                    selectByMouse: true
                    selectByKeyboard: true
                    persistentSelection: true
                    horizontalAlignment: TextEdit.AlignRight
                    text: entry.modelData.value
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: PlatformFonts.caption.pixelSize
                    color: VandrelTheme.textPrimary
                    selectionColor: VandrelTheme.accent

                    FontMetrics {
                        id: pathMetrics

                        font: pathText.font
                    }
                }
            }
        }
    }
}
