// The download speed card's content: the limit picker, the own value (only for "Своё
// значение"), "Применить" and its note. The picker and the field write the model's choice and
// own value as they change; only the button applies them.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: card

    required property var model
    // The screen's presenter, shared by its cards.
    required property SettingsSystemPresenter presenter
    readonly property string choice: card.model ? card.model.bandwidthChoice : ""

    spacing: 12

    ColumnLayout {
        objectName: "limitPicker"
        spacing: 0
        Accessible.role: Accessible.Grouping
        Accessible.name: "Лимит"

        Text {
            text: "Лимит"
            textFormat: Text.PlainText
            font: VandrelTheme.bodyEmphasized
            color: VandrelTheme.textPrimary
        }

        Repeater {
            model: card.presenter.bandwidthOptions

            RadioButton {
                id: option

                required property var modelData

                objectName: "limit-" + modelData.value
                topPadding: 2
                bottomPadding: 2
                // The ring in a visible grey, the dot in the accent.
                palette.mid: VandrelTheme.textTertiary
                palette.text: VandrelTheme.accent
                text: modelData.label
                checked: card.choice === modelData.value
                Accessible.name: option.text
                onClicked: {
                    card.model.bandwidthChoice = option.modelData.value
                    checked = Qt.binding(() => card.choice === option.modelData.value)
                }
            }
        }
    }

    RowLayout {
        objectName: "customRow"
        visible: card.choice === card.presenter.customChoice
        spacing: 8

        TextField {
            objectName: "customField"
            Layout.preferredWidth: 120
            text: card.model ? card.model.customBandwidthMbps : ""
            placeholderText: "Мбит/с"
            Accessible.name: "Своё значение, Мбит/с"
            onTextEdited: card.model.customBandwidthMbps = text
        }

        Text {
            text: "Мбит/с"
            textFormat: Text.PlainText
            color: VandrelTheme.textSecondary
        }
    }

    VandrelPrimaryButton {
        objectName: "applyButton"
        text: "Применить"
        Accessible.name: text
        onClicked: card.presenter.applyBandwidth()
    }

    Text {
        Layout.fillWidth: true
        text: "Лимит действует на текущую и будущие загрузки; менять можно во время работы."
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.textSecondary
        wrapMode: Text.Wrap
    }
}
