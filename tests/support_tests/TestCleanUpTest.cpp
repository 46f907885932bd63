// What a test leaves behind when it is killed (as CTest kills one at its time limit, with
// no destructor run): its private X server ends as a server ends (its socket removed, none
// left for a later server to take over), the program it drove ends with it, and its loop
// devices are released by the next test process. Skipped with the reason where Xvfb or loop
// devices are missing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/LoopVolume.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool running(pid_t pid) { return ::kill(pid, 0) == 0; }

// The child of `parent` whose command is `name`; 0 when there is none.
pid_t childNamed(pid_t parent, const std::string& name) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        // "<pid> (<comm>) <state> <ppid> ..."
        const std::size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && text.substr(open + 1, close - open - 1) == name) return std::stoi(text.substr(0, open));
    }
    return 0;
}

// Waits until `done` holds; a bound only for a broken clean-up.
bool eventually(const std::function<bool()>& done) {
    for (int round = 0; round < 60000 && !done(); ++round) std::this_thread::sleep_for(5ms);
    return done();
}

TEST(TestCleanUpTest, AKilledLauncherEndsItsServerAndItsProgram) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is missing (package xvfb)";
    TempDir dir;
    const fs::path named = dir / "display";
    ChildProcess launcher({VANDREL_TEST_DISPLAY, "640x480x24", "/bin/sh", "-c",
                           "echo \"$DISPLAY $$\" > '" + named.string() + "'; exec sleep 1000"},
                          dir / "launcher.log");
    ASSERT_TRUE(eventually([&] { return fs::exists(named) && readFile(named).find('\n') != std::string::npos; }))
        << readFile(dir / "launcher.log");
    std::istringstream words(readFile(named));
    std::string display;
    pid_t program = 0;
    words >> display >> program;
    ASSERT_EQ(display.rfind(':', 0), 0u) << display;
    const fs::path socket = "/tmp/.X11-unix/X" + display.substr(1);
    ASSERT_TRUE(fs::exists(socket));
    const pid_t server = childNamed(launcher.pid(), "Xvfb");
    ASSERT_TRUE(server > 0 && running(server));

    launcher.kill();
    ASSERT_TRUE(launcher.wait(60s));
    EXPECT_TRUE(eventually([&] { return !running(program); })) << "the program outlived its launcher";
    // Ended as a server ends (SIGTERM): it took its socket with it.
    EXPECT_TRUE(eventually([&] { return !running(server) && !fs::exists(socket); }))
        << "the server or its socket stayed: " << socket;
}

TEST(TestCleanUpTest, LoopDevicesOfAnEndedTestAreReleased) {
    TempDir scratch;
    std::string reason;
    if (!LoopVolume::create(scratch / "probe", {}, reason)) GTEST_SKIP() << reason;
    // A process that has ended: its pid names the folder, as a killed test's TempDir would.
    pid_t ended = 0;
    {
        ChildProcess child({"/bin/true"}, scratch / "true.log");
        ASSERT_TRUE(child.wait(60s));
        ended = child.pid();
    }
    ASSERT_FALSE(running(ended));
    // Made under this process's name (any test process starting meanwhile releases the
    // devices of ended tests, so a folder named for the ended one could lose its device
    // between the attach and the mount), then given the ended process's name: the mount and
    // the device follow the folder.
    const std::string suffix = "-cleanup-" + std::to_string(::getpid());
    const fs::path building =
        fs::temp_directory_path() / (std::string(TempDir::kNamePrefix) + std::to_string(::getpid()) + suffix);
    const fs::path folder =
        fs::temp_directory_path() / (std::string(TempDir::kNamePrefix) + std::to_string(ended) + suffix);
    // A mount point with a space, as a disk's name has: the mount table writes it escaped.
    const fs::path point = building / "Studio Local";
    fs::create_directories(point);
    const fs::path image = building / "disk.img";
    ASSERT_EQ(runTool({"truncate", "-s", "16M", image.string()}).exitStatus, 0);
    ASSERT_EQ(runTool({"mkfs.ext4", "-q", image.string()}).exitStatus, 0);
    const ToolResult attached = runTool({"losetup", "--find", "--show", image.string()});
    ASSERT_EQ(attached.exitStatus, 0) << attached.output;
    const std::string device = attached.output.substr(0, attached.output.find('\n'));
    ASSERT_EQ(runTool({"mount", device, point.string()}).exitStatus, 0);
    fs::rename(building, folder);

    // Another test process starting meanwhile may release it first: the outcome is checked.
    (void)releaseLoopDevicesOfEndedTests();
    EXPECT_EQ(runTool({"findmnt", "-rn", "-o", "TARGET"}).output.find(folder.string()), std::string::npos);
    // The mount is let go lazily, and a device still open (another test's program looking
    // into a new disk) is detached by the kernel once it is closed: waited for, within a minute.
    EXPECT_TRUE(loopDevicesGoneBelow(folder)) << runTool({"losetup", "-a"}).output;
    // The folder itself is left for whoever cleans the temporary directory.
    std::error_code error;
    fs::remove_all(folder, error);
}

}  // namespace
}  // namespace vandrel::test
