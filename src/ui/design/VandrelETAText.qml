// One line of time remaining from an estimate (its QML face, or null) and the caller's
// fallback seconds (or null); Format.etaText words it. Texts without a figure are drawn in
// textSecondary, the others in `figureColor`. The caller sets the font.
import QtQuick
import Vandrel.Design

Text {
    id: root

    property var estimate: null
    property var fallbackSeconds: null
    property color figureColor: VandrelTheme.textPrimary
    readonly property var eta: Format.etaText(estimate, fallbackSeconds)

    text: eta.text
    textFormat: Text.PlainText
    color: eta.quiet ? VandrelTheme.textSecondary : figureColor
    Accessible.name: text
}
