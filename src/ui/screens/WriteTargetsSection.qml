// "КУДА СЕЙЧАС ПИШЕМ": per track (photo, then video) the disk it writes to now, connected or
// not, its free space and an exFAT badge, with the checks and the wizard; a track without a
// disk says that copying will not start. The buttons wrap under the row when it is narrow.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

VandrelPanel {
    id: section

    required property DisksScreenPresenter presenter

    objectName: "writeTargetsSection"

    // One track's row; `command` names the button pressed ("quickCheck", "fullScan", "wizard").
    component TargetRow: ColumnLayout {
        id: row

        property var modelData
        property bool divided: false

        signal command(string name)

        objectName: "writeTarget_" + modelData.track
        Layout.fillWidth: true
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 2
            Layout.bottomMargin: 2
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Text {
                    Layout.preferredWidth: 52
                    text: row.modelData.label
                    textFormat: Text.PlainText
                    font: VandrelTheme.bodyEmphasized
                    color: VandrelTheme.textPrimary
                }

                VandrelSymbol {
                    name: "arrow.right"
                    size: 12
                    color: VandrelTheme.textTertiary
                }

                Text {
                    objectName: "writeTargetTitle"
                    Layout.fillWidth: row.modelData.hasDisk
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    visible: row.modelData.hasDisk
                    text: row.modelData.title
                    textFormat: Text.PlainText
                    font: VandrelTheme.bodyEmphasized
                    color: VandrelTheme.textPrimary
                    elide: Text.ElideRight
                }

                DiskStatusChip {
                    objectName: "writeTargetChip"
                    visible: row.modelData.hasDisk
                    text: row.modelData.connected ? "подключён" : "не подключён"
                    tint: row.modelData.connected ? VandrelTheme.success : VandrelTheme.textSecondary
                }

                Text {
                    objectName: "writeTargetFree"
                    visible: row.modelData.hasDisk && row.modelData.freeText !== ""
                    text: row.modelData.freeText
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                }

                Text {
                    id: exfatBadge

                    objectName: "writeTargetExfat"
                    visible: row.modelData.hasDisk && row.modelData.exfat
                    text: "exFAT"
                    textFormat: Text.PlainText
                    font: VandrelTheme.captionEmphasized
                    color: VandrelTheme.warning
                    Accessible.description: "На exFAT архив уже терялся. Советуем ext4; программа не форматирует диск."

                    HoverHandler {
                        id: exfatHover
                    }

                    VandrelToolTip {
                        text: exfatBadge.Accessible.description
                        shown: exfatHover.hovered
                    }
                }

                Text {
                    visible: !row.modelData.hasDisk
                    text: "диск не выбран"
                    textFormat: Text.PlainText
                    font: VandrelTheme.body
                    color: VandrelTheme.warning
                }

                Text {
                    objectName: "writeTargetMissing"
                    Layout.fillWidth: true
                    visible: !row.modelData.hasDisk
                    text: row.modelData.missingNote
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                    elide: Text.ElideRight
                }

                Item {
                    Layout.fillWidth: row.modelData.hasDisk
                    implicitHeight: 1
                }
            }

            Flow {
                Layout.fillWidth: true
                Layout.leftMargin: 76
                spacing: 8

                VandrelSecondaryButton {
                    id: quickCheckButton

                    objectName: "quickCheckButton_" + row.modelData.track
                    visible: row.modelData.hasDisk
                    enabled: row.modelData.checksEnabled
                    text: "Сверить с каталогом · ~1 мин"
                    Accessible.description: quickCheckButtonTip.text
                    onClicked: row.command("quickCheck")

                    VandrelToolTip {
                        id: quickCheckButtonTip

                        text: "Читает список файлов и сравнивает с каталогом. На диск ничего не записывается."
                        shown: quickCheckButton.hovered || quickCheckButton.visualFocus
                    }
                }

                VandrelSecondaryButton {
                    id: fullScanButton

                    objectName: "fullScanButton_" + row.modelData.track
                    visible: row.modelData.hasDisk
                    enabled: row.modelData.checksEnabled
                    text: "Пересчитать всё и продолжить · долго"
                    Accessible.description: fullScanButtonTip.text
                    onClicked: row.command("fullScan")

                    VandrelToolTip {
                        id: fullScanButtonTip

                        text: "Читает каждый файл и проверяет отпечатки, потом само продолжает копирование. Диск не изменяется; на большом диске это часы."
                        shown: fullScanButton.hovered || fullScanButton.visualFocus
                    }
                }

                VandrelSecondaryButton {
                    id: otherDiskButton

                    objectName: "otherDiskButton_" + row.modelData.track
                    visible: row.modelData.hasDisk
                    text: row.modelData.otherDiskTitle
                    Accessible.description: otherDiskButtonTip.text
                    onClicked: row.command("wizard")

                    VandrelToolTip {
                        id: otherDiskButtonTip

                        text: "Выбор из дисков компании. Уже скопированное остаётся на месте."
                        shown: otherDiskButton.hovered || otherDiskButton.visualFocus
                    }
                }

                VandrelSecondaryButton {
                    objectName: "chooseDiskButton_" + row.modelData.track
                    visible: !row.modelData.hasDisk
                    text: row.modelData.chooseTitle
                    onClicked: row.command("wizard")
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            visible: row.divided
            implicitHeight: 1
            color: VandrelTheme.divider
        }
    }

    function run(name, track) {
        if (name === "quickCheck")
            presenter.quickCheck(track)
        else if (name === "fullScan")
            presenter.fullScan(track)
        else
            presenter.openTrackWizard(track)
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        Text {
            text: "КУДА СЕЙЧАС ПИШЕМ"
            textFormat: Text.PlainText
            font.family: VandrelTheme.captionEmphasized.family
            font.pixelSize: VandrelTheme.captionEmphasized.pixelSize
            font.weight: VandrelTheme.captionEmphasized.weight
            font.letterSpacing: 0.7
            color: VandrelTheme.textTertiary
        }

        TargetRow {
            modelData: section.presenter.writeTargets[0]
            divided: true
            onCommand: name => section.run(name, modelData.track)
        }

        TargetRow {
            modelData: section.presenter.writeTargets[1]
            onCommand: name => section.run(name, modelData.track)
        }
    }
}
