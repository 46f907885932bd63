// The installer steps of the start-up order in the real program: they run first, before the
// instance guard (an instance runs throughout), with their exit statuses and effects; the
// acknowledgement after the guard, and the program it starts again.
#include <sys/wait.h>

#include <thread>

#include "CommandLineHarness.h"
#include "update/UpdateInstallationLock.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateTestSupport.h"
#include "platform/AppInfo.h"
#include "platform/ExclusiveFileLock.h"
#include "update/UpdateService.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

const std::string kInvalidArguments = "Некорректные параметры установщика обновления.\n";

class InstallerModesProcessTest : public CommandLineTest {
protected:
    // A program folder whose bin/vandrel is the program under test.
    fs::path programFolder(const fs::path& folder, const std::string& version) {
        makeProgramFolder(folder, VANDREL_EXECUTABLE, platform::AppInfo::current().bundleIdentifier, version);
        return folder;
    }
    fs::path acknowledgements() const { return dir_.path() / "cache" / "Vandrel" / "Updater" / "Acknowledgements"; }
    ChildProcess start(const std::vector<std::string>& arguments, const fs::path& output) {
        std::vector<std::string> argv{VANDREL_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return ChildProcess(argv, ChildProcess::Options{output, std::nullopt, environment()});
    }
};

// What `file` holds once `done` accepts it, or after 30 s.
template <typename Done>
std::string awaitFile(const fs::path& file, Done done) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text = fs::exists(file) ? readFile(file) : "";
        if (done(text)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
}

// Each installer mode runs while an instance holds the guard; the first present one wins,
// and a bad argument ends it with 2 and its one line, nothing else done.
TEST_F(InstallerModesProcessTest, InstallerModesComeFirstAndReportBadArguments) {
    std::unique_ptr<ChildProcess> instance = startHolder();
    struct Case {
        std::vector<std::string> arguments;
        std::string standardError;
    };
    const Case cases[] = {
        {{"--apply-staged-update", "--updater-executable-acceptance", "--updater-lock-holder-acceptance"},
         "Vandrel updater lock holder: " + kInvalidArguments},
        {{"--apply-staged-update", "--updater-executable-acceptance"}, "Vandrel updater acceptance: " + kInvalidArguments},
        {{"--apply-staged-update", "--package", "p", "--current-app", "a", "--expected-version", "1", "--sha256", "0",
          "--parent-pid", "1"},
         "Vandrel updater: " + kInvalidArguments},
        {{"--reconcile-local-archive", "--apply-staged-update"}, "Vandrel updater: " + kInvalidArguments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, c.standardError);
    }
    EXPECT_FALSE(fs::exists(databaseFile()));
}

// The lock holder keeps the installation lock until it is killed and leaves it to be taken
// over; the executable acceptance proves the swap, recovery and lock with the program itself.
TEST_F(InstallerModesProcessTest, AcceptanceModesRunWhileAnInstanceRuns) {
    std::unique_ptr<ChildProcess> instance = startHolder();

    const fs::path folder = dir_.path() / "lock place";
    fs::create_directories(folder);
    const fs::path lock = folder / "update.lock";
    ChildProcess holder = start({"--updater-lock-holder-acceptance", "--lock-path", lock.string(), "--ready-path",
                                 (folder / "holder ready").string()},
                                dir_.path() / "lock-holder.out");
    EXPECT_EQ(awaitFile(folder / "holder ready", [](const std::string& text) { return !text.empty(); }), "ready");
    EXPECT_EQ(readFile(lock), std::to_string(holder.pid()));
    EXPECT_EQ(installerError([&] { UpdateInstallationLock taken(lock); }),
              UpdateInstallerError::Kind::updaterAlreadyRunning);
    holder.kill();
    ASSERT_TRUE(holder.wait(std::chrono::seconds(10)));
    { UpdateInstallationLock takenOver(lock); }
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(readFile(dir_.path() / "lock-holder.out"), "");

    const fs::path output = dir_.path() / "acceptance result.json";
    const ProgramRun acceptance = run({"--updater-executable-acceptance", "--output", output.string()});
    EXPECT_EQ(acceptance.exitCode, 0);
    EXPECT_EQ(acceptance.standardOutput, "");
    EXPECT_EQ(acceptance.standardError, "");
    const json expected = {{"replaceAndAcknowledgement", true},   {"acknowledgementTimeoutRollback", true},
                           {"interruptedMoveRecovery", true},     {"competingHelperLockRejected", true},
                           {"interprocessLockRace", true},        {"crashedHelperLockRecovered", true},
                           {"installedApplicationTouched", false}, {"liveSQLiteOpened", false},
                           {"queueStarted", false},               {"dropboxMutationAvailable", false}};
    EXPECT_EQ(json::parse(readFile(output)), expected);
    EXPECT_FALSE(fs::exists(databaseFile()));
}

// The whole installation with the program itself: the helper waits while the instance that
// started it runs, then swaps in the new version, which acknowledges its start through the
// start-up order; nothing is left beside the installed folder.
TEST_F(InstallerModesProcessTest, HelperWaitsForTheInstanceThenTheNewVersionAcknowledges) {
    const fs::path apps = dir_.path() / "My Apps";
    const fs::path installed = programFolder(apps / "Vandrel", "1.0.0");
    const fs::path built = programFolder(dir_.path() / "build area" / "Vandrel", "2.0.0");
    const fs::path package = dir_.path() / "Updates" / "Vandrel 2.0.0.zip";
    fs::create_directories(package.parent_path());
    zipFolder(built, "Vandrel", package);
    const std::string identifier = platform::AppInfo::current().bundleIdentifier;

    std::unique_ptr<ChildProcess> instance = startHolder();
    const fs::path output = dir_.path() / "helper.out";
    ChildProcess helper({(installed / "bin" / "vandrel").string(), "--apply-staged-update", "--package",
                         package.string(), "--current-app", installed.string(), "--expected-version", "2.0.0",
                         "--sha256", sha256HexOfFile(package), "--parent-pid", std::to_string(instance->pid())},
                        ChildProcess::Options{output, std::nullopt, environment()});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(helper.wait(std::chrono::milliseconds(0))) << "ended while the instance runs";
    EXPECT_EQ(readFile(installed / "Info.json"), infoJson(identifier, "1.0.0"));
    instance->kill();
    ASSERT_TRUE(instance->wait(std::chrono::seconds(10)));

    const auto status = helper.wait(std::chrono::seconds(180));
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << readFile(output);
    EXPECT_EQ(readFile(output), "");
    EXPECT_EQ(readFile(installed / "Info.json"), infoJson(identifier, "2.0.0"));
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(apps)) beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"Vandrel"});
    EXPECT_TRUE(fs::is_empty(acknowledgements()));
}

