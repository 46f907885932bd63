// What the source folder tree decides for a folder from plain values: the five include states
// (code, text, symbol, colour, hint) of a configuration with a chosen root and an excluded
// child, the tooltip and the accessible labels, the exclusion count, the indents and when the
// loading line stands.
#include "ui/design/SymbolGlyphs.h"
#include "support/Unicode.h"
#include "ui/sections/SourceFolderTreeDerivations.h"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace {

// Lowers the path with the Unicode helper, so the lower-cased path is not limited to ASCII
// letters.
DropboxSourceFolder folder(const std::string& id, const std::string& path) {
    const auto slash = path.find_last_of('/');
    return {id, path.substr(slash + 1), path, unicode::lowercased(path)};
}

TEST(SourceFolderTreeStatesTest, FiveStatesOfAChosenRootWithAnExcludedChild) {
    SourceConfiguration configuration;
    configuration.setFolderSelected(folder("id:a", "/Shoots"), true);
    // The exclusion lies inside the chosen root, which is what makes states 2 and 3 possible: 2
    // for the excluded folder itself and 3 for folders below it.
    configuration.setFolderIncluded(folder("id:x", "/Shoots/Old"), false);
    // Folders are matched by lower-cased path and not by id: "id:x2" with /shoots/old gets code 2
    // just like "id:x". The whole path counts, so /Clients/Shoots stays at 4 although its last
    // part has the name of the chosen root.
    const struct {
        DropboxSourceFolder folder;
        int code;
        const char* text;
        const char* symbol;
        const char* tone;
        const char* hint;
    } cases[] = {
        {folder("id:a", "/Shoots"), 0, "Включено явно", "checkmark.square.fill", "accent", "Отключить корневой источник"},
        {folder("id:b", "/Shoots/2026"), 1, "Включено от родительской папки", "minus.square.fill", "accent",
         "Исключить эту вложенную папку вручную"},
        {folder("id:x", "/Shoots/Old"), 2, "Исключено вручную", "xmark.square.fill", "warning",
         "Снова включить эту вложенную папку"},
        {folder("id:x2", "/shoots/old"), 2, "Исключено вручную", "xmark.square.fill", "warning",
         "Снова включить эту вложенную папку"},
        {folder("id:y", "/Shoots/Old/Day 1"), 3, "Исключено родительской папкой", "xmark.square", "warning",
         "Сначала включите исключённую родительскую папку"},
        {folder("id:c", "/Clients"), 4, "Источник не выбран", "square", "textSecondary",
         "Сначала включите корневую Dropbox-папку"},
        {folder("id:d", "/Clients/Shoots"), 4, "Источник не выбран", "square", "textSecondary",
         "Сначала включите корневую Dropbox-папку"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.pathDisplay + " " + c.folder.id);
        const int code = includeStateCode(configuration.folderSelectionState(c.folder));
        EXPECT_EQ(code, c.code);
        const IncludeStateFace& face = includeStateFace(code);
        EXPECT_EQ(face.text, c.text);
        EXPECT_EQ(face.symbol, c.symbol);
        EXPECT_EQ(face.tone, c.tone);
        EXPECT_EQ(face.hint, c.hint);
        // The symbol is a name looked up at drawing time; this catches a name that has no glyph.
        EXPECT_TRUE(symbolGlyphPath(face.symbol).has_value()) << "a glyph to draw";
    }
    // A code outside 0 to 4 falls back to the face of code 4.
    EXPECT_EQ(includeStateFace(7).text, "Источник не выбран") << "an unknown code draws as unchosen";
}

TEST(SourceFolderTreeStatesTest, LocksByDepthAndState) {
    // A folder is locked when its depth is above 0 and its code is 3 or 4. The rows for depth 0
    // show that even code 3 leaves a top-level folder free, and the row for depth 4 that the rule
    // does not stop at the first level.
    const struct {
        std::int64_t depth;
        int code;
        bool locked;
    } cases[] = {{0, 0, false}, {0, 3, false}, {0, 4, false}, {1, 0, false}, {1, 1, false},
                 {1, 2, false}, {1, 3, true},  {1, 4, true},  {4, 3, true}};
    for (const auto& c : cases) EXPECT_EQ(includeToggleLocked(c.depth, c.code), c.locked) << c.depth << " " << c.code;
}

TEST(SourceFolderTreeStatesTest, ToolTipLabelsAndCount) {
    // Markup characters in a folder name come through unchanged, neither escaped nor removed, so
    // whatever shows the tooltip has to treat it as plain text.
    EXPECT_EQ(folderRowToolTip("/Shoots/<b>Old</b>", 2), "/Shoots/<b>Old</b> • Исключено вручную");
    EXPECT_EQ(folderChevronLabel("Old", false), "Показать подпапки Old");
    EXPECT_EQ(folderChevronLabel("Old", true), "Свернуть Old");
    EXPECT_EQ(folderCheckboxLabel("Old", 1), "Old: Включено от родительской папки");
    EXPECT_EQ(excludedCountText(0), "Исключено вручную: 0");
    // A four-digit number shows that no thousands separator is put in.
    EXPECT_EQ(excludedCountText(1234), "Исключено вручную: 1234") << "plain digits";
    EXPECT_TRUE(symbolGlyphPath("chevron.down") && symbolGlyphPath("chevron.right") && symbolGlyphPath("folder.fill"));
}

TEST(SourceFolderTreeStatesTest, IndentsAndTheLoadingLine) {
    const struct {
        std::int64_t depth;
        int row, status;
    } indents[] = {{0, 0, 56}, {1, 18, 74}, {3, 54, 110}};
    for (const auto& c : indents) {
        EXPECT_EQ(folderRowIndent(c.depth), c.row) << c.depth;
        EXPECT_EQ(folderStatusIndent(c.depth), c.status) << c.depth;
    }
    // The line stands only when the folder is open, its page is loading and no children are stored
    // yet. A stored list, even an empty one, means the first page has been read.
    const struct {
        bool expanded, loading, stored, shown;
    } lines[] = {
        {true, true, false, true},    // the first page is read
        {true, true, true, false},    // a further page: the button only
        {true, false, false, false},  // nothing read
        {false, true, false, false},  // collapsed
    };
    // A failure prints the three flags as digits, so 110 is the first row of the table.
    for (const auto& c : lines)
        EXPECT_EQ(folderLoadingLineShown(c.expanded, c.loading, c.stored), c.shown)
            << c.expanded << c.loading << c.stored;
}

}  // namespace
}  // namespace vandrel
