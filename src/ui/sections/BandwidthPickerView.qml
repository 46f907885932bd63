// The speed limit's one row: its label, the picker on the model's choice (196 px), the custom
// value's field (90 px, only for "custom") and "Применить". Choosing a row or typing only
// writes the model's choice or custom text; the button applies them. Lays out and binds only.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

RowLayout {
    id: root

    required property SettingsViewPresenter presenter

    spacing: 12

    Text {
        text: "Скорость скачивания"
        textFormat: Text.PlainText
        font: VandrelTheme.buttonLabel
        color: VandrelTheme.textPrimary
        Layout.alignment: Qt.AlignVCenter
    }

    ComboBox {
        id: picker

        objectName: "bandwidthPicker"
        Layout.preferredWidth: 196
        Layout.alignment: Qt.AlignVCenter
        model: root.presenter.bandwidthRows
        textRole: "text"
        valueRole: "value"
        currentIndex: root.presenter.bandwidthIndex
        font: VandrelTheme.body
        Accessible.name: "Скорость скачивания: " + displayText
        onActivated: index => root.presenter.chooseBandwidth(picker.valueAt(index))

        contentItem: Text {
            leftPadding: 10
            text: picker.displayText
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textPrimary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        indicator: VandrelSymbol {
            x: picker.width - width - 8
            y: (picker.height - height) / 2
            name: "chevron.down"
            size: 12
            color: VandrelTheme.textSecondary
        }

        background: Rectangle {
            implicitHeight: 28
            radius: 6
            color: VandrelTheme.control
            border.width: picker.visualFocus ? 2 : 1
            border.color: picker.visualFocus ? VandrelTheme.accent : VandrelTheme.border
        }
    }

    CardTextField {
        id: customField

        objectName: "customBandwidthField"
        Layout.preferredWidth: 90
        Layout.alignment: Qt.AlignVCenter
        visible: root.presenter.customFieldShown
        placeholderText: "Mbps"
        text: root.presenter.customBandwidthText
        Accessible.name: "Своя скорость, Mbps"
        onTextEdited: root.presenter.editCustomBandwidth(customField.text)
    }

    VandrelPrimaryButton {
        objectName: "applyBandwidthButton"
        Layout.alignment: Qt.AlignVCenter
        text: "Применить"
        onClicked: root.presenter.applyBandwidth()
    }

    Item {
        Layout.fillWidth: true
    }
}
