// The text of a stable estimate: a quiet text (no figure yet) in the secondary colour, one
// with a figure in `color` (the inherited colour by default).
import QtQuick
import Vandrel.Design

Text {
    property bool quiet: false

    textFormat: Text.PlainText
    font: PlatformFonts.callout
    color: quiet ? VandrelTheme.textSecondary : VandrelTheme.textPrimary
    wrapMode: Text.Wrap
}
