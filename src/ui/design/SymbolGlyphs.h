#pragma once
// Our own vector glyphs for the symbol names the screens use ("info.circle.fill"): SVG path
// data on a 24 × 24 grid, filled with the odd-even rule (an inner sub-path cuts a hole).
// VandrelSymbol draws them tinted at any size.
#include <optional>
#include <string_view>
#include <vector>

namespace vandrel {

// The path data of a symbol; nothing for a name without a glyph.
std::optional<std::string_view> symbolGlyphPath(std::string_view name);
// Every symbol name that has a glyph, in table order.
std::vector<std::string_view> symbolGlyphNames();

}  // namespace vandrel
