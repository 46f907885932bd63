// The top of the disks screen, the header of its list: the title row with "Подключить новый
// диск…", the activity panel, the unknown-disk and changed-disk banners, the write targets and
// the top of the company disks' panel (its heading, and the note while there are none).
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: header

    required property var model
    required property DisksScreenPresenter presenter

    spacing: 16

    VandrelTitle {
        title: "Диски"
        subtitle: "Все диски компании по номерам с этикеток. Копирование идёт на диск с ролью «Видео» или «Фото»; остальные лежат в коробке, каталог их помнит."

        VandrelPrimaryButton {
            objectName: "driveWizardButton"
            text: "Подключить новый диск…"
            onClicked: header.presenter.openNewDiskWizard()
        }
    }

    VandrelActivityPanel {
        model: header.model
    }

    UnknownDiskBanner {
        presenter: header.presenter
    }

    ChangedDiskBanner {
        presenter: header.presenter
    }

    WriteTargetsSection {
        presenter: header.presenter
    }

    // The top of the company disks' panel: its heading and the note when there are none.
    PanelSlice {
        objectName: "companyDisksSection"
        roundTop: true
        Layout.fillWidth: true
        implicitHeight: panelTop.implicitHeight + 16

        ColumnLayout {
            id: panelTop

            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12

            RowLayout {
                Layout.fillWidth: true

                Text {
                    objectName: "companyDisksHeading"
                    text: "Диски компании · " + header.presenter.activeCount
                    textFormat: Text.PlainText
                    font: VandrelTheme.sectionTitle
                    color: VandrelTheme.textPrimary
                }

                Text {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 40
                    horizontalAlignment: Text.AlignRight
                    text: "все диски, которые знает наш каталог, по номерам с этикеток"
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textTertiary
                    elide: Text.ElideLeft
                }
            }

            Text {
                objectName: "noDisksNote"
                Layout.fillWidth: true
                visible: header.presenter.activeCount === 0
                text: "Пока ни одного диска: подключите новый или сверьте уже записанный — он появится здесь с номером, проектами и объёмом."
                textFormat: Text.PlainText
                font: VandrelTheme.callout
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }

}
