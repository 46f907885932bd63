// One journal row of the history screen (HistoryView): the state symbol in an 18 px column,
// 12 px left of the title (one line, semibold) with the stored time at its right, the reason
// (at most two lines, its whole text in a tooltip while hovered), the byte count and the
// button "Технические данные", whose popover shows the stored event name, the job and the
// file in selectable monospaced plain text, made only while it is open (the tooltip likewise
// only while it shows). 8 px above and below;
// one accessible element. The popover closes when the row shows another entry (and the list
// closes it when it pools the delegate), so it never holds another entry's identifiers. Every text is plain: names and
// reasons come from the store and the cloud. Lays out and binds only: the presenter decided
// the texts, the symbol and its tone.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

Item {
    id: root

    required property string entryID
    required property string title
    required property string timestamp
    required property string symbol
    required property string tone
    required property bool hasReason
    required property string reason
    required property string reasonTone
    required property bool hasSize
    required property string sizeText
    required property string event
    required property string jobID
    required property bool hasFile
    required property string fileID
    property bool showsTechnicalDetails: false

    implicitHeight: row.implicitHeight + 16
    Accessible.role: Accessible.ListItem
    Accessible.name: title + ", " + timestamp + (hasReason ? ", " + reason : "") + (hasSize ? ", " + sizeText : "")

    onEntryIDChanged: showsTechnicalDetails = false

    RowLayout {
        id: row

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 8
        spacing: 12

        VandrelSymbol {
            objectName: "stateSymbol"
            Layout.preferredWidth: 18
            Layout.alignment: Qt.AlignTop
            name: root.symbol
            size: 16
            color: VandrelTheme.color(root.tone)
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Text {
                    objectName: "eventTitle"
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    font.family: PlatformFonts.callout.family
                    font.pixelSize: PlatformFonts.callout.pixelSize
                    font.weight: Font.DemiBold
                    color: VandrelTheme.textPrimary
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }

                Text {
                    objectName: "timestamp"
                    text: root.timestamp
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: PlatformFonts.caption.pixelSize
                    color: VandrelTheme.textSecondary
                }
            }

            Text {
                id: reasonText

                objectName: "reason"
                visible: root.hasReason
                Layout.fillWidth: true
                text: root.reason
                textFormat: Text.PlainText
                font: PlatformFonts.caption
                color: VandrelTheme.color(root.reasonTone)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight

                HoverHandler {
                    id: reasonHover
                }

// The tooltip is made in this file's context (see the popover below).
// qmllint disable unqualified
                Loader {
                    active: reasonHover.hovered && reasonText.truncated

                    sourceComponent: VandrelToolTip {
                        objectName: "reasonToolTip"
                        parent: reasonText
                        shown: true
                        text: root.reason
                    }
                }
// qmllint enable unqualified
            }

            Text {
                objectName: "sizeText"
                visible: root.hasSize
                text: root.sizeText
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: PlatformFonts.caption.pixelSize
                color: VandrelTheme.textSecondary
            }

            AbstractButton {
                id: detailsButton

                objectName: "technicalDetailsButton"
                focusPolicy: Qt.StrongFocus
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight + 4
                text: "Технические данные"
                Accessible.role: Accessible.Button
                Accessible.name: text
                Keys.onReturnPressed: detailsButton.clicked()
                Keys.onEnterPressed: detailsButton.clicked()
                onClicked: root.showsTechnicalDetails = !root.showsTechnicalDetails

                contentItem: Row {
                    spacing: 4

                    VandrelSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "info.circle"
                        size: 12
                        color: VandrelTheme.accent
                    }

                    Text {
                        text: detailsButton.text
                        textFormat: Text.PlainText
                        font.family: VandrelTheme.caption.family
                        font.pixelSize: VandrelTheme.caption.pixelSize
                        font.underline: detailsButton.visualFocus
                        color: VandrelTheme.accent
                    }
                }

// The popover exists only while it is shown (a long journal makes many rows); its content is
// made in this file's context, so `root` resolves; the linter does not follow ids into a
// component assigned to a property.
// qmllint disable unqualified
                Loader {
                    objectName: "technicalPopoverLoader"
                    active: root.showsTechnicalDetails

                    sourceComponent: VandrelPopover {
                        objectName: "technicalPopover"
                        anchorItem: detailsButton
                        padding: 16
                        shown: root.showsTechnicalDetails
                        onDismissed: root.showsTechnicalDetails = false

                        content: Component {
                            Column {
                                objectName: "technicalLines"
                                width: 380 - 32
                                spacing: 3

                                Text {
                                    width: parent.width
                                    text: "Событие журнала"
                                    textFormat: Text.PlainText
                                    font: VandrelTheme.sectionTitle
                                    color: VandrelTheme.textPrimary
                                }

                                Repeater {
                                    model: [ "event: " + root.event, "job: " + root.jobID ]
                                           .concat(root.hasFile ? [ "file: " + root.fileID ] : [])

                                    TextEdit {
                                        required property string modelData

                                        objectName: "technicalLine"
                                        width: parent.width
                                        text: modelData
                                        textFormat: TextEdit.PlainText
                                        readOnly: true
                                        selectByMouse: true
                                        selectByKeyboard: true
                                        wrapMode: TextEdit.WrapAnywhere
                                        font.family: "monospace"
                                        font.pixelSize: PlatformFonts.caption.pixelSize
                                        color: VandrelTheme.textSecondary
                                        selectionColor: VandrelTheme.accent
                                    }
                                }
                            }
                        }
                    }
                }
// qmllint enable unqualified
            }
        }
    }
}
