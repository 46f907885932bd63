// The header row of a format card: "Форматы" at the leading edge, then "Выбрать все" and
// "Снять все", which emit selectAll() and clearAll().
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

RowLayout {
    id: header

    signal selectAll()
    signal clearAll()

    Layout.fillWidth: true
    spacing: 8

    Text {
        Layout.fillWidth: true
        text: "Форматы"
        textFormat: Text.PlainText
        font: VandrelTheme.bodyEmphasized
        color: VandrelTheme.textPrimary
    }

    VandrelSecondaryButton {
        objectName: "selectAllButton"
        text: "Выбрать все"
        onClicked: header.selectAll()
    }

    VandrelSecondaryButton {
        objectName: "clearAllButton"
        text: "Снять все"
        onClicked: header.clearAll()
    }
}
