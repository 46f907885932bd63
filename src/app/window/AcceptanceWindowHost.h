#pragma once
// The acceptance window of "--dual-acceptance-user": a second window hosting the same
// shell, opened at most once per process.
//
// presentWindow(): nothing when the window was opened before (closing it does not count:
// it is never opened again); nothing when one of the visible own windows
// (`visibleWindows`) satisfies hasVisibleOwnWindow for this process (the main window is on
// screen); otherwise the window factory makes the window ("Dual-volume acceptance •
// Vandrel", 1400 × 900; its minimum, 1040 × 700 or what the shell declares, comes with
// the shell window), which is centred on its screen, shown and
// activated. GUI thread only.
#include <QPointer>
#include <QWindow>

#include <functional>
#include <vector>

#include "app/window/WindowPresence.h"

namespace vandrel::app {

inline constexpr const char* kAcceptanceWindowTitle = "Dual-volume acceptance • Vandrel";

class AcceptanceWindowHost {
public:
    // Makes the window (not yet shown); its owner is the caller's.
    using WindowFactory = std::function<QWindow*()>;
    using WindowList = std::function<std::vector<WindowInfo>()>;

    explicit AcceptanceWindowHost(WindowFactory factory, WindowList visibleWindows = visibleOwnWindows);

    void presentWindow();
    // The window once opened (null before, and after it was destroyed).
    QWindow* window() const { return window_; }
    bool opened() const { return opened_; }

private:
    WindowFactory factory_;
    WindowList visibleWindows_;
    bool opened_ = false;
    QPointer<QWindow> window_;
};

}  // namespace vandrel::app
