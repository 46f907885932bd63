// The disks screen: every company disk by its sticker number. A scroll column (at most 1120
// wide) of the title row with "Подключить новый диск…", the activity panel, the unknown-disk
// and changed-disk banners, the write targets, the company disks and the retired disks.
// Lays out and binds; DisksScreenPresenter decides. Each showing runs the presenter's appear.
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
    Accessible.name: "Диски"

    Component.onCompleted: logic.appear()

    DisksScreenPresenter {
        id: logic

        model: screen.model
        shell: screen.shell
    }

    ColumnLayout {
        id: column

        objectName: "disksColumn"
        x: 20
        y: 20
        width: Math.min(screen.availableWidth - 40, 1120)
        spacing: 16

        VandrelTitle {
            title: "Диски"
            subtitle: "Все диски компании по номерам с этикеток. Копирование идёт на диск с ролью «Видео» или «Фото»; остальные лежат в коробке, каталог их помнит."

            VandrelPrimaryButton {
                objectName: "driveWizardButton"
                text: "Подключить новый диск…"
                onClicked: logic.openNewDiskWizard()
            }
        }

        VandrelActivityPanel {
            model: screen.model
        }

        UnknownDiskBanner {
            presenter: logic
        }

        ChangedDiskBanner {
            presenter: logic
        }

        WriteTargetsSection {
            presenter: logic
        }

        VandrelPanel {
            objectName: "companyDisksSection"

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true

                    Text {
                        objectName: "companyDisksHeading"
                        text: "Диски компании · " + logic.activeCount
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
                    visible: logic.activeCount === 0
                    text: "Пока ни одного диска: подключите новый или сверьте уже записанный — он появится здесь с номером, проектами и объёмом."
                    textFormat: Text.PlainText
                    font: VandrelTheme.callout
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                }

                Repeater {
                    model: logic.cards
                    // The cards cannot reach the presenter by id (a separate component).
                    onItemAdded: (index, item) => (item as CompanyDiskCard).presenter = logic

                    CompanyDiskCard {}
                }
            }
        }

        RetiredDisksSection {
            presenter: logic
        }
    }
}
