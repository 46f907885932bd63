#pragma once
// The real program on a private X server (Xvfb) in a temporary home: its environment (no
// session bus, so no tray), its windows as the window system sees them, screenshots of the
// display kept in the build tree. Skipped with the reason when Xvfb or the X tools are
// missing.
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <functional>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

namespace vandrel::test {

namespace fs = std::filesystem;

class XvfbProgramTest : public ::testing::Test {
protected:
    // The display's screen, "<width>x<height>x<depth>" (a larger one for a window at a scale).
    explicit XvfbProgramTest(const std::string& screen = "1600x1000x24") : xvfb_(screen) {}

    void SetUp() override {
        if (!xvfb_.reason().empty()) GTEST_SKIP() << xvfb_.reason();
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
    }

    std::vector<std::string> environment() const {
        std::vector<std::string> out;
        for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LANG"})
            if (const char* value = std::getenv(name)) out.push_back(std::string(name) + "=" + value);
        out.push_back("DISPLAY=" + xvfb_.display());
        out.push_back("HOME=" + (dir_ / "home").string());
        out.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
        out.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
        out.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
        out.push_back("XDG_CACHE_HOME=" + (dir_ / "cache").string());
        // No session bus: the tray is absent, as on a desktop without one.
        out.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus").string());
        out.insert(out.end(), extraEnvironment_.begin(), extraEnvironment_.end());
        return out;
    }
    // Starts the program; it is killed when the test process ends, however it ends.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& switches, const std::string& log) {
        std::vector<std::string> argv{VANDREL_EXECUTABLE};
        argv.insert(argv.end(), switches.begin(), switches.end());
        return std::make_unique<ChildProcess>(argv, ChildProcess::Options{dir_ / log, std::nullopt, environment(), SIGKILL});
    }
    // The display's windows named `name` of that size.
    std::vector<XWindow> windowsNamed(const std::string& name, int width, int height) const {
        std::vector<XWindow> found;
        for (const XWindow& window : xvfb_.windows())
            if (window.name == name && window.width == width && window.height == height) found.push_back(window);
        return found;
    }
    // Waits (bounded by the child's own start) until a window of that name and size is
    // there, or the child ended.
    bool awaitWindow(ChildProcess& child, const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!windowsNamed(name, 1400, 900).empty()) return true;
            if (child.wait(std::chrono::milliseconds(0))) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The display now, kept as `file` (a PNG to look at); a null image when the server gives
    // no pixels or the file cannot be written.
    QImage grabTo(const fs::path& file) {
        const std::optional<ScreenPixels> pixels = xvfb_.grab();
        if (!pixels) return {};
        const QImage image = QImage(reinterpret_cast<const uchar*>(pixels->pixels.data()), pixels->width,
                                    pixels->height, pixels->width * 4, QImage::Format_RGB32)
                                 .copy();
        // Little compression: a test grabs the display every few hundred milliseconds.
        return image.save(QString::fromStdString(file.string()), "PNG", 80) ? image : QImage();
    }
    // Grabs the display until it shows more than its background (the program's first
    // frames), keeping the last grab in the build tree.
    void screenshot(const std::string& name) {
        const fs::path file = screenshotPath(name);
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        int colours = 0;
        while (colours <= 4 && std::chrono::steady_clock::now() < deadline) {
            const QImage image = grabTo(file);
            ASSERT_FALSE(image.isNull()) << "the display " << xvfb_.display() << " could not be grabbed into " << file;
            colours = distinctColours(image);
            if (colours <= 4) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_GT(colours, 4) << "the display shows more than one colour";
    }

    // Grabs the display into `name` until `shows` holds for the image (bounded by the
    // program's own work); whether it did.
    bool awaitScreen(const std::string& name, const std::function<bool(const QImage&)>& shows) {
        const fs::path file = screenshotPath(name);
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            const QImage image = grabTo(file);
            if (image.isNull()) return false;
            if (shows(image)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    // Waits (bounded by the program's own work) until `holds` does; whether it did.
    static bool awaitTrue(const std::function<bool()>& holds) {
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (holds()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Grabs the display into `name` until five grabs in a row are alike or `patience` has
    // passed; the last grab.
    QImage awaitRest(const std::string& name, std::chrono::seconds patience = kProgramPatience) {
        QImage previous;
        int alike = 0;
        const auto until = std::chrono::steady_clock::now() + patience;
        awaitScreen(name, [&](const QImage& image) {
            alike = image == previous ? alike + 1 : 0;
            previous = image;
            return alike >= 4 || std::chrono::steady_clock::now() >= until;
        });
        return previous;
    }
    // Runs `act` (a click or a key) until the display differs from `before`: input sent before
    // the window takes it is lost on a loaded machine. At most four tries, each but the last
    // given 15 s to show, the last the program's patience (a loaded program takes input late);
    // whether the display changed. The last grab is kept as `name`.
    // A try after the first may follow a first that was only slow: a click that toggles then
    // toggles back. So after a change that took more than one try the display is judged once
    // it rests, and a display back where it was counts as unchanged.
    bool actUntilChanged(const std::function<void()>& act, const std::string& name, const QImage& before) {
        constexpr int kTries = 4;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            act();
            const auto until = std::chrono::steady_clock::now() +
                               (attempt + 1 == kTries ? kProgramPatience : std::chrono::seconds(15));
            bool changed = false;
            awaitScreen(name, [&](const QImage& image) {
                changed = distinctColours(image) > 4 && image != before;
                return changed || std::chrono::steady_clock::now() >= until;
            });
            if (changed && attempt > 0) changed = awaitRest(name, std::chrono::seconds(30)) != before;
            if (changed) return true;
        }
        return false;
    }
    // The program's path as PATH finds it; empty when it does not.
    static std::string onPath(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::string folders = path ? path : "/usr/bin:/bin";
        for (std::size_t start = 0; start <= folders.size();) {
            const std::size_t end = std::min(folders.find(':', start), folders.size());
            const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
            start = end + 1;
        }
        return {};
    }
    // Runs an X tool (xdotool, xprop: found on PATH) on the private display; its output.
    std::string runX(std::vector<std::string> argv) {
        argv[0] = onPath(argv[0]);
        std::vector<std::string> env = environment();
        ChildProcess tool(argv, ChildProcess::Options{dir_ / "x-tool.log", std::nullopt, env});
        const auto status = tool.wait(std::chrono::seconds(60));
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(dir_ / "x-tool.log");
        std::string out = readFile(dir_ / "x-tool.log");
        std::filesystem::remove(dir_ / "x-tool.log");
        return out;
    }

    TempDir dir_;
    XvfbDisplay xvfb_;
    // Further "NAME=value" entries of the program's environment.
    std::vector<std::string> extraEnvironment_;
};

}  // namespace vandrel::test
