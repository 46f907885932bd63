// The banner of a track whose queue is still bound to its previous disk: the two answers,
// "Отменить", and once the copy check of the new disk has a result, its tiles and the button
// that makes the new disk the track's main disk.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

VandrelPanel {
    id: banner

    required property DisksScreenPresenter presenter

    objectName: "changedDiskBanner"
    visible: presenter.changedVisible
    Accessible.role: Accessible.AlertMessage
    Accessible.name: presenter.changedTitle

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
                name: "arrow.triangle.2.circlepath.circle.fill"
                color: VandrelTheme.warning
                size: 18
            }

            Text {
                objectName: "changedDiskTitle"
                Layout.fillWidth: true
                text: banner.presenter.changedTitle
                textFormat: Text.PlainText
                font: VandrelTheme.sectionTitle
                color: VandrelTheme.warning
                wrapMode: Text.Wrap
            }
        }

        Text {
            objectName: "changedDiskDetail"
            Layout.fillWidth: true
            text: banner.presenter.changedDetail
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }

        Flow {
            Layout.fillWidth: true
            spacing: 12

            VandrelSecondaryButton {
                objectName: "retargetButton"
                text: "Это новый пустой диск — перенести не начатые проекты"
                enabled: banner.presenter.retargetEnabled
                onClicked: banner.presenter.retargetQueue()
            }

            VandrelSecondaryButton {
                objectName: "checkCopyButton"
                text: "Это замена сломанного — сверить копию"
                enabled: banner.presenter.checkCopyEnabled
                onClicked: banner.presenter.checkReplacementCopy()
            }

            VandrelSecondaryButton {
                objectName: "cancelRetargetButton"
                text: "Отменить"
                onClicked: banner.presenter.cancelRetarget()
            }
        }

        ColumnLayout {
            objectName: "copyCheckResult"
            Layout.fillWidth: true
            visible: banner.presenter.changedResult.length > 0
            spacing: 12

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: VandrelTheme.divider
            }

            Text {
                text: "Результат сверки копии"
                textFormat: Text.PlainText
                font: VandrelTheme.bodyEmphasized
                color: VandrelTheme.textPrimary
            }

            Flow {
                Layout.fillWidth: true
                spacing: 24

                Repeater {
                    model: banner.presenter.changedResult

                    VandrelMetric {
                        required property var modelData

                        title: modelData.title
                        value: modelData.value
                        tone: VandrelTheme.color(modelData.tone)
                    }
                }
            }

            Flow {
                Layout.fillWidth: true
                spacing: 8

                VandrelPrimaryButton {
                    objectName: "commitReplacementButton"
                    text: "Сделать этот диск основным и докачать разницу"
                    enabled: banner.presenter.commitEnabled
                    onClicked: banner.presenter.commitReplacement()
                }

                Text {
                    height: 28
                    verticalAlignment: Text.AlignVCenter
                    text: "Старый диск можно оставить дома как запасной."
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                }
            }
        }
    }
}
