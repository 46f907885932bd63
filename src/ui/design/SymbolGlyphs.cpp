/*
 * Keeps the symbol outlines in a table fixed at compile time and answers two questions about it:
 * which outline belongs to a name, and which names exist. Both functions walk the same table, so a
 * new entry is found and listed without further changes. Nothing is allocated for the outlines
 * themselves: callers get views into string literals, which live as long as the program. The table
 * is constant, so both functions may be called from several threads at once.
 */
#include "ui/design/SymbolGlyphs.h"

#include <array>

namespace vandrel {

namespace {

// One table row. Both members are views and own no text, so a row must be built from string
// literals or other storage that outlives the table.
struct Glyph {
    std::string_view name;
    // SVG path data with absolute commands only (capital letters), in the coordinates of the glyph
    // grid. Each subpath is closed with Z, and adjacent literals join into one string, so a piece
    // that is continued needs its trailing space.
    std::string_view path;
};


// The size must follow the number of rows: too many rows do not compile, too few leave blank
// entries that symbolGlyphNames() would list. A full circle takes two half arcs, since an arc that
// ends where it starts draws nothing. Inner outlines cut holes by the even-odd rule: the circles
// of "circle" run the same way round, with radii 10 and 8.2, and leave a ring 1.8 wide.
// Overlapping parts would cancel out likewise, so badge discs keep clear of the body, as with y 13
// against 11.5 in "externaldrive.badge.plus".
constexpr std::array<Glyph, 26> kGlyphs{{
    {"info.circle.fill",
     "M2 12 A10 10 0 1 0 22 12 A10 10 0 1 0 2 12 Z "
     "M10.7 7 A1.3 1.3 0 1 0 13.3 7 A1.3 1.3 0 1 0 10.7 7 Z M11 10 H13 V18 H11 Z"},
    {"checkmark.circle.fill",
     "M2 12 A10 10 0 1 0 22 12 A10 10 0 1 0 2 12 Z "
     "M6.8 12.6 L8.2 11.2 L10.7 13.7 L15.8 8.6 L17.2 10 L10.7 16.5 Z"},
    {"exclamationmark.triangle.fill",
     "M12 2.2 L23 21 H1 Z M11 8.5 H13 L12.7 15 H11.3 Z M10.8 17.6 A1.2 1.2 0 1 0 13.2 17.6 A1.2 1.2 0 1 0 10.8 17.6 Z"},
    {"xmark.octagon.fill",
     "M7.9 2 H16.1 L22 7.9 V16.1 L16.1 22 H7.9 L2 16.1 V7.9 Z "
     "M8.3 9.7 L9.7 8.3 L12 10.6 L14.3 8.3 L15.7 9.7 L13.4 12 L15.7 14.3 L14.3 15.7 L12 13.4 L9.7 15.7 L8.3 14.3 "
     "L10.6 12 Z"},
    {"chevron.right", "M8.3 4.4 L9.7 3 L18.7 12 L9.7 21 L8.3 19.6 L15.9 12 Z"},
    {"tray",
     "M2 13 L5.5 4 H18.5 L22 13 V20 H2 Z M6.8 5.6 L4.3 12 H9 A3 2 0 0 0 15 12 H19.7 L17.2 5.6 Z "
     "M3.6 13.6 V18.4 H20.4 V13.6 H16.3 A4.4 3 0 0 1 7.7 13.6 Z"},
    {"externaldrive",
     "M2 8 A2 2 0 0 1 4 6 H20 A2 2 0 0 1 22 8 V16 A2 2 0 0 1 20 18 H4 A2 2 0 0 1 2 16 Z "
     "M3.6 8 V16 A0.4 0.4 0 0 0 4 16.4 H20 A0.4 0.4 0 0 0 20.4 16 V8 A0.4 0.4 0 0 0 20 7.6 H4 A0.4 0.4 0 0 0 3.6 8 Z "
     "M16.2 12 A1.1 1.1 0 1 0 18.4 12 A1.1 1.1 0 1 0 16.2 12 Z"},
    {"arrow.down.circle.fill",
     "M2 12 A10 10 0 1 0 22 12 A10 10 0 1 0 2 12 Z "
     "M11 6 H13 V13.2 L15.6 10.6 L17 12 L12 17 L7 12 L8.4 10.6 L11 13.2 Z"},
    {"pause.circle.fill",
     "M2 12 A10 10 0 1 0 22 12 A10 10 0 1 0 2 12 Z M8.5 7 H11 V17 H8.5 Z M13 7 H15.5 V17 H13 Z"},
    {"hourglass",
     "M5 2 H19 V4 H17.5 V7 L13.6 12 L17.5 17 V20 H19 V22 H5 V20 H6.5 V17 L10.4 12 L6.5 7 V4 H5 Z "
     "M8.5 4 V6.4 L12 10.9 L15.5 6.4 V4 Z M8.5 20 H15.5 V17.6 L12 13.1 L8.5 17.6 Z"},
    {"shippingbox.fill",
     "M12 2 L21 6.5 V17.5 L12 22 L3 17.5 V6.5 Z "
     "M3.8 7.2 L12 11.3 L20.2 7.2 L20.6 8 L12.4 12.1 V21 H11.6 V12.1 L3.4 8 Z"},
    {"externaldrive.badge.plus",
     "M1 3 H19 V11.5 H1 Z M2.6 4.6 V9.9 H17.4 V4.6 Z M14.5 7.25 A1 1 0 1 0 16.5 7.25 A1 1 0 1 0 14.5 7.25 Z "
     "M13 18 A5 5 0 1 0 23 18 A5 5 0 1 0 13 18 Z "
     "M17.2 15 H18.8 V17.2 H21 V18.8 H18.8 V21 H17.2 V18.8 H15 V17.2 H17.2 Z"},
    {"externaldrive.badge.exclamationmark",
     "M1 3 H19 V11.5 H1 Z M2.6 4.6 V9.9 H17.4 V4.6 Z M14.5 7.25 A1 1 0 1 0 16.5 7.25 A1 1 0 1 0 14.5 7.25 Z "
     "M13 18 A5 5 0 1 0 23 18 A5 5 0 1 0 13 18 Z "
     "M17.2 14.8 H18.8 L18.6 19 H17.4 Z M17.2 20.7 A0.8 0.8 0 1 0 18.8 20.7 A0.8 0.8 0 1 0 17.2 20.7 Z"},
    {"folder.badge.questionmark",
     "M1 5 A1.5 1.5 0 0 1 2.5 3.5 H8 L10 5.5 H17.5 A1.5 1.5 0 0 1 19 7 V11.5 H1 Z "
     "M13 18 A5 5 0 1 0 23 18 A5 5 0 1 0 13 18 Z "
     "M15.8 16.6 A2.2 2.2 0 1 1 19.4 18.3 L18.8 18.8 V19.4 H17.2 V18.1 L18.3 17.3 A0.7 0.7 0 1 0 17.3 16.6 Z "
     "M17.2 20.7 A0.8 0.8 0 1 0 18.8 20.7 A0.8 0.8 0 1 0 17.2 20.7 Z"},
    {"externaldrive.badge.xmark",
     "M1 5 A2 2 0 0 1 3 3 H15 A2 2 0 0 1 17 5 V11 A2 2 0 0 1 15 13 H3 A2 2 0 0 1 1 11 Z "
     "M2.6 5 V11 A0.4 0.4 0 0 0 3 11.4 H15 A0.4 0.4 0 0 0 15.4 11 V5 A0.4 0.4 0 0 0 15 4.6 H3 A0.4 0.4 0 0 0 2.6 5 Z "
     "M11.6 8 A1 1 0 1 0 13.6 8 A1 1 0 1 0 11.6 8 Z "
     "M13.5 18.5 A5 5 0 1 0 23.5 18.5 A5 5 0 1 0 13.5 18.5 Z "
     "M15.9 17.3 L17.3 15.9 L18.5 17.1 L19.7 15.9 L21.1 17.3 L19.9 18.5 L21.1 19.7 L19.7 21.1 L18.5 19.9 L17.3 21.1 "
     "L15.9 19.7 L17.1 18.5 Z"},
    {"externaldrive.fill",
     "M2 8 A2 2 0 0 1 4 6 H20 A2 2 0 0 1 22 8 V16 A2 2 0 0 1 20 18 H4 A2 2 0 0 1 2 16 Z "
     "M16.2 12 A1.1 1.1 0 1 0 18.4 12 A1.1 1.1 0 1 0 16.2 12 Z M5 11.3 H12 V12.7 H5 Z"},
    {"archivebox.fill",
     "M2 3.5 H22 V8 H2 Z M3.5 9.2 H20.5 V20 A1 1 0 0 1 19.5 21 H4.5 A1 1 0 0 1 3.5 20 Z M9 11.5 V13.5 H15 V11.5 Z"},
    {"list.bullet.rectangle",
     "M2 6 A2 2 0 0 1 4 4 H20 A2 2 0 0 1 22 6 V18 A2 2 0 0 1 20 20 H4 A2 2 0 0 1 2 18 Z M3.6 5.6 V18.4 H20.4 V5.6 Z "
     "M6 8 H8 V10 H6 Z M10 8.2 H18 V9.8 H10 Z M6 11 H8 V13 H6 Z M10 11.2 H18 V12.8 H10 Z "
     "M6 14 H8 V16 H6 Z M10 14.2 H18 V15.8 H10 Z"},
    {"magnifyingglass",
     "M3 10 A7 7 0 1 0 17 10 A7 7 0 1 0 3 10 Z M4.8 10 A5.2 5.2 0 1 0 15.2 10 A5.2 5.2 0 1 0 4.8 10 Z "
     "M14.25 15.65 L15.65 14.25 L21.6 20.2 L20.2 21.6 Z"},
    {"gearshape.fill",
     "M19.97 10.09 L22.4 10.52 L22.4 13.48 L19.97 13.91 L18.99 16.28 L20.4 18.3 L18.3 20.4 L16.28 18.99 "
     "L13.91 19.97 L13.48 22.4 L10.52 22.4 L10.09 19.97 L7.72 18.99 L5.7 20.4 L3.6 18.3 L5.01 16.28 L4.03 13.91 "
     "L1.6 13.48 L1.6 10.52 L4.03 10.09 L5.01 7.72 L3.6 5.7 L5.7 3.6 L7.72 5.01 L10.09 4.03 L10.52 1.6 L13.48 1.6 "
     "L13.91 4.03 L16.28 5.01 L18.3 3.6 L20.4 5.7 L18.99 7.72 Z M8.6 12 A3.4 3.4 0 1 0 15.4 12 A3.4 3.4 0 1 0 8.6 12 Z"},
    {"waveform.path.ecg",
     "M1 11 H6.4 L8.6 5.2 L12.1 17.6 L15 7.8 L17.2 11 H23 V13 H16.2 L15.3 11.7 L12.1 22.4 L8.5 10.1 L7.5 13 H1 Z"},
    {"checkmark.shield.fill",
     "M12 1.5 L21 5 V11 C21 16.5 17.2 20.6 12 22.5 C6.8 20.6 3 16.5 3 11 V5 Z "
     "M7.3 12.1 L8.7 10.7 L10.8 12.8 L15.3 8.3 L16.7 9.7 L10.8 15.6 Z"},
    {"externaldrive.fill.badge.checkmark",
     "M1 3 A1.5 1.5 0 0 1 2.5 1.5 H17.5 A1.5 1.5 0 0 1 19 3 V10 A1.5 1.5 0 0 1 17.5 11.5 H2.5 A1.5 1.5 0 0 1 1 10 Z "
     "M14.5 6.5 A1 1 0 1 0 16.5 6.5 A1 1 0 1 0 14.5 6.5 Z "
     "M13 18 A5 5 0 1 0 23 18 A5 5 0 1 0 13 18 Z "
     "M15.2 18.1 L16.3 17 L17.4 18.1 L19.8 15.7 L20.9 16.8 L17.4 20.3 Z"},
    {"arrow.triangle.2.circlepath.circle.fill",
     "M2 12 A10 10 0 1 0 22 12 A10 10 0 1 0 2 12 Z "
     "M6.5 11.5 A5.5 5.5 0 0 1 16.4 8.2 L17.8 6.8 V11 H13.6 L15.2 9.4 A3.8 3.8 0 0 0 8.2 11.5 Z "
     "M17.5 12.5 A5.5 5.5 0 0 1 7.6 15.8 L6.2 17.2 V13 H10.4 L8.8 14.6 A3.8 3.8 0 0 0 15.8 12.5 Z"},
    {"largecircle.fill.circle",
     "M2 12 A10 10 0 1 0 22 12 A10 10 0 1 0 2 12 Z M3.8 12 A8.2 8.2 0 1 0 20.2 12 A8.2 8.2 0 1 0 3.8 12 Z "
     "M6.5 12 A5.5 5.5 0 1 0 17.5 12 A5.5 5.5 0 1 0 6.5 12 Z"},
    {"circle", "M2 12 A10 10 0 1 0 22 12 A10 10 0 1 0 2 12 Z M3.8 12 A8.2 8.2 0 1 0 20.2 12 A8.2 8.2 0 1 0 3.8 12 Z"},
}};

}  // namespace

// Searches the rows in order and returns the first match, so a duplicate name further down would
// never be reached. The returned view stays valid for the whole run and needs no copy.
std::optional<std::string_view> symbolGlyphPath(std::string_view name) {
    for (const auto& glyph : kGlyphs) {
        // The whole name must match, case included: "externaldrive" does not find
        // "externaldrive.fill", whatever the order of the rows.
        if (glyph.name == name) return glyph.path;
    }
    // An unknown name is an ordinary result, told apart from a found outline by the empty
    // optional.
    return std::nullopt;
}

// Gives the names in table order, not sorted. Each call builds a new vector that the caller may
// change freely; the views in it still point at the table's literals and stay valid after the
// vector is gone.
std::vector<std::string_view> symbolGlyphNames() {
    std::vector<std::string_view> names;
    for (const auto& glyph : kGlyphs) names.push_back(glyph.name);
    return names;
}

}  // namespace vandrel
