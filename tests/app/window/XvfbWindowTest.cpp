// The real program on a private X server (Xvfb): the main window as the window system sees
// it, a second launch, the acceptance mode beside the main window, SIGTERM, and a
// screenshot of the display kept in the build tree. Skipped with the reason when Xvfb or
// the X tools are missing.
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "XvfbProgramTest.h"

namespace vandrel::test {
namespace {

using XvfbWindowTest = XvfbProgramTest;

TEST_F(XvfbWindowTest, MainWindowSecondLaunchAndAcceptanceMode) {
    std::unique_ptr<ChildProcess> program = start({}, "program.log");
    ASSERT_TRUE(awaitWindow(*program, "Vandrel")) << readFile(dir_ / "program.log");
    const std::vector<XWindow> main = windowsNamed("Vandrel", 1400, 900);
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(xvfb_.windowProcessID(main[0].id), program->pid());
    screenshot("main-window-xvfb");

    // A second ordinary launch ends with 0 and adds no window.
    std::unique_ptr<ChildProcess> second = start({}, "second.log");
    const auto status = second->wait(kProgramPatience);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(readFile(dir_ / "second.log"), "Vandrel уже запущен\n");
    EXPECT_EQ(windowsNamed("Vandrel", 1400, 900).size(), 1u);

    // The acceptance mode runs beside it (a mode switch passes the guard) with its own main
    // window on screen, so it opens no acceptance window.
    std::unique_ptr<ChildProcess> acceptance = start({"--dual-acceptance-user"}, "acceptance.log");
    const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
    while (windowsNamed("Vandrel", 1400, 900).size() < 2 && std::chrono::steady_clock::now() < deadline &&
           !acceptance->wait(std::chrono::milliseconds(0)))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(windowsNamed("Vandrel", 1400, 900).size(), 2u) << readFile(dir_ / "acceptance.log");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(windowsNamed("Dual-volume acceptance • Vandrel", 1400, 900).empty());
    EXPECT_FALSE(program->wait(std::chrono::milliseconds(0))) << "the first instance still runs";

    // SIGTERM ends both with status 0.
    for (ChildProcess* child : {program.get(), acceptance.get()}) {
        child->signal(SIGTERM);
        const auto ended = child->wait(kProgramPatience);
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
    const auto ended = program->wait(kProgramPatience);
    ASSERT_TRUE(ended) << "still running";
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << *ended;
}

}  // namespace
}  // namespace vandrel::test
