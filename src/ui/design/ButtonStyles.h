#pragma once
// The fills and outlines of the three button styles, by state. A paint is a colour token and
// an opacity; outlines also carry a width in logical pixels (3 when focused, else 1). The
// outline ignores the pressed state; focus shows on a disabled button too.
//   fill        enabled          pressed              disabled
//   primary     accent           accent × 0.88        control
//   secondary   control          controlPressed       controlDisabled
//   header      accent           accent × 0.88        controlDisabled
//   outline     focused                 enabled       disabled
//   primary     textPrimary × 0.9, 3    accent, 1     border, 1
//   secondary   accent, 3               border, 1     divider, 1
//   header      textPrimary × 0.9, 3    accent, 1     divider, 1
#include <string_view>

namespace vandrel {

enum class ButtonStyle { primary, secondary, header };

struct ButtonPaint {
    std::string_view token;
    double opacity = 1;
    double width = 0;  // outlines only

    bool operator==(const ButtonPaint&) const = default;
};

ButtonPaint buttonFill(ButtonStyle style, bool enabled, bool pressed);
ButtonPaint buttonOutline(ButtonStyle style, bool enabled, bool focused);

}  // namespace vandrel
