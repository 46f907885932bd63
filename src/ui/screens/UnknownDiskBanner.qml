// The banner of a mounted disk that is in no catalog: what it is, the exFAT advice, the three
// answers that open the drive wizard at their intent, and "do not ask again".
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

VandrelPanel {
    id: banner

    required property DisksScreenPresenter presenter

    objectName: "unknownDiskBanner"
    visible: presenter.unknownVisible
    Accessible.role: Accessible.AlertMessage
    Accessible.name: "Вставлен диск, которого нет в каталоге"

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            VandrelSymbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                name: "externaldrive.badge.questionmark"
                color: VandrelTheme.warning
                size: 18
            }

            Text {
                Layout.fillWidth: true
                text: "Вставлен диск, которого нет в каталоге"
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.warning
                wrapMode: Text.Wrap
            }
        }

        Text {
            objectName: "unknownDiskDetail"
            Layout.fillWidth: true
            text: banner.presenter.unknownDetail
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "unknownDiskExfat"
            Layout.fillWidth: true
            visible: banner.presenter.unknownExfat
            text: "Файловая система exFAT — на ней архив уже терялся. Советуем переформатировать в ext4 до начала копирования (программа «Диски»); программа сама этого не делает."
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.warning
            wrapMode: Text.Wrap
        }

        Flow {
            Layout.fillWidth: true
            spacing: 12

            VandrelPrimaryButton {
                id: newEmptyButton

                objectName: "newEmptyDiskButton"
                text: "Новый пустой диск"
                Accessible.description: newEmptyButtonTip.text
                onClicked: banner.presenter.answerUnknownDisk("newEmpty")

                VandrelToolTip {
                    id: newEmptyButtonTip

                    text: "Получит свободный номер и станет следующим диском для копирования. Сюда попадёт только то, чего нет на других."
                    shown: newEmptyButton.hovered || newEmptyButton.visualFocus
                }
            }

            VandrelSecondaryButton {
                id: existingButton

                objectName: "existingDiskButton"
                text: "Наш диск с архивом"
                Accessible.description: existingButtonTip.text
                onClicked: banner.presenter.answerUnknownDisk("existing")

                VandrelToolTip {
                    id: existingButtonTip

                    text: "Просканируем, поймём что на нём есть и сколько места, потом докачаем недостающее."
                    shown: existingButton.hovered || existingButton.visualFocus
                }
            }

            VandrelSecondaryButton {
                id: replacementButton

                objectName: "replacementDiskButton"
                text: "Замена сломанного диска"
                Accessible.description: replacementButtonTip.text
                onClicked: banner.presenter.answerUnknownDisk("replacement")

                VandrelToolTip {
                    id: replacementButtonTip

                    text: "Сверим копию со списком старого диска и докачаем разницу из Dropbox."
                    shown: replacementButton.hovered || replacementButton.visualFocus
                }
            }

            VandrelSecondaryButton {
                objectName: "dismissUnknownDiskButton"
                text: "Не спрашивать про этот диск"
                onClicked: banner.presenter.dismissUnknownDisk()
            }
        }
    }
}
