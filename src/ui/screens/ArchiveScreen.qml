// The archive screen: where the selected track's archive stands and its next step. A scroll
// column (at most 1120 wide) of the title row, the catalog banner, the stage card, the notes
// per other disk, the activity panel, the transfer progress, the plan panel (capacity and
// fill, or the check results), the queue preview and the disk forecast. Lays out and binds;
// ArchiveScreenPresenter decides.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ScrollView {
    id: screen

    required property var model
    required property var shell

    clip: true
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 40
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    Accessible.role: Accessible.Pane
    Accessible.name: "Архивирование"

    ArchiveScreenPresenter {
        id: logic

        objectName: "archivePresenter"
        model: screen.model
        shell: screen.shell
    }

    ColumnLayout {
        id: column

        objectName: "archiveColumn"
        x: 20
        y: 20
        width: Math.min(screen.availableWidth - 40, 1120)
        spacing: 16

        VandrelTitle {
            title: "Архивирование"
            subtitle: "Подключите диск, проверьте план и запустите копирование. До подтверждения ничего не записывается."

            RowLayout {
                spacing: 12

                Button {
                    id: attentionButton

                    objectName: "attentionButton"
                    visible: logic.attentionTitle !== ""
                    flat: true
                    padding: 4
                    text: logic.attentionTitle
                    Accessible.name: text
                    onClicked: logic.openAttention()

                    background: Rectangle {
                        radius: 6
                        color: "transparent"
                        border.width: attentionButton.visualFocus ? 2 : 0
                        border.color: VandrelTheme.accent
                    }

                    contentItem: RowLayout {
                        spacing: 6

                        VandrelSymbol {
                            name: "exclamationmark.triangle.fill"
                            color: VandrelTheme.warning
                            size: 14
                        }

                        Text {
                            text: attentionButton.text
                            textFormat: Text.PlainText
                            font: VandrelTheme.bodyEmphasized
                            color: VandrelTheme.warning
                        }
                    }
                }

                VandrelTrackPicker {
                    objectName: "trackPicker"
                    track: logic.track
                    onTrackChosen: raw => logic.chooseTrack(raw)
                }
            }
        }

        VandrelBanner {
            objectName: "catalogBanner"
            visible: logic.catalogBannerVisible
            tone: logic.catalogBannerTone
            title: logic.catalogBannerTitle
            detail: logic.catalogBannerDetail
        }

        ArchiveStageCard {
            presenter: logic
        }

        QueueDiskNotes {
            presenter: logic
        }

        VandrelActivityPanel {
            model: screen.model
        }

        TransferProgressPanel {
            presenter: logic
        }

        CapacitySection {
            presenter: logic
        }

        QueuePreview {
            presenter: logic
        }

        DiskForecastCard {
            presenter: logic
        }
    }
}
