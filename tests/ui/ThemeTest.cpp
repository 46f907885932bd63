// The tokens: nineteen colours, ten fonts, the palette, the tones and colour names.
#include "ui/design/VandrelTheme.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include "MessageCapture.h"
#include "app_model/ThemeColor.h"
#include "ui/design/SymbolPath.h"

namespace vandrel {
namespace {

// Pins the exact channels of the listed tokens, so a shade changed in the theme has to change in
// its row here too. The rows carry no name: a failure prints the expected red, green and blue, and
// 27 27 30 fits both the canvas and the header.
TEST(VandrelTheme, ColourTokens) {
    VandrelTheme theme;
    const struct {
        QColor color;
        int red, green, blue;
    } cases[] = {
        {theme.canvas(), 27, 27, 30},           {theme.headerBackground(), 27, 27, 30},
        {theme.sidebarBackground(), 32, 32, 35}, {theme.panelBackground(), 36, 36, 39},
        {theme.controlDisabled(), 31, 31, 34},   {theme.sidebarSelection(), 40, 42, 46},
        {theme.control(), 46, 46, 50},           {theme.controlPressed(), 53, 53, 58},
        {theme.divider(), 49, 49, 53},           {theme.border(), 58, 58, 62},
        {theme.textPrimary(), 242, 242, 247},    {theme.textSecondary(), 152, 152, 159},
        {theme.textTertiary(), 110, 110, 118},   {theme.textDisabled(), 90, 90, 97},
        {theme.accent(), 10, 132, 255},          {theme.success(), 48, 209, 88},
        {theme.verification(), 191, 90, 242},    {theme.warning(), 255, 159, 10},
        {theme.danger(), 255, 69, 58},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.color, QColor::fromRgb(c.red, c.green, c.blue)) << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(c.color.alpha(), 255);
        // QColor's equality lets an extended RGB colour match a plain one with the same channels,
        // so the spec is checked by itself.
        EXPECT_EQ(c.color.spec(), QColor::Rgb);
    }
    EXPECT_EQ(theme.headerBackground(), theme.canvas());
}

// A fill inside a scrolling list keeps its colour and is never opaque; translucent stays.
TEST(VandrelTheme, ListFillIsNeverOpaque) {
    VandrelTheme theme;
    // Just the opaque inputs lose one step of alpha, 255 to 254. The scrim keeps its 128 and the
    // fully transparent colour its 0.
    const struct {
        QColor colour;
        int alpha;
    } cases[] = {
        {theme.divider(), 254},
        {QColor(202, 202, 202), 254},
        {theme.modalScrim(), 128},
        {QColor(Qt::transparent), 0},
    };
    for (const auto& c : cases) {
        const QColor fill = theme.listFill(c.colour);
        // rgb() reports an alpha of 255 whatever the colour holds, so this compares the channels
        // alone; the next line checks the alpha.
        EXPECT_EQ(fill.rgb(), c.colour.rgb()) << qPrintable(c.colour.name());
        EXPECT_EQ(fill.alpha(), c.alpha) << qPrintable(c.colour.name());
    }
}

TEST(VandrelTheme, FontTokens) {
    VandrelTheme theme;
    const struct {
        const char* name;
        QFont font;
        int pixelSize;
        QFont::Weight weight;
    } cases[] = {
        {"screenTitle", theme.screenTitle(), 17, QFont::DemiBold},
        {"sectionTitle", theme.sectionTitle(), 15, QFont::DemiBold},
        {"body", theme.body(), 13, QFont::Normal},
        {"bodyEmphasized", theme.bodyEmphasized(), 13, QFont::DemiBold},
        {"callout", theme.callout(), 12, QFont::Normal},
        {"buttonLabel", theme.buttonLabel(), 12, QFont::DemiBold},
        {"caption", theme.caption(), 11, QFont::Normal},
        {"captionEmphasized", theme.captionEmphasized(), 11, QFont::DemiBold},
        {"micro", theme.micro(), 10, QFont::Normal},
        {"metricValue", theme.metricValue(), 14, QFont::DemiBold},
    };
    for (const auto& c : cases) {
        // pixelSize() is -1 for a font sized in points, so a token has to be set in pixels to
        // pass.
        EXPECT_EQ(c.font.pixelSize(), c.pixelSize) << c.name;
        EXPECT_EQ(c.font.weight(), c.weight) << c.name;
    }
    // QFontInfo describes the font the system matched, not the one requested, so these two checks
    // also depend on the fonts installed where the test runs.
    EXPECT_TRUE(QFontInfo(theme.metricValue()).fixedPitch());
    EXPECT_FALSE(QFontInfo(theme.body()).fixedPitch());
}

TEST(VandrelTheme, TonesAndColourNames) {
    VandrelTheme theme;
    const struct {
        VandrelTone tone;
        QColor color;
        const char* symbol;
    } tones[] = {
        {VandrelToneNs::Info, theme.accent(), "info.circle.fill"},
        {VandrelToneNs::Success, theme.success(), "checkmark.circle.fill"},
        {VandrelToneNs::Warning, theme.warning(), "exclamationmark.triangle.fill"},
        {VandrelToneNs::Danger, theme.danger(), "xmark.octagon.fill"},
    };
    for (const auto& t : tones) {
        EXPECT_EQ(theme.toneColor(t.tone), t.color) << t.symbol;
        EXPECT_EQ(theme.toneSymbol(t.tone), t.symbol);
        // The lookup gives null for a name without a glyph, so a tone cannot point at a symbol
        // missing from the glyph table.
        EXPECT_NE(symbolPainterPath(t.symbol), nullptr) << t.symbol;
    }
    // Every colour the model hands to the screens names a token.
    for (ThemeColor c : {ThemeColor::accent, ThemeColor::textSecondary, ThemeColor::success, ThemeColor::warning,
                         ThemeColor::danger}) {
        EXPECT_TRUE(themeColorToken(rawValue(c))) << rawValue(c);
    }
    EXPECT_EQ(theme.color("warning"), theme.warning());
    // Set up just before the unknown name is looked up. The whole list is compared below, so the
    // lookup must warn exactly once, besides falling back to the secondary text colour.
    test::MessageCapture capture;
    EXPECT_EQ(theme.color("mauve"), theme.textSecondary());
    EXPECT_EQ(capture.taken(), QStringList({"VandrelTheme: no colour token named \"mauve\""}));
}

TEST(VandrelTheme, PaletteAndButtonPaints) {
    VandrelTheme theme;
    const QPalette p = theme.palette();
    EXPECT_EQ(p.color(QPalette::Window), theme.canvas());
    EXPECT_EQ(p.color(QPalette::WindowText), theme.textPrimary());
    EXPECT_EQ(p.color(QPalette::Highlight), theme.accent());
    // The group is named here because color() with a role alone reads the palette's current group,
    // which is Active by default.
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::ButtonText), theme.textDisabled());

    // QColor compares alpha in 16 bits: 0.88 is stored as 57671 of 65535, while an 8-bit alpha of
    // 224 would be stored as 57568 and not be equal.
    QColor dimmed = theme.accent();
    dimmed.setAlphaF(0.88f);
    EXPECT_EQ(theme.buttonFill(0, true, true), dimmed);
    // With the first flag false, kind 1 takes the disabled fill even though the second flag is
    // true; the same arguments still give an outline 3 wide.
    EXPECT_EQ(theme.buttonFill(1, false, true), theme.controlDisabled());
    EXPECT_EQ(theme.buttonOutlineWidth(1, false, true), 3);
    EXPECT_EQ(theme.buttonOutline(2, false, false), theme.divider());
}

}  // namespace
}  // namespace vandrel
