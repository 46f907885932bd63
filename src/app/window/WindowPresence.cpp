// Own windows on screen and the graphical session (see WindowPresence.h).
#include "app/window/WindowPresence.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QWindow>

#include <array>
#include <string_view>

namespace vandrel::app {

bool hasVisibleOwnWindow(const WindowInfo& info, pid_t processID) {
    // Each optional is tested before it is read. Both size limits are inclusive: 600 × 500 passes,
    // 599 × 900 does not.
    return info.ownerProcessID && *info.ownerProcessID == processID && info.layer && *info.layer == 0 && info.width &&
           *info.width >= 600 && info.height && *info.height >= 500;
}

WindowInfo windowInfoOf(const QWindow& window) {
    const Qt::WindowType type = window.type();
    // type() leaves out the window hint flags, so a frameless or stay-on-top window still counts
    // as ordinary.
    const bool ordinary = type == Qt::Window || type == Qt::Dialog;
    return WindowInfo{static_cast<long long>(::getpid()), ordinary ? 0 : 1, static_cast<double>(window.width()),
                      static_cast<double>(window.height())};
}

std::vector<WindowInfo> visibleOwnWindows() {
    std::vector<WindowInfo> windows;
    for (const QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible()) windows.push_back(windowInfoOf(*window));
    return windows;
}

bool hasGraphicalSession(const std::function<const char*(const char*)>& variable) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = variable(name);
        if (value && *value) return true;
    }
    const char* platform = variable("QT_QPA_PLATFORM");
    if (!platform) return false;
    // Without a colon find gives npos and substr keeps the whole text; "offscreen:x" is cut to
    // "offscreen". The comparison below is exact, so "xcb" alone, with neither display variable
    // set, gives false.
    const std::string_view name = std::string_view(platform).substr(0, std::string_view(platform).find(':'));
    constexpr std::array<std::string_view, 3> displayless = {"offscreen", "minimal", "vnc"};
    for (std::string_view candidate : displayless)
        if (name == candidate) return true;
    return false;
}

WindowLayoutChoice windowLayoutChoice(const char* value) {
    if (!value || !*value) return {};
    // The match is case-sensitive and takes no surrounding spaces: "Sections" falls through to the
    // shell with unknownValue set, while an empty value has already returned the defaults without
    // that flag.
    if (std::string_view(value) == "sections") return {WindowLayout::sections, false};
    return {WindowLayout::shell, true};
}

}  // namespace vandrel::app
