// The program's start-up order as a user meets it: the plain launch, the instance guard,
// arguments that are no switch, the window's modes without a graphical session, the UI
// smoke report, and which of several switches wins.
#include <signal.h>
#include <sys/wait.h>

#include <optional>

#include "CommandLineHarness.h"
#include "platform/AppInfo.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

class StartUpOrderTest : public CommandLineTest {
protected:
    // Beside the database it guards.
    fs::path instanceLock() const { return databaseFile().string() + ".instance-lock"; }
};

// The launch without a mode opens the window, which needs a graphical session: without
// one, one line on standard error and status 2. An argument that is no switch (a typo, an
// attached value, another letter case) leaves the launch ordinary and, without a terminal,
// is named on standard error first. The window's modes meet the same missing session; the
// UI smoke report comes before any runner. Nothing but the instance lock is written to the
// data folder.
TEST_F(StartUpOrderTest, PlainLaunchUnknownArgumentsAndWindowModes) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string standardOutput;
        std::string standardError;
    };
    const std::string noSession = noGraphicalSessionError();
    const std::string uiSmoke = readFile(VANDREL_UI_SMOKE_GOLDEN);
    const Case cases[] = {
        {{}, 2, "", noSession},
        {{"--pause-video-locl"}, 2, "", "Vandrel: неизвестные аргументы: --pause-video-locl\n" + noSession},
        {{"--pause-video-local=1"}, 2, "", "Vandrel: неизвестные аргументы: --pause-video-local=1\n" + noSession},
        {{"--Self-Test", "x"}, 2, "", "Vandrel: неизвестные аргументы: --Self-Test x\n" + noSession},
        {{"--self-test"}, 0, "{\"native_self_test\":\"passed\"}\n", ""},
        {{"--ui-smoke"}, 0, uiSmoke, ""},
        {{"--reconcile-local-archive", "--ui-smoke"}, 0, uiSmoke, ""},
        {{"--queue-smoke"}, 2, "", noSession},
        {{"--dual-acceptance-user", "--dual-acceptance-photo-path", "/x"}, 2, "", noSession},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.front());
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.standardOutput, c.standardOutput);
        EXPECT_EQ(result.standardError, c.standardError);
    }
    std::vector<fs::path> written;
    for (const fs::directory_entry& entry : fs::directory_iterator(dataDirectory())) written.push_back(entry.path());
    EXPECT_EQ(written, std::vector<fs::path>{instanceLock()});
}

// The UI smoke report is the hand-written document, one line: six keys at the top, 37 in
// "setup", 17 in "layout", 24 in its grid, 61 texts of queue monitoring; the grid's base is
// a whole number and the other sizes are not.
TEST_F(StartUpOrderTest, UiSmokeReportShape) {
    const ProgramRun result = run({"--ui-smoke"});
    EXPECT_EQ(result.exitCode, 0);
    const json report = result.report();
    EXPECT_EQ(report.size(), 6u);
    EXPECT_EQ(report["setup"].size(), 37u);
    EXPECT_EQ(report["layout"].size(), 17u);
    EXPECT_EQ(report["layout"]["cloudDesignGrid"].size(), 24u);
    EXPECT_EQ(report["setup"]["queueLiveMonitoring"].size(), 61u);
    EXPECT_TRUE(report["layout"]["cloudDesignGrid"]["base"].is_number_integer());
    EXPECT_TRUE(report["layout"]["windowMinimumWidth"].is_number_float());
}

// A running instance (holding its locks as the application does) ends a second ordinary
// launch with 0 before anything is opened, typos included; a mode switch bypasses the guard.
// Once the instance is killed, the next ordinary launch runs.
TEST_F(StartUpOrderTest, SecondInstance) {
    std::unique_ptr<ChildProcess> holder = startHolder();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"--pause-video-locl"}}) {
        const ProgramRun second = run(arguments);
        EXPECT_EQ(second.exitCode, 0);
        EXPECT_EQ(second.standardOutput, "");
        EXPECT_EQ(second.standardError, "Vandrel уже запущен\n");
    }
    const ProgramRun runner = run({"--reconcile-local-archive"});
    EXPECT_EQ(runner.exitCode, 2);
    EXPECT_EQ(runner.report()["local_archive_reconciliation"], "failed");
    EXPECT_EQ(runner.standardError, "");

    holder->kill();
    ASSERT_TRUE(holder->wait(std::chrono::seconds(10)));
    EXPECT_FALSE(fs::exists(runtimeDirectory() / (platform::AppInfo::current().bundleIdentifier + ".lock")))
        << "the lock lies beside the database, not in the session's runtime folder";
    const ProgramRun after = run({});
    EXPECT_EQ(after.exitCode, 2);
    EXPECT_EQ(after.standardOutput, "");
    EXPECT_EQ(after.standardError, noGraphicalSessionError());
}

// One database, one instance, however the program is started: with and without the session's
// runtime folder (a start from cron or su has none), both ways round.
TEST_F(StartUpOrderTest, SecondInstanceWithOrWithoutARuntimeFolder) {
    for (bool holderHasRuntimeFolder : {true, false}) {
        SCOPED_TRACE(holderHasRuntimeFolder ? "holder with XDG_RUNTIME_DIR" : "holder without XDG_RUNTIME_DIR");
        extraEnvironment_ = holderHasRuntimeFolder ? std::vector<std::string>{} : std::vector<std::string>{"XDG_RUNTIME_DIR="};
        std::unique_ptr<ChildProcess> holder = startHolder();
        extraEnvironment_ = holderHasRuntimeFolder ? std::vector<std::string>{"XDG_RUNTIME_DIR="} : std::vector<std::string>{};
        const ProgramRun second = run({});
        extraEnvironment_.clear();
        EXPECT_EQ(second.exitCode, 0);
        EXPECT_EQ(second.standardOutput, "");
        EXPECT_EQ(second.standardError, "Vandrel уже запущен\n");
        holder->kill();
        ASSERT_TRUE(holder->wait(std::chrono::seconds(10)));
    }
}

// A lock file that cannot be used (a folder in its place) ends an ordinary launch with 2.
TEST_F(StartUpOrderTest, UnusableInstanceLock) {
    fs::create_directories(instanceLock());
    const ProgramRun result = run({});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_NE(result.standardError.find(instanceLock().string()), std::string::npos) << result.standardError;
}

}  // namespace
}  // namespace vandrel::test
