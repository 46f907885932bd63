// The primary button: accent fill (see VandrelButton).
import Vandrel.Design

VandrelButton {
    buttonStyle: 0
    font: VandrelTheme.buttonLabel
}
