// The three button looks: fill and outline per state, fixed height, shrinking labels.
import QtQuick
import QtQuick.Layouts
import QtTest
import Vandrel.Design

GuardedTestCase {
    id: testCase

    name: "Buttons"

    Component {
        id: primary

        VandrelPrimaryButton {
            text: "Архивировать"
        }
    }

    Component {
        id: secondary

        VandrelSecondaryButton {
            text: "Отмена"
        }
    }

    Component {
        id: header

        VandrelHeaderButton {
            text: "Фильтр"
            font.pixelSize: 13
            leftPadding: 10
            rightPadding: 10
        }
    }

    function alpha(color, opacity) {
        return Qt.rgba(color.r, color.g, color.b, opacity)
    }

    function test_paints_data() {
        const t = VandrelTheme
        return [
            { tag: "primary", component: primary, enabled: true, pressed: false, focused: false,
              fill: t.accent, outline: t.accent, lineWidth: 1 },
            { tag: "primary pressed", component: primary, enabled: true, pressed: true, focused: false,
              fill: alpha(t.accent, 0.88), outline: t.accent, lineWidth: 1 },
            { tag: "primary focused", component: primary, enabled: true, pressed: false, focused: true,
              fill: t.accent, outline: alpha(t.textPrimary, 0.9), lineWidth: 3 },
            { tag: "primary disabled, pressed", component: primary, enabled: false, pressed: true, focused: false,
              fill: t.control, outline: t.border, lineWidth: 1 },
            { tag: "secondary", component: secondary, enabled: true, pressed: false, focused: false,
              fill: t.control, outline: t.border, lineWidth: 1 },
            { tag: "secondary pressed", component: secondary, enabled: true, pressed: true, focused: false,
              fill: t.controlPressed, outline: t.border, lineWidth: 1 },
            { tag: "secondary focused and pressed", component: secondary, enabled: true, pressed: true, focused: true,
              fill: t.controlPressed, outline: t.accent, lineWidth: 3 },
            { tag: "secondary disabled", component: secondary, enabled: false, pressed: false, focused: false,
              fill: t.controlDisabled, outline: t.divider, lineWidth: 1 },
            { tag: "header", component: header, enabled: true, pressed: false, focused: false,
              fill: t.accent, outline: t.accent, lineWidth: 1 },
            { tag: "header pressed", component: header, enabled: true, pressed: true, focused: false,
              fill: alpha(t.accent, 0.88), outline: t.accent, lineWidth: 1 },
            { tag: "header focused", component: header, enabled: true, pressed: false, focused: true,
              fill: t.accent, outline: alpha(t.textPrimary, 0.9), lineWidth: 3 },
            { tag: "header disabled", component: header, enabled: false, pressed: false, focused: false,
              fill: t.controlDisabled, outline: t.divider, lineWidth: 1 },
        ]
    }

    function test_paints(data) {
        const button = createTemporaryObject(data.component, testCase, { x: 20, y: 20, enabled: data.enabled })
        verify(button)
        if (data.focused)
            button.forceActiveFocus(Qt.TabFocusReason)
        if (data.pressed)
            mousePress(button)
        const fill = findChild(button, "fill")
        const outline = findChild(button, "outline")
        verify(Qt.colorEqual(fill.color, data.fill), "fill " + fill.color)
        verify(Qt.colorEqual(outline.border.color, data.outline), "outline " + outline.border.color)
        compare(outline.border.width, data.lineWidth)
        // The outline is centred on the edge.
        compare(outline.anchors.margins, -data.lineWidth / 2)
        compare(button.contentItem.color, data.enabled ? VandrelTheme.textPrimary : VandrelTheme.textDisabled)
        if (data.pressed)
            mouseRelease(button)
    }

    function test_sizes() {
        const button = createTemporaryObject(primary, testCase)
        compare(button.height, 28)
        compare(button.leftPadding, 12)
        compare(button.rightPadding, 12)
        compare(button.font.pixelSize, 12)
        compare(button.font.weight, Font.DemiBold)
        compare(button.Accessible.name, "Архивировать")
        const plain = createTemporaryObject(header, testCase)
        compare(plain.font.pixelSize, 13)
        compare(plain.leftPadding, 10)
        verify(plain.height !== 28 && plain.height === plain.implicitContentHeight)
        compare(plain.Accessible.name, "Фильтр")
    }

    Component {
        id: narrowRow

        RowLayout {
            width: 140

            VandrelSecondaryButton {
                Layout.fillWidth: true
                text: "Переместить незапущенные проекты на текущий диск"
            }
        }
    }

    function test_longLabelsShrinkThenElide() {
        const row = createTemporaryObject(narrowRow, testCase)
        const button = row.children[0]
        waitForRendering(row)
        compare(button.height, 28)
        compare(button.width, 140)
        compare(button.contentItem.fontInfo.pixelSize, 11)
        verify(button.contentItem.truncated)
        compare(button.contentItem.lineCount, 1)
    }
}
