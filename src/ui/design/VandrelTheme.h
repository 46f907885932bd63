#pragma once
// VandrelTheme: the design tokens every view names (QML singleton of constants). One dark
// palette whatever the desktop prefers: nineteen opaque sRGB colours (each component n/255),
// ten fonts whose point sizes are logical pixel sizes (HiDPI scales them), semibold being
// Font.DemiBold and metricValue the system fixed-pitch family; a Controls palette made of
// the tokens; the tone table; color(name) for the model's ThemeColor raw values.
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string_view>

namespace vandrel {

// The four tones of banners and badges, in this order.
namespace VandrelToneNs {
Q_NAMESPACE
QML_NAMED_ELEMENT(VandrelTone)
enum Tone { Info, Success, Warning, Danger };
Q_ENUM_NS(Tone)
}  // namespace VandrelToneNs
using VandrelTone = VandrelToneNs::Tone;

// The table behind the tones: colour token name and symbol name.
std::string_view toneColorToken(VandrelTone tone);
std::string_view toneSymbol(VandrelTone tone);

// A colour token by its name ("accent"); nothing for an unknown name.
std::optional<QColor> themeColorToken(std::string_view name);

class VandrelTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

#define VANDREL_THEME_COLOR(name) \
    Q_PROPERTY(QColor name READ name CONSTANT) \
public:                                        \
    QColor name() const { return *themeColorToken(#name); }

    VANDREL_THEME_COLOR(canvas)
    VANDREL_THEME_COLOR(headerBackground)
    VANDREL_THEME_COLOR(sidebarBackground)
    VANDREL_THEME_COLOR(panelBackground)
    VANDREL_THEME_COLOR(controlDisabled)
    VANDREL_THEME_COLOR(sidebarSelection)
    VANDREL_THEME_COLOR(control)
    VANDREL_THEME_COLOR(controlPressed)
    VANDREL_THEME_COLOR(divider)
    VANDREL_THEME_COLOR(border)
    VANDREL_THEME_COLOR(textPrimary)
    VANDREL_THEME_COLOR(textSecondary)
    VANDREL_THEME_COLOR(textTertiary)
    VANDREL_THEME_COLOR(textDisabled)
    VANDREL_THEME_COLOR(accent)
    VANDREL_THEME_COLOR(success)
    VANDREL_THEME_COLOR(verification)
    VANDREL_THEME_COLOR(warning)
    VANDREL_THEME_COLOR(danger)
#undef VANDREL_THEME_COLOR

#define VANDREL_THEME_FONT(name)              \
    Q_PROPERTY(QFont name READ name CONSTANT) \
public:                                       \
    QFont name() const;

    VANDREL_THEME_FONT(screenTitle)
    VANDREL_THEME_FONT(sectionTitle)
    VANDREL_THEME_FONT(body)
    VANDREL_THEME_FONT(bodyEmphasized)
    VANDREL_THEME_FONT(callout)
    VANDREL_THEME_FONT(buttonLabel)
    VANDREL_THEME_FONT(caption)
    VANDREL_THEME_FONT(captionEmphasized)
    VANDREL_THEME_FONT(micro)
    VANDREL_THEME_FONT(metricValue)
#undef VANDREL_THEME_FONT

public:
    explicit VandrelTheme(QObject* parent = nullptr) : QObject(parent) {}

    // What a modal popup lays over the window behind it: black at half opacity.
    Q_PROPERTY(QColor modalScrim READ modalScrim CONSTANT)
    QColor modalScrim() const { return QColor(0, 0, 0, 128); }

    // The Controls palette of windows, popups and dialogs, made of the tokens; the host sets
    // it on the application (QML cannot take a QPalette property).
    QPalette palette() const;

    // A colour token by name (the model's ThemeColor raw values among them); an unknown
    // name warns and gives textSecondary.
    Q_INVOKABLE QColor color(const QString& name) const;
    Q_INVOKABLE QColor toneColor(int tone) const;
    // `colour` for a small fill inside a scrolling list (a divider, a bar's track): alpha at
    // most 254/255, the same to the eye. The software renderer cuts every opaque item out of
    // the region it repaints; a list that moves with dozens of small cut-outs pays more for
    // that region arithmetic in every frame than the cut-outs save in painting.
    Q_INVOKABLE QColor listFill(const QColor& colour) const;
    Q_INVOKABLE QString toneSymbol(int tone) const;
    // Button paints (ButtonStyles.h); style 0 primary, 1 secondary, 2 header.
    Q_INVOKABLE QColor buttonFill(int style, bool enabled, bool pressed) const;
    Q_INVOKABLE QColor buttonOutline(int style, bool enabled, bool focused) const;
    Q_INVOKABLE double buttonOutlineWidth(int style, bool enabled, bool focused) const;

    // The system font of a logical pixel size and weight (default design).
    static QFont themeFont(int pixelSize, QFont::Weight weight);
};

}  // namespace vandrel
