/*
 * Each style is built anew on every call by VandrelTheme::themeFont from a pixel size and a
 * weight. Headline alone is heavier than normal, and caption2 equals caption.
 */
#include "ui/design/PlatformFonts.h"

#include "ui/design/VandrelTheme.h"

namespace vandrel {

QFont PlatformFonts::title2() { return VandrelTheme::themeFont(17, QFont::Normal); }
QFont PlatformFonts::title3() { return VandrelTheme::themeFont(15, QFont::Normal); }
QFont PlatformFonts::headline() { return VandrelTheme::themeFont(13, QFont::DemiBold); }
QFont PlatformFonts::callout() { return VandrelTheme::themeFont(12, QFont::Normal); }
QFont PlatformFonts::caption() { return VandrelTheme::themeFont(10, QFont::Normal); }
QFont PlatformFonts::caption2() { return VandrelTheme::themeFont(10, QFont::Normal); }

}  // namespace vandrel
