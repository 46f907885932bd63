// Section 7 of the archive screen: the plan panel. While the track has projects in the queue,
// what is left and whether it fits (tiles, the capacity banner, the next-disk warning, the
// offer to fill the rest of the disk, what the cloud holds beyond the queue) with the fill's
// confirmation; otherwise what the last check found (CheckResultsCard).
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens
import Vandrel.Shell

VandrelPanel {
    id: panel

    required property ArchiveScreenPresenter presenter
    readonly property var capacity: presenter.capacity

    objectName: "planPanel"
    visible: presenter.planVariant !== "none"
    Accessible.role: Accessible.Grouping
    Accessible.name: presenter.planVariant === "capacity" ? "Что нужно скачать" : "Проверка завершена"

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        ColumnLayout {
            objectName: "capacitySection"
            Layout.fillWidth: true
            visible: panel.presenter.planVariant === "capacity"
            spacing: 12

            RowLayout {
                Layout.fillWidth: true

                Text {
                    Layout.fillWidth: true
                    text: "Что нужно скачать"
                    textFormat: Text.PlainText
                    font: VandrelTheme.sectionTitle
                    color: VandrelTheme.textPrimary
                    Accessible.name: text
                }

                VandrelSecondaryButton {
                    objectName: "queueDetailsButton"
                    text: "Подробно в очереди"
                    onClicked: panel.presenter.openQueue()
                }
            }

            ArchiveMetricRow {
                objectName: "capacityTiles"
                tiles: panel.capacity.tiles ?? []
            }

            VandrelBanner {
                objectName: "capacityBanner"
                visible: panel.capacity.capacityWarningShown === true
                tone: VandrelTone.Warning
                title: "Место на диске"
                detail: panel.capacity.capacityWarning ?? ""
            }

            Text {
                objectName: "nextDiskWarning"
                Layout.fillWidth: true
                visible: text !== ""
                text: panel.capacity.nextDiskWarning ?? ""
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.warning
                wrapMode: Text.Wrap
                Accessible.name: text
            }

            RowLayout {
                Layout.fillWidth: true
                visible: fillText.text !== ""
                spacing: 12

                Text {
                    id: fillText

                    objectName: "fillText"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: panel.capacity.fillText ?? ""
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                    Accessible.name: text
                }

                VandrelSecondaryButton {
                    objectName: "fillButton"
                    Layout.alignment: Qt.AlignTop
                    text: panel.capacity.fillButtonTitle ?? ""
                    onClicked: panel.presenter.requestCapacityFill()
                }
            }

            Text {
                objectName: "findingsNote"
                Layout.fillWidth: true
                visible: text !== ""
                text: panel.capacity.findingsNote ?? ""
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
                Accessible.name: text
            }
        }

        CheckResultsCard {
            presenter: panel.presenter
        }
    }

    // Open while the model holds a pending fill; every way out drops it, after the accept
    // button's command.
    VandrelConfirmDialog {
        objectName: "fillDialog"
        shown: panel.presenter.fillDialogShown
        title: panel.presenter.fillDialogTitle
        message: panel.presenter.fillDialogMessage
        acceptText: "Дописать сюда"
        cancelText: "Отмена"
        onAccepted: panel.presenter.confirmCapacityFill()
        onDismissed: panel.presenter.dismissCapacityFill()
    }
}
