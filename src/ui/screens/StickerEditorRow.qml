// The sticker editor of a disk this computer's archive knows: the number and the contents
// fields edit the model's draft (each keystroke normalised by the presenter; the field then
// shows the normalised text with the cursor at its end), "Сохранить" stores the draft, and a
// connected disk opens in the file manager.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Flow {
    id: editor

    required property var card

    // A text field with a rounded border in the theme's colours and its `help` in a tooltip
    // while the pointer rests on it or it holds the focus.
    component StickerField: TextField {
        id: field

        property alias help: fieldTip.text

        height: 28
        font: VandrelTheme.body
        color: VandrelTheme.textPrimary
        placeholderTextColor: VandrelTheme.textTertiary
        selectionColor: VandrelTheme.accent
        selectedTextColor: VandrelTheme.textPrimary
        verticalAlignment: TextInput.AlignVCenter
        Accessible.description: help

        background: Rectangle {
            radius: 5
            color: VandrelTheme.control
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? VandrelTheme.accent : VandrelTheme.border
        }

        VandrelToolTip {
            id: fieldTip

            shown: field.hovered || field.activeFocus
        }
    }

    Layout.fillWidth: true
    spacing: 12

    Text {
        height: 28
        verticalAlignment: Text.AlignVCenter
        text: "Номер на этикетке"
        textFormat: Text.PlainText
        font: VandrelTheme.callout
        color: VandrelTheme.textSecondary
    }

    StickerField {
        id: numberField

        objectName: "stickerNumberField"
        width: 64
        text: editor.card.numberField
        placeholderText: "03"
        Accessible.name: "Номер на этикетке"
        help: "Две цифры, уникальные для всей компании. Новый диск получает свободный номер сам; здесь его можно переписать под наклейку."
        onTextEdited: {
            editor.card.presenter.editStickerNumber(editor.card.diskId, text);
            text = Qt.binding(() => editor.card.numberField);
            cursorPosition = length;
        }
    }

    Text {
        height: 28
        verticalAlignment: Text.AlignVCenter
        text: "Что храним"
        textFormat: Text.PlainText
        font: VandrelTheme.callout
        color: VandrelTheme.textSecondary
    }

    StickerField {
        id: contentsField

        objectName: "stickerContentsField"
        width: 170
        text: editor.card.contentsField
        placeholderText: "video, photo или photo+video"
        Accessible.name: "Что храним"
        help: "Пишите как на наклейке: video, photo или photo+video. Новому диску пометка ставится сама по тому, для чего его выбрали."
        onTextEdited: {
            editor.card.presenter.editStickerContents(editor.card.diskId, text);
            text = Qt.binding(() => editor.card.contentsField);
            cursorPosition = length;
        }
    }

    VandrelSecondaryButton {
        objectName: "saveStickerButton"
        text: "Сохранить"
        enabled: editor.card.saveEnabled
        onClicked: editor.card.presenter.saveSticker(editor.card.diskId)
    }

    VandrelSecondaryButton {
        objectName: "openDiskButton"
        visible: editor.card.canOpen
        text: "Открыть в файловом менеджере"
        onClicked: editor.card.presenter.openDisk(editor.card.diskId)
    }
}
