#pragma once
// A private virtual X server (Xvfb) for window tests, and the X tools that describe its
// windows. The server picks a free display number itself (-displayfd) and listens on no TCP
// port; it is ended on destruction (SIGTERM, so that it removes its lock file and socket).
// Tests skip with reason() when Xvfb or the X tools are missing.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace vandrel::test {

// How long a test waits on the program it drives on the display (a window, a state, its end)
// before it reports the program as stuck: far past what a loaded machine takes, and below
// CTest's time limit of the X tests (900 s), so the report is the test's own.
inline constexpr std::chrono::seconds kProgramPatience{600};

// The whole screen as read from the server: `pixels` row by row, each 0xffRRGGBB.
struct ScreenPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// One top-level window as xwininfo lists it.
struct XWindow {
    std::string id;  // "0x20000c"
    std::string name;
    int width = 0;
    int height = 0;
};

class XvfbDisplay {
public:
    // Starts the server with one screen of `screen` ("<width>x<height>x<depth>") and waits
    // until it takes connections.
    explicit XvfbDisplay(const std::string& screen = "1600x1000x24");
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Empty when the server runs; otherwise why not (to skip with).
    const std::string& reason() const { return reason_; }
    // ":<number>"
    const std::string& display() const { return display_; }

    // The named children of the root window (xwininfo -root -children).
    std::vector<XWindow> windows() const;
    // The window's _NET_WM_PID, or nullopt when it has none (xprop).
    std::optional<long> windowProcessID(const std::string& id) const;
    // Whether the window is mapped (on screen) (xwininfo).
    bool isMapped(const std::string& id) const;
    // The screen's pixels now (the root window's image, read over a connection of the test's
    // own); nullopt when the server does not give them or keeps them in another form than
    // 32 bits a pixel at depth 24.
    std::optional<ScreenPixels> grab() const;

private:
    // Whether a client connects and reads the root window now.
    bool answers() const;
    std::string runTool(const std::vector<std::string>& argv) const;

    TempDir dir_;
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
    std::string reason_;
};

}  // namespace vandrel::test