// The acknowledging program holds no instance lock, so the ordinary launch it starts (with
// its standard streams) while it is still ending takes the guard; a running instance
// still turns that launch away. A refused acknowledgement writes nothing and goes on to the
// window (which needs a graphical session, missing here).
TEST_F(InstallerModesProcessTest, AcknowledgementStartsTheProgramAgainPastTheGuard) {
    const fs::path program = programFolder(dir_.path() / "My Apps" / "Vandrel", platform::AppInfo::current().version);
    const fs::path executable = program / "bin" / "vandrel";
    const auto acknowledge = [&](const fs::path& file) {
        return runProgram(executable, {"--acknowledge-staged-update", "--ack-file", file.string()});
    };

    const ProgramRun first = acknowledge(acknowledgements() / "A.ack");
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(readFile(acknowledgements() / "A.ack"), "ready");
    EXPECT_EQ(awaitFile(first.errorFile, [](const std::string& text) { return !text.empty(); }),
              noGraphicalSessionError());
    EXPECT_EQ(readFile(first.outputFile), "");

    // The program the acknowledgement started ends on its own (no display), but it may still
    // hold the instance lock for a moment after its message: wait until it has let go.
    {
        fs::path lockPath = databaseFile();
        lockPath += ".instance-lock";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!platform::ExclusiveFileLock::tryAcquire(lockPath) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::unique_ptr<ChildProcess> instance = startHolder();
    const ProgramRun second = acknowledge(acknowledgements() / "B.ack");
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(readFile(acknowledgements() / "B.ack"), "ready");
    EXPECT_EQ(awaitFile(second.errorFile, [](const std::string& text) { return !text.empty(); }),
              "Vandrel уже запущен\n");
    EXPECT_EQ(readFile(second.outputFile), "");

    const ProgramRun refused = acknowledge(dir_.path() / "C.ack");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.standardOutput, "");
    EXPECT_EQ(refused.standardError, noGraphicalSessionError());
    EXPECT_FALSE(fs::exists(dir_.path() / "C.ack"));
}

}  // namespace
}  // namespace vandrel::test
