// The private X server (see XvfbDisplay.h).
#include "support/XvfbDisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace vandrel::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kXwininfo = "/usr/bin/xwininfo";
constexpr const char* kXprop = "/usr/bin/xprop";
// Held while a server starts, until it has named its display: servers started at once by
// parallel tests then never race each other for one display number's lock file.
constexpr const char* kStartLock = "/tmp/vandrel-test-xvfb-start.lock";

// An exclusive lock on kStartLock for its lifetime (none when the file cannot be opened:
// the start goes on unserialised).
class StartLock {
public:
    StartLock() : fd_(::open(kStartLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~StartLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int fd_;
};

}  // namespace

XvfbDisplay::XvfbDisplay(const std::string& screen) {
    for (const char* tool : {kXvfb, kXwininfo, kXprop}) {
        if (::access(tool, X_OK) != 0) {
            reason_ = std::string(tool) + " is missing (packages xvfb and x11-utils)";
            return;
        }
    }
    const fs::path number = dir_ / "display";
    std::optional<StartLock> starting(std::in_place);
    // The server ends with the test however the test ends (a time limit's kill included),
    // so it never leaves its socket for a later server to take over. It never resets either:
    // a server resets when its last client leaves (the probe below), and a program that
    // connects during the reset is refused ("could not connect to display").
    // Keys repeat only when held for 30 s: on a loaded machine a typed key's release can come
    // late enough for the usual delay, and the field would read a letter twice.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kXvfb, "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                                 "-ardelay", "30000"},
        ChildProcess::Options{number, dir_ / "xvfb.log", std::nullopt, SIGTERM});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const std::string text = fs::exists(number) ? readFile(number) : "";
        if (display_.empty() && text.find('\n') != std::string::npos) {
            display_ = ":" + text.substr(0, text.find('\n'));
            starting.reset();
        }
        // Handed out once a client of the program's kind (xcb) gets through and reads the
        // root window, not only once the server has named its display.
        if (!display_.empty() && answers()) return;
        // A named display that never answers is handed out still: the tests then fail on it.
        if (!display_.empty() && std::chrono::steady_clock::now() > deadline) return;
        if (server_->wait(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() > deadline) {
            reason_ = "Xvfb did not start: " + readFile(dir_ / "xvfb.log");
            server_.reset();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool XvfbDisplay::answers() const {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display_.c_str(), &screen);
    bool read = false;
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_generic_error_t* error = nullptr;
        xcb_get_geometry_reply_t* geometry =
            root ? xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root->root), &error) : nullptr;
        read = geometry != nullptr;
        free(geometry);
        free(error);
    }
    xcb_disconnect(connection);
    return read;
}

std::optional<ScreenPixels> XvfbDisplay::grab() const {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display_.c_str(), &screenNumber);
    std::optional<ScreenPixels> grabbed;
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        const xcb_screen_t* root = xcb_setup_roots_iterator(setup).data;
        int bitsPerPixel = 0;
        for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
            if (root && format.data->depth == root->root_depth) bitsPerPixel = format.data->bits_per_pixel;
        if (root && root->root_depth == 24 && bitsPerPixel == 32) {
            xcb_generic_error_t* error = nullptr;
            xcb_get_image_reply_t* image = xcb_get_image_reply(
                connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, 0, 0, root->width_in_pixels,
                              root->height_in_pixels, ~0U),
                &error);
            const std::size_t count = std::size_t{root->width_in_pixels} * root->height_in_pixels;
            if (image && std::size_t(xcb_get_image_data_length(image)) >= count * 4) {
                ScreenPixels pixels{root->width_in_pixels, root->height_in_pixels, std::vector<std::uint32_t>(count)};
                std::uint32_t* out = pixels.pixels.data();
                std::memcpy(out, xcb_get_image_data(image), count * 4);
                for (std::size_t i = 0; i < count; ++i) out[i] |= 0xff000000U;  // opaque
                grabbed = std::move(pixels);
            }
            free(image);
            free(error);
        }
    }
    xcb_disconnect(connection);
    return grabbed;
}

XvfbDisplay::~XvfbDisplay() {
    // Ended as a server ends, so it removes its lock file and socket. A killed server leaves
    // them behind, and two servers starting at once may then both take over the stale lock
    // of one display number (each sees it stale and removes the other's fresh one): a test's
    // program then reaches the other test's server, or none.
    if (!server_) return;
    server_->signal(SIGTERM);
    server_->wait(std::chrono::seconds(10));  // still running after that: killed with its ChildProcess
}

std::string XvfbDisplay::runTool(const std::vector<std::string>& argv) const {
    static int runs = 0;
    const fs::path out = dir_ / ("tool" + std::to_string(++runs) + ".out");
    ChildProcess tool(argv, out);
    tool.wait(std::chrono::seconds(60));
    return readFile(out);
}

std::vector<XWindow> XvfbDisplay::windows() const {
    std::vector<XWindow> found;
    // Lines like:      0x20000c "Vandrel": ("vandrel" "Vandrel")  1400x900+0+0  +0+0
    static const std::regex line(R"re(^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)[+-])re");
    std::istringstream text(runTool({kXwininfo, "-display", display_, "-root", "-children"}));
    for (std::string row; std::getline(text, row);) {
        std::smatch match;
        if (std::regex_search(row, match, line))
            found.push_back(XWindow{match[1], match[2], std::stoi(match[3]), std::stoi(match[4])});
    }
    return found;
}

std::optional<long> XvfbDisplay::windowProcessID(const std::string& id) const {
    const std::string text = runTool({kXprop, "-display", display_, "-id", id, "_NET_WM_PID"});
    static const std::regex value(R"(_NET_WM_PID\(CARDINAL\) = (\d+))");
    std::smatch match;
    if (!std::regex_search(text, match, value)) return std::nullopt;
    return std::stol(match[1]);
}

bool XvfbDisplay::isMapped(const std::string& id) const {
    return runTool({kXwininfo, "-display", display_, "-id", id}).find("Map State: IsViewable") != std::string::npos;
}

}  // namespace vandrel::test
