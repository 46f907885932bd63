// The program's start-up order as a user meets it: the plain launch, the instance guard,
// arguments that are no switch, modes this build does not have, and which of several
// switches wins.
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

// The launch without a mode: name, version, build and the README pointer, status 0; an
// argument that is no switch (a typo, an attached value, another letter case) leaves the
// launch ordinary and, without a terminal, is named on standard error. A mode this build
// does not have ends with 69 and one line. Nothing but the instance lock is written to the
// data folder.
TEST_F(StartUpOrderTest, PlainLaunchUnknownArgumentsAndMissingModes) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::optional<std::string> standardOutput;  // nullopt: the plain launch's lines
        std::string standardError;
    };
    const Case cases[] = {
        {{}, 0, std::nullopt, ""},
        {{"--pause-video-locl"}, 0, std::nullopt, "Vandrel: неизвестные аргументы: --pause-video-locl\n"},
        {{"--pause-video-local=1"}, 0, std::nullopt, "Vandrel: неизвестные аргументы: --pause-video-local=1\n"},
        {{"--Self-Test", "x"}, 0, std::nullopt, "Vandrel: неизвестные аргументы: --Self-Test x\n"},
        {{"--self-test"}, 0, "{\"native_self_test\":\"passed\"}\n", ""},
        {{"--ui-smoke", "--reconcile-local-archive"}, 69, "", "--ui-smoke не входит в эту сборку\n"},
        {{"--queue-smoke"}, 69, "", "--queue-smoke не входит в эту сборку\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.front());
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.standardOutput, c.standardOutput.value_or(plainLaunchOutput()));
        EXPECT_EQ(result.standardError, c.standardError);
    }
    std::vector<fs::path> written;
    for (const fs::directory_entry& entry : fs::directory_iterator(dataDirectory())) written.push_back(entry.path());
    EXPECT_EQ(written, std::vector<fs::path>{instanceLock()});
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
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(after.standardOutput, plainLaunchOutput());
    EXPECT_EQ(after.standardError, "");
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
