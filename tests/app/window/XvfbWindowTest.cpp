// The real program on a private X server (Xvfb): the main window as the window system sees
// it, a second launch, the acceptance mode beside the main window, SIGTERM, and a
// screenshot of the display kept in the build tree. Skipped with the reason when Xvfb or
// the X tools are missing.
#include <signal.h>
#include <sys/wait.h>

#include <QImage>

#include <thread>

#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

class XvfbWindowTest : public ::testing::Test {
protected:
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
        return out;
    }
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& switches, const std::string& log) {
        std::vector<std::string> argv{VANDREL_EXECUTABLE};
        argv.insert(argv.end(), switches.begin(), switches.end());
        return std::make_unique<ChildProcess>(argv, ChildProcess::Options{dir_ / log, std::nullopt, environment()});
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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!windowsNamed(name, 1400, 900).empty()) return true;
            if (child.wait(std::chrono::milliseconds(0))) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Grabs the display until it shows more than its background (the program's first
    // frames), keeping the last grab in the build tree.
    void screenshot(const std::string& name) {
        const fs::path file = screenshotPath(name);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int colours = 0;
        while (colours <= 4 && std::chrono::steady_clock::now() < deadline) {
            ChildProcess grab({VANDREL_SCREEN_GRAB, xvfb_.display(), file.string()}, dir_ / "grab.log");
            const auto status = grab.wait(std::chrono::seconds(60));
            ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(dir_ / "grab.log");
            colours = distinctColours(QImage(QString::fromStdString(file.string())));
            if (colours <= 4) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_GT(colours, 4) << "the display shows more than one colour";
    }

    TempDir dir_;
    XvfbDisplay xvfb_;
};

TEST_F(XvfbWindowTest, MainWindowSecondLaunchAndAcceptanceMode) {
    std::unique_ptr<ChildProcess> program = start({}, "program.log");
    ASSERT_TRUE(awaitWindow(*program, "Vandrel")) << readFile(dir_ / "program.log");
    const std::vector<XWindow> main = windowsNamed("Vandrel", 1400, 900);
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(xvfb_.windowProcessID(main[0].id), program->pid());
    screenshot("main-window-xvfb");

    // A second ordinary launch ends with 0 and adds no window.
    std::unique_ptr<ChildProcess> second = start({}, "second.log");
    const auto status = second->wait(std::chrono::seconds(120));
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(readFile(dir_ / "second.log"), "Vandrel уже запущен\n");
    EXPECT_EQ(windowsNamed("Vandrel", 1400, 900).size(), 1u);

    // The acceptance mode runs beside it (a mode switch passes the guard) with its own main
    // window on screen, so it opens no acceptance window.
    std::unique_ptr<ChildProcess> acceptance = start({"--dual-acceptance-user"}, "acceptance.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (windowsNamed("Vandrel", 1400, 900).size() < 2 && std::chrono::steady_clock::now() < deadline &&
           !acceptance->wait(std::chrono::milliseconds(0)))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(windowsNamed("Vandrel", 1400, 900).size(), 2u) << readFile(dir_ / "acceptance.log");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(windowsNamed("Dual-volume acceptance • Vandrel", 1400, 900).empty());
    EXPECT_FALSE(program->wait(std::chrono::milliseconds(0))) << "the first instance still runs";

    // SIGTERM ends both with status 0.
    for (ChildProcess* child : {program.get(), acceptance.get()}) {
        ::kill(child->pid(), SIGTERM);
        const auto ended = child->wait(std::chrono::seconds(120));
        ASSERT_TRUE(ended);
        EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << *ended;
    }
}

// Without a tray, closing the window ends the program with status 0.
TEST_F(XvfbWindowTest, ClosingTheWindowWithoutATrayQuits) {
    std::unique_ptr<ChildProcess> program = start({}, "program.log");
    ASSERT_TRUE(awaitWindow(*program, "Vandrel")) << readFile(dir_ / "program.log");
    const std::vector<XWindow> main = windowsNamed("Vandrel", 1400, 900);
    ASSERT_EQ(main.size(), 1u);
    ChildProcess close({VANDREL_WINDOW_CLOSE, xvfb_.display(), main[0].id}, dir_ / "close.log");
    ASSERT_TRUE(close.wait(std::chrono::seconds(60)));
    const auto ended = program->wait(std::chrono::seconds(120));
    ASSERT_TRUE(ended) << "still running";
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << *ended;
}

}  // namespace
}  // namespace vandrel::test
