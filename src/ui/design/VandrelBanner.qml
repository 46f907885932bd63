// A banner in a tone (VandrelTone): the tone's symbol, a title, an optional selectable
// detail ("" for none) and an optional action button (actionTitle "" for none) that emits
// actionTriggered(); the tone's colour at 0.1 behind and at 0.35 around, radius 8.
// The texts wrap in the width the button leaves them and the banner's height follows them;
// the button takes at most 45 % of the width (its label shrinks, then elides). Placed by
// hand rather than by a layout, and the height handed to an enclosing layout once more after
// it settled: a layout may keep the height a wrapped text had before its width was known,
// and the text would run out of the box (or leave it half empty).
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Rectangle {
    id: root

    property int tone: VandrelTone.Info
    property string title
    property string detail
    property string actionTitle
    readonly property color toneColor: VandrelTheme.toneColor(tone)

    signal actionTriggered

    // Wide enough for the symbol, a short text and the button; the texts' own width would
    // widen every layout the banner stands in.
    implicitWidth: 24 + symbol.width + 12 + 200 + (action.visible ? 20 + action.implicitWidth : 0)
    implicitHeight: Math.max(texts.height, symbol.height + 2, action.visible ? action.height : 0) + 24
    Layout.fillWidth: true
    onImplicitHeightChanged: settle.restart()

    // Once the current layout pass is over, an enclosing layout takes the height again (a
    // change of a Layout property makes it lay out anew).
    Timer {
        id: settle

        interval: 0
        onTriggered: root.Layout.preferredHeight = root.implicitHeight
    }
    radius: 8
    color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.1)
    border.width: 1
    border.color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.35)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title

    VandrelSymbol {
        id: symbol

        objectName: "toneSymbol"
        x: 12
        y: 14
        name: VandrelTheme.toneSymbol(root.tone)
        color: root.toneColor
        size: 16
    }

    Column {
        id: texts

        x: symbol.x + symbol.width + 12
        y: 12
        width: Math.max(0, (action.visible ? action.x - 20 : root.width - 12) - x)
        spacing: 3

        Text {
            objectName: "title"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            font: VandrelTheme.bodyEmphasized
            color: VandrelTheme.textPrimary
            wrapMode: Text.Wrap
        }

        TextEdit {
            objectName: "detail"
            width: parent.width
            visible: root.detail !== ""
            text: root.detail
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font: VandrelTheme.callout
            color: VandrelTheme.textSecondary
            selectionColor: VandrelTheme.accent
            selectedTextColor: VandrelTheme.textPrimary
            wrapMode: TextEdit.Wrap
            Accessible.name: root.detail
        }
    }

    VandrelSecondaryButton {
        id: action

        objectName: "action"
        x: root.width - 12 - width
        y: 12
        width: Math.min(implicitWidth, root.width * 0.45)
        visible: root.actionTitle !== ""
        text: root.actionTitle
        onClicked: root.actionTriggered()
    }
}
