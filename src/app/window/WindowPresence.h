#pragma once
// Whether the program already shows a window of its own, and whether a graphical session
// exists at all.
//
// hasVisibleOwnWindow(info, pid) is true when all hold: the owner's process id is present
// and equals `pid`; the layer is present and 0; width and height are present, at least
// 600 and at least 500. Anything missing makes it false. windowInfoOf describes one of our
// own top-level windows: this process, layer 0 for windows and dialogs (1 for every other
// kind: pop-ups, tool tips, splash screens…), its size in device-independent pixels.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QWindow;

namespace vandrel::app {

struct WindowInfo {
    std::optional<long long> ownerProcessID;
    std::optional<long long> layer;
    std::optional<double> width;
    std::optional<double> height;
};

bool hasVisibleOwnWindow(const WindowInfo& info, pid_t processID);
WindowInfo windowInfoOf(const QWindow& window);
// The visible top-level windows of this process, described by windowInfoOf.
std::vector<WindowInfo> visibleOwnWindows();

// A graphical session: DISPLAY or WAYLAND_DISPLAY set and not empty, or QT_QPA_PLATFORM
// naming a platform that needs none ("offscreen", "minimal", "vnc", with or without
// options after ":"). `variable` reads the environment (getenv in the program).
bool hasGraphicalSession(const std::function<const char*(const char*)>& variable);
inline constexpr std::string_view kNoGraphicalSessionMessage =
    "Vandrel: нет графического сеанса (DISPLAY и WAYLAND_DISPLAY не заданы).";

// What the window holds: the shell with its routes, or the layout by sections.
enum class WindowLayout { shell, sections };
struct WindowLayoutChoice {
    WindowLayout layout = WindowLayout::shell;
    // The value named no layout: the caller says so once (kUnknownWindowLayoutMessage).
    bool unknownValue = false;

    bool operator==(const WindowLayoutChoice&) const = default;
};
// The layout asked by VANDREL_WINDOW_LAYOUT's value (null: unset): unset or empty gives the
// shell; exactly "sections" the sections; any other text the shell and unknownValue.
WindowLayoutChoice windowLayoutChoice(const char* value);
inline constexpr const char* kWindowLayoutVariable = "VANDREL_WINDOW_LAYOUT";
inline constexpr std::string_view kUnknownWindowLayoutMessage =
    "Vandrel: VANDREL_WINDOW_LAYOUT понимает только значение sections; открыто обычное окно.";

}  // namespace vandrel::app
