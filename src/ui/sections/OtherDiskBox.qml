// The group box "Подключён другой архивный диск", shown while a track was pointed at another
// disk with unfinished work: move only the jobs not started, or cancel (which writes the
// pending retarget absent and calls nothing); under the flat disclosure "Это замена прежнего
// диска" (collapsed each time the box is made, its content made only when opened) the rare
// replacement by an exact copy: the volume's new name and its rename, then the check of the
// copy and the commit. Titles and enabling come from the presenter's flags.
import QtQuick
import Vandrel.Design
import Vandrel.Sections

// The disclosure's content is a component made in this file's context, so `root` resolves;
// the linter does not follow ids into a component assigned to a property.
// qmllint disable unqualified

DestinationsGroupBox {
    id: root

    required property DestinationsViewPresenter presenter

    objectName: "otherDiskBox"
    title: "Подключён другой архивный диск"

    Text {
        width: parent.width
        text: "Если это новый пустой диск, переназначьте только ещё не начатые задачи. Если это точная копия прежнего диска, используйте редкий сценарий замены ниже."
        textFormat: Text.PlainText
        font: VandrelTheme.body
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }

    Flow {
        width: parent.width
        spacing: 8

        VandrelPrimaryButton {
            objectName: "retargetButton"
            text: root.presenter.retargetTitle
            enabled: root.presenter.retargetEnabled
            Accessible.name: text
            onClicked: root.presenter.retarget()
        }

        VandrelSecondaryButton {
            objectName: "cancelRetargetButton"
            text: "Отмена"
            enabled: root.presenter.retargetEnabled
            Accessible.name: text
            onClicked: root.presenter.cancelRetarget()
        }
    }

    VandrelFlatCollapsible {
        objectName: "replacementDisclosure"
        width: parent.width
        title: "Это замена прежнего диска"
        content: Column {
            objectName: "replacementSteps"
            topPadding: 4
            spacing: 10

            Text {
                width: parent.width
                text: "Vandrel сначала прочитает новый диск и подтвердит старые файлы по точному Dropbox content hash. Старый UUID останется в истории. После подтверждения скачаются только отсутствующие файлы."
                textFormat: Text.PlainText
                font: VandrelTheme.body
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
            }

            Flow {
                width: parent.width
                spacing: 8

                CardTextField {
                    objectName: "volumeNameField"
                    width: Math.min(320, parent.width)
                    placeholderText: "Название тома"
                    text: root.presenter.replacementVolumeName
                    onTextEdited: root.presenter.editVolumeName(text)
                }

                VandrelSecondaryButton {
                    objectName: "renameButton"
                    text: root.presenter.renameTitle
                    enabled: root.presenter.renameEnabled
                    Accessible.name: text
                    onClicked: root.presenter.renameVolume()
                }
            }

            Text {
                width: parent.width
                text: "Например: Quorvex Archive 03 Video. Это изменит имя тома в файловом менеджере, но не его UUID."
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textTertiary
                wrapMode: Text.Wrap
            }

            Flow {
                width: parent.width
                spacing: 8

                VandrelSecondaryButton {
                    objectName: "checkCopyButton"
                    text: root.presenter.checkTitle
                    enabled: root.presenter.checkEnabled
                    Accessible.name: text
                    onClicked: root.presenter.checkNewDisk()
                }

                VandrelPrimaryButton {
                    objectName: "commitReplacementButton"
                    text: root.presenter.commitTitle
                    enabled: root.presenter.commitEnabled
                    Accessible.name: text
                    onClicked: root.presenter.commitReplacement()
                }
            }
        }
    }
}
