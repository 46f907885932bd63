// The file section of an expanded project card (QueueResultCard): a divider, then the
// reading line while the first page loads, the read error with "Повторить" (in place of the
// list), or the count line with "Свернуть список", the search and the files in a bounded
// inner list (QueueFileList) with the note below. Made when the card expands.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

ColumnLayout {
    id: section

    // Set when the section is made (Loader.setSource), never null after.
    property QueueResultCard card: null
    readonly property QueueViewPresenter presenter: card ? card.presenter : null
    readonly property string jobID: card ? card.jobID : ""

    objectName: "fileSection"
    spacing: 8

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: VandrelTheme.listFill(VandrelTheme.divider)
    }

    RowLayout {
        objectName: "readingLine"
        visible: section.card.section === "reading"
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        spacing: 8

        BusyIndicator {
            running: parent.visible
            padding: 0
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }

        Text {
            text: "Читаем список файлов…"
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
        }
    }

    ErrorCallout {
        objectName: "filesError"
        visible: section.card.section === "error"
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        message: section.card.error
        retryTitle: "Повторить"
        onRetry: if (section.presenter) section.presenter.reloadFiles(section.jobID)
    }

    ColumnLayout {
        objectName: "fileList"
        visible: section.card.section === "list"
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.bottomMargin: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true

            Text {
                objectName: "countLine"
                Layout.fillWidth: true
                text: section.card.countLine
                textFormat: Text.PlainText
                font: VandrelTheme.bodyEmphasized
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
            }

            VandrelSecondaryButton {
                objectName: "collapseListButton"
                text: "Свернуть список"
                onClicked: section.card.setExpanded(false)
            }
        }

        CardTextField {
            id: search

            objectName: "fileSearch"
            Layout.fillWidth: true
            placeholderText: "Найти файл в проекте"
            Component.onCompleted: search.text = section.presenter ? section.presenter.fileSearch(section.jobID) : ""
            onTextEdited: if (section.presenter) section.presenter.setFileSearch(section.jobID, text)

            // A reused card shows another job's search.
            Connections {
                target: section.card

                function onJobIDChanged() {
                    search.text = section.presenter ? section.presenter.fileSearch(section.jobID) : ""
                }
            }
        }

        // Bounded, so the count line and "Свернуть список" stay above the inner scroll. A wheel
        // turned on past the inner list's end stops under it: the screen's column does not
        // scroll on.
        Item {
            Layout.fillWidth: true
            Layout.minimumHeight: 150
            Layout.preferredHeight: 360
            Layout.maximumHeight: 440

            MouseArea {
                objectName: "fileListWheelStop"
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                onWheel: wheel => wheel.accepted = true
            }

            QueueFileList {
                objectName: "fileListView"
                anchors.fill: parent
                card: section.card
            }
        }

        Text {
            Layout.fillWidth: true
            text: "Кнопка «Свернуть список» остаётся над внутренней прокруткой даже у проекта с тысячами файлов."
            textFormat: Text.PlainText
            font: VandrelTheme.micro
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
