#pragma once
// The colour tokens of the design system that the view model hands to the screens (a queue
// row's status colour). QML maps the raw value to the palette of its theme singleton.
#include <string_view>

namespace vandrel {

enum class ThemeColor { accent, textSecondary, success, warning, danger };

// The token's name in the theme ("accent", "textSecondary", …).
constexpr std::string_view rawValue(ThemeColor color) {
    switch (color) {
        case ThemeColor::accent: return "accent";
        case ThemeColor::textSecondary: return "textSecondary";
        case ThemeColor::success: return "success";
        case ThemeColor::warning: return "warning";
        case ThemeColor::danger: return "danger";
    }
    return "textSecondary";
}

}  // namespace vandrel
