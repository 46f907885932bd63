/*
 * Picks colour tokens from style and state alone, keeping nothing between calls. In buttonFill the
 * disabled state is tested before the pressed one, so a disabled button never looks pressed; in
 * buttonOutline focus is tested before either enabled state.
 */
#include "ui/design/ButtonStyles.h"

namespace vandrel {

ButtonPaint buttonFill(ButtonStyle style, bool enabled, bool pressed) {
    switch (style) {
        case ButtonStyle::primary:
            if (!enabled) return {"control"};
            return pressed ? ButtonPaint{"accent", 0.88} : ButtonPaint{"accent"};
        case ButtonStyle::secondary:
            if (!enabled) return {"controlDisabled"};
            return pressed ? ButtonPaint{"controlPressed"} : ButtonPaint{"control"};
        case ButtonStyle::header:
            if (!enabled) return {"controlDisabled"};
            return pressed ? ButtonPaint{"accent", 0.88} : ButtonPaint{"accent"};
    }
    // Reached only by a value outside the three enumerators, as each case returns.
    return {"control"};
}

ButtonPaint buttonOutline(ButtonStyle style, bool enabled, bool focused) {
    if (focused) return style == ButtonStyle::secondary ? ButtonPaint{"accent", 1, 3} : ButtonPaint{"textPrimary", 0.9, 3};
    if (enabled) return style == ButtonStyle::secondary ? ButtonPaint{"border", 1, 1} : ButtonPaint{"accent", 1, 1};
    return style == ButtonStyle::primary ? ButtonPaint{"border", 1, 1} : ButtonPaint{"divider", 1, 1};
}

}  // namespace vandrel
