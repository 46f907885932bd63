// The header button of the sectioned screens: fill and outline only; the label keeps the
// caller's font, padding and height (see VandrelButton).
import Vandrel.Design

VandrelButton {
    buttonStyle: 2
}
