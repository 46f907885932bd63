// "Пишем на диск": one switch per content (photo, video, finals) read from the published
// sticker; a toggle asks the model and the switch returns to the published state. Under it
// the disk's notice, or the hint to insert a disconnected disk.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: contents

    // A switch that shows the published state: a toggle reports the new value and binds back.
    component ContentSwitch: Switch {
        id: toggle

        property bool published
        property string folder

        signal toggledTo(bool on)

        height: 24
        padding: 0
        font: VandrelTheme.bodyEmphasized
        checked: published
        Accessible.name: text
        Accessible.description: toggleTip.text
        onToggled: {
            toggledTo(checked);
            checked = Qt.binding(() => toggle.published);
        }

        VandrelToolTip {
            id: toggleTip

            text: toggle.folder + " / год / съёмка. Включено — значит пишется на этот диск."
            shown: toggle.hovered || toggle.visualFocus
        }
    }

    required property var card

    Layout.fillWidth: true
    Layout.topMargin: 2
    spacing: 6

    Flow {
        Layout.fillWidth: true
        spacing: 24

        Text {
            height: 24
            verticalAlignment: Text.AlignVCenter
            text: "Пишем на диск"
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textSecondary
        }

        ContentSwitch {
            objectName: "contentSwitch_0"
            text: "Фото"
            folder: "RAW PHOTOS"
            published: contents.card.photoOn
            onToggledTo: on => contents.card.presenter.setContent(contents.card.diskId, 0, on)
        }

        ContentSwitch {
            objectName: "contentSwitch_1"
            text: "Видео"
            folder: "RAW VIDEO"
            published: contents.card.videoOn
            onToggledTo: on => contents.card.presenter.setContent(contents.card.diskId, 1, on)
        }

        ContentSwitch {
            objectName: "contentSwitch_2"
            text: "Готовое для клиентов"
            folder: "FINALS"
            published: contents.card.finalsOn
            onToggledTo: on => contents.card.presenter.setContent(contents.card.diskId, 2, on)
        }
    }

    Text {
        objectName: "contentNote"
        Layout.fillWidth: true
        visible: contents.card.contentNote !== ""
        text: contents.card.contentNote
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: contents.card.contentNoteColor === "" ? VandrelTheme.textSecondary
                                                     : VandrelTheme.color(contents.card.contentNoteColor)
        wrapMode: Text.Wrap
    }
}
