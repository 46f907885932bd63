#pragma once
// The glyph table's path data (SymbolGlyphs.h) as painter paths, for SymbolGlyphItem.
//
// parseSymbolPath reads the commands the table is written in: absolute moveto, lineto,
// horizontal and vertical lineto, cubic curveto, elliptical arc (without x-axis rotation) and
// closepath (M L H V C A Z), numbers separated by spaces or commas, a command's numbers
// repeatable (an M's further pairs are linetos). The path is on the 24 × 24 grid and fills
// with the odd-even rule. Anything else (a relative command, a rotated arc, a missing number)
// gives nothing, never part of a path.
//
// symbolPainterPath is the path of a glyph by name, the whole table parsed once at the first
// call; safe from any thread (a painted item may paint on the render thread). nullptr for a
// name without a glyph.
#include <QPainterPath>

#include <optional>
#include <string_view>

namespace vandrel {

std::optional<QPainterPath> parseSymbolPath(std::string_view data);
const QPainterPath* symbolPainterPath(std::string_view name);

}  // namespace vandrel
