// The acceptance window (see AcceptanceWindowHost.h).
#include "app/window/AcceptanceWindowHost.h"

#include <unistd.h>

#include <QScreen>

namespace vandrel::app {

AcceptanceWindowHost::AcceptanceWindowHost(WindowFactory factory, WindowList visibleWindows)
    : factory_(std::move(factory)), visibleWindows_(std::move(visibleWindows)) {}

void AcceptanceWindowHost::presentWindow() {
    if (opened_) return;
    for (const WindowInfo& info : visibleWindows_())
        if (hasVisibleOwnWindow(info, ::getpid())) return;
    QWindow* window = factory_();
    if (!window) return;
    // Set only once a window exists: when a visible main window or a null factory result ended the
    // call earlier, a later call may still open it.
    opened_ = true;
    window_ = window;
    window->setTitle(QString::fromUtf8(kAcceptanceWindowTitle));
    window->resize(1400, 900);
    if (const QScreen* screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        // Qt takes the top-left corner: on an available area of 1920 × 1080 at the origin, the
        // centre (959, 539) gives (259, 89).
        window->setPosition(available.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->requestActivate();
}

}  // namespace vandrel::app
