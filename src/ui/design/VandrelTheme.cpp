/*
 * Holds the theme's colour and tone tables and answers the theme's getters from them. Colours are
 * found by token name, tones by their index, and button paints come from the ButtonStyles
 * functions as a token with an opacity, which is resolved here to a QColor. Several places
 * dereference a looked-up token without a check, so renaming or removing a row means changing its
 * users too.
 */
#include "ui/design/VandrelTheme.h"

#include <QFontDatabase>
#include <QtDebug>

#include <algorithm>
#include <array>

#include "ui/design/ButtonStyles.h"

namespace vandrel {

namespace {

struct ColorRow {
    std::string_view name;
    int red, green, blue;
};

// Searched by name, so the order of rows is free. Each VANDREL_THEME_COLOR getter in the header
// needs a row with exactly its name.
constexpr std::array<ColorRow, 19> kColors{{
    {"canvas", 27, 27, 30},
    {"headerBackground", 27, 27, 30},
    {"sidebarBackground", 32, 32, 35},
    {"panelBackground", 36, 36, 39},
    {"controlDisabled", 31, 31, 34},
    {"sidebarSelection", 40, 42, 46},
    {"control", 46, 46, 50},
    {"controlPressed", 53, 53, 58},
    {"divider", 49, 49, 53},
    {"border", 58, 58, 62},
    {"textPrimary", 242, 242, 247},
    {"textSecondary", 152, 152, 159},
    {"textTertiary", 110, 110, 118},
    {"textDisabled", 90, 90, 97},
    {"accent", 10, 132, 255},
    {"success", 48, 209, 88},
    {"verification", 191, 90, 242},
    {"warning", 255, 159, 10},
    {"danger", 255, 69, 58},
}};

struct ToneRow {
    std::string_view color;
    std::string_view symbol;
};

// Indexed by the Tone enum, so the rows must stay in the order Info, Success, Warning, Danger.
// Each colour must be a name in kColors.
constexpr std::array<ToneRow, 4> kTones{{
    {"accent", "info.circle.fill"},
    {"success", "checkmark.circle.fill"},
    {"warning", "exclamationmark.triangle.fill"},
    {"danger", "xmark.octagon.fill"},
}};

// Maps the integer from QML; a value other than 0 or 2, such as -1 or 7, becomes secondary.
ButtonStyle buttonStyle(int style) {
    return style == 0 ? ButtonStyle::primary : style == 2 ? ButtonStyle::header : ButtonStyle::secondary;
}

QColor paintColor(const ButtonPaint& paint) {
    // The paint's token must be in kColors, as the result is dereferenced unchecked.
    QColor color = *themeColorToken(paint.token);
    color.setAlphaF(float(paint.opacity));
    return color;
}

// A tone outside 0 to 3 falls back to row 0, Info, so a stray integer from QML cannot index past
// the table.
const ToneRow& toneRow(int tone) { return kTones[tone >= 0 && tone < 4 ? std::size_t(tone) : 0]; }

}  // namespace

std::optional<QColor> themeColorToken(std::string_view name) {
    for (const auto& row : kColors) {
        if (row.name == name) return QColor::fromRgb(row.red, row.green, row.blue);
    }
    return std::nullopt;
}

std::string_view toneColorToken(VandrelTone tone) { return toneRow(tone).color; }
std::string_view toneSymbol(VandrelTone tone) { return toneRow(tone).symbol; }

// Starts from the desktop's general font, so the family follows the system while size and weight
// are fixed here.
QFont VandrelTheme::themeFont(int pixelSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont VandrelTheme::screenTitle() const { return themeFont(17, QFont::DemiBold); }
QFont VandrelTheme::sectionTitle() const { return themeFont(15, QFont::DemiBold); }
QFont VandrelTheme::body() const { return themeFont(13, QFont::Normal); }
QFont VandrelTheme::bodyEmphasized() const { return themeFont(13, QFont::DemiBold); }
QFont VandrelTheme::callout() const { return themeFont(12, QFont::Normal); }
QFont VandrelTheme::buttonLabel() const { return themeFont(12, QFont::DemiBold); }
QFont VandrelTheme::caption() const { return themeFont(11, QFont::Normal); }
QFont VandrelTheme::captionEmphasized() const { return themeFont(11, QFont::DemiBold); }
QFont VandrelTheme::micro() const { return themeFont(10, QFont::Normal); }

// Does not go through themeFont, which starts from the proportional system font; this one needs
// the fixed-pitch family.
QFont VandrelTheme::metricValue() const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

QPalette VandrelTheme::palette() const {
    QPalette p;
    // Without a colour group, setColor writes the role for the active, inactive and disabled
    // groups alike.
    const auto set = [&p](QPalette::ColorRole role, const char* token) { p.setColor(role, *themeColorToken(token)); };
    set(QPalette::Window, "canvas");
    set(QPalette::WindowText, "textPrimary");
    set(QPalette::Base, "panelBackground");
    set(QPalette::AlternateBase, "sidebarBackground");
    set(QPalette::Text, "textPrimary");
    set(QPalette::PlaceholderText, "textTertiary");
    set(QPalette::Button, "control");
    set(QPalette::ButtonText, "textPrimary");
    set(QPalette::BrightText, "textPrimary");
    set(QPalette::Highlight, "accent");
    set(QPalette::HighlightedText, "textPrimary");
    set(QPalette::Link, "accent");
    set(QPalette::ToolTipBase, "panelBackground");
    set(QPalette::ToolTipText, "textPrimary");
    // The Basic style fills progress, busy indicators and checked controls with Dark and
    // draws their tracks with Midlight.
    set(QPalette::Light, "controlPressed");
    set(QPalette::Midlight, "control");
    set(QPalette::Mid, "controlPressed");
    set(QPalette::Dark, "accent");
    set(QPalette::Shadow, "canvas");
    // Must come after the calls above, which would otherwise overwrite the disabled colours with
    // the normal ones.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, *themeColorToken("textDisabled"));
    }
    p.setColor(QPalette::Disabled, QPalette::Button, *themeColorToken("controlDisabled"));
    return p;
}

QColor VandrelTheme::color(const QString& name) const {
    if (auto found = themeColorToken(name.toStdString())) return *found;
    qWarning("VandrelTheme: no colour token named \"%s\"", qPrintable(name));
    return textSecondary();
}

QColor VandrelTheme::toneColor(int tone) const { return *themeColorToken(toneRow(tone).color); }
QColor VandrelTheme::listFill(const QColor& colour) const {
    QColor fill = colour;
    // An opaque colour goes from 255 to 254, while one at 128 stays as it is.
    fill.setAlpha(std::min(colour.alpha(), 254));
    return fill;
}
QString VandrelTheme::toneSymbol(int tone) const {
    const std::string_view symbol = toneRow(tone).symbol;
    // The length is passed because a string_view need not end in a zero byte.
    return QString::fromUtf8(symbol.data(), qsizetype(symbol.size()));
}

QColor VandrelTheme::buttonFill(int style, bool enabled, bool pressed) const {
    // The qualifier is needed: inside the class the plain name finds this member and hides the
    // free function.
    return paintColor(vandrel::buttonFill(buttonStyle(style), enabled, pressed));
}
QColor VandrelTheme::buttonOutline(int style, bool enabled, bool focused) const {
    return paintColor(vandrel::buttonOutline(buttonStyle(style), enabled, focused));
}
double VandrelTheme::buttonOutlineWidth(int style, bool enabled, bool focused) const {
    // Reads the same paint as buttonOutline, so pass both the same arguments to get a colour and a
    // width that belong together.
    return vandrel::buttonOutline(buttonStyle(style), enabled, focused).width;
}

}  // namespace vandrel
