// The secondary button, the style screens use unless they ask for another (see VandrelButton).
import Vandrel.Design

VandrelButton {
    buttonStyle: 1
    font: VandrelTheme.buttonLabel
}
