// A symbol of our own glyph table, tinted, in a square of `size` logical pixels
// (SymbolGlyphItem.h). A name without a glyph draws nothing and warns; an empty name draws
// nothing. Drawn once into the item's image, not again in every frame.
import QtQuick
import Vandrel.Design

SymbolGlyph {
    color: VandrelTheme.textPrimary
    size: 16
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true
}
