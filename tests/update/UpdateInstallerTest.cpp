// The installer helper with real processes: a program folder whose bin/vandrel is the
// program stand-in (real installer modes, real acknowledgement, a log of its starts), a
// package made from it, and the helper run as its own process or, for the time-outs, in
// this process with short timings.
#include "update/UpdateInstaller.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "update/UpdateInstallationLock.h"
#include "update/UpdateInstallerAcceptance.h"
#include "update/UpdateInstallerError.h"
#include "update/UpdateService.h"
#include "update/UpdateTestSupport.h"
#include "platform/AppInfo.h"
#include "support/Crypto.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Kind = UpdateInstallerError::Kind;
using test::finishedProcess;
using test::infoJson;
using test::installerError;

const std::string kOld = "0.15.0";
const std::string kNew = "0.16.0";

// A program folder running the stand-in.
void makeProgram(const fs::path& folder, const std::string& version,
                 const std::string& identifier = platform::AppInfo::current().bundleIdentifier) {
    // The default identifier is that of the running test, so the folder counts as the same program
    // as the one being updated. Tests pass another identifier to get a program that has to be
    // refused.
    test::makeProgramFolder(folder, VANDREL_PROGRAM_FIXTURE, identifier, version);
}

using test::zipFolder;

class UpdateInstallerTest : public test::TempHomeTest {
protected:
    fs::path apps;
    fs::path installed;
    fs::path package;
    fs::path log;
    std::string sha256;

    void SetUp() override {
        TempHomeTest::SetUp();
        apps = home() / "My Apps";  // a space in every path
        installed = apps / "Vandrel";
        makeProgram(installed, kOld);
        // Built outside apps, so that besideInstalled sees nothing but what the installer itself
        // leaves there.
        const fs::path built = home() / "build area" / "Vandrel";
        makeProgram(built, kNew);
        package = home() / ".cache" / "Vandrel" / "Updates" / ("Vandrel-" + kNew + ".zip");
        fs::create_directories(package.parent_path());
        zipFolder(built, "Vandrel", package);
        // Taken from the finished archive, because the installer compares it with the package file
        // and not with the files inside.
        sha256 = sha256HexOfFile(package);
        log = home() / "starts.log";
        // Set in this process and inherited by every program started from it, directly or through
        // a helper, so all starts end up in one log in the order they happen.
        env_.set("VANDREL_FIXTURE_LOG", log.string());
    }

    // Returns the whole Info.json and not just a number, so a comparison with infoJson checks the
    // identifier together with the version.
    std::string installedVersion() const { return test::readFile(installed / "Info.json"); }

    // Lines of the start log once it has `count` of them (relaunched programs start
    // detached, each after the one before it has done its work), or what it has after
    // two minutes: the bound only ends a wait for a start that never comes, so it is far
    // above a chain of starts on a loaded machine.
    std::vector<std::string> starts(std::size_t count) const {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (;;) {
            // The log is read from its beginning in each round, and a log that does not exist yet
            // counts as empty, since the first start creates it.
            lines.clear();
            std::istringstream text(fs::exists(log) ? test::readFile(log) : "");
            for (std::string line; std::getline(text, line);) lines.push_back(line);
            // Stops at count or more and returns everything read, so a comparison with the exact
            // list also fails on a surplus start that is already logged.
            if (lines.size() >= count || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

    std::vector<std::string> besideInstalled() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(apps)) names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted to let tests compare whole
        // lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    InstallerTimings shortTimings() const {
        InstallerTimings timings;
        // Used up in full by the cases that name this test process as the parent, which cannot end
        // while it waits; the others pass a process that has already finished.
        timings.parentExit = std::chrono::milliseconds(300);
        // A started version acknowledges at once; the bound only ends a wait for one that
        // never starts, so it is far above any start on a loaded machine.
        timings.acknowledgement = std::chrono::minutes(10);
        timings.poll = std::chrono::milliseconds(20);
        return timings;
    }
};

// The helper is started straight from the installed folder, without the copy that
// launchUpdateHelper makes, so this covers the installing mode on its own. Its parent has already
// finished, and it can begin at once.
TEST_F(UpdateInstallerTest, HelperProcessInstallsAnAcknowledgedVersion) {
    const std::string output = (home() / "helper.out").string();
    test::ChildProcess helper({(installed / "bin" / "vandrel").string(), "--apply-staged-update", "--package",
                               package.string(), "--current-app", installed.string(), "--expected-version", kNew,
                               "--sha256", sha256, "--parent-pid", std::to_string(finishedProcess())},
                              output);
    auto status = helper.wait(std::chrono::seconds(60));
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << test::readFile(output);
    EXPECT_EQ(test::readFile(output), "");
    EXPECT_EQ(installedVersion(), infoJson(platform::AppInfo::current().bundleIdentifier, kNew));
    EXPECT_EQ(besideInstalled(), std::vector<std::string>{"Vandrel"}) << "no rollback, lock or unpack folder";
    EXPECT_EQ(starts(3), (std::vector<std::string>{kOld + " --apply-staged-update",
                                                   kNew + " --acknowledge-staged-update", kNew + " -"}));
    EXPECT_TRUE(fs::is_empty(acknowledgementFolder())) << "the acknowledgement is removed";
    // owner_all is mode 0700, so other ordinary accounts can neither list the folder nor put an
    // acknowledgement into it.
    EXPECT_EQ(fs::status(acknowledgementFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(updaterFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// The running program hands over to a helper copy: the copy is made fresh (older copies
// removed, other entries kept) and started detached with the installation's argument
// vector, every path one argument as it stands (no shell reads it), and installs the
// package once the program has ended.
TEST_F(UpdateInstallerTest, LaunchUpdateHelperStartsAFreshCopyWithTheInstallationArguments) {
    // Quotes, a command substitution, backticks, a semicolon and a star, all in one folder name.
    // If a shell read the path anywhere on the way, it would split it or run the touch, and the
    // checks for "pwned" at the end look for that file.
    const fs::path odd = home() / "it's \"odd\" $(touch pwned); `touch pwned` & *" / ("Vandrel " + kNew + ".zip");
    fs::create_directories(odd.parent_path());
    fs::copy_file(package, odd);
    // Two entries that test the clean-up: an older helper copy, which has to go, and a file
    // without the copy prefix, which has to stay.
    fs::create_directories(updaterFolder() / "updater-OLD");
    test::writeFile(updaterFolder() / "kept", "");
    const fs::path arguments = home() / "arguments.log";
    env_.set("VANDREL_FIXTURE_ARGUMENTS", arguments.string());

    test::ChildProcess launcher({(installed / "bin" / "vandrel").string(), "--launch-update-helper", odd.string(), kNew,
                                 sha256, installed.string()},
                                home() / "launcher.out");
    const pid_t launcherPid = launcher.pid();
    auto status = launcher.wait(std::chrono::seconds(60));
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << test::readFile(home() / "launcher.out");
    // The launcher ends before the helper does its work, so its exit says nothing about the
    // installation. Waiting for the fourth start does: the relaunched new version comes last, and
    // only then can the files below be examined.
    EXPECT_EQ(starts(4), (std::vector<std::string>{kOld + " --launch-update-helper", kOld + " --apply-staged-update",
                                                   kNew + " --acknowledge-staged-update", kNew + " -"}));
    EXPECT_EQ(installedVersion(), infoJson(platform::AppInfo::current().bundleIdentifier, kNew));

    // The first line is the launcher's own argument vector and the second the helper's, because
    // the launcher writes its line before it starts the helper.
    std::istringstream lines(test::readFile(arguments));
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    const auto helper = json::parse(second).get<std::vector<std::string>>();
    ASSERT_FALSE(helper.empty());
    // The helper's program is <copy>/bin/vandrel, so two steps up lead to the folder of the copy.
    const fs::path copy = fs::path(helper[0]).parent_path().parent_path();
    EXPECT_EQ(copy.parent_path(), updaterFolder());
    EXPECT_TRUE(copy.filename().string().starts_with("updater-")) << copy;
    // The parent pid is that of the launcher, which is the process the helper has to see end
    // before it touches the installed folder. The odd package path must come through as one
    // unchanged argument.
    EXPECT_EQ(helper, (std::vector<std::string>{(copy / "bin" / "vandrel").string(), "--apply-staged-update",
                                                "--package", odd.string(), "--current-app", installed.string(),
                                                "--expected-version", kNew, "--sha256", sha256, "--parent-pid",
                                                std::to_string(launcherPid)}));
    EXPECT_FALSE(fs::exists(updaterFolder() / "updater-OLD"));
    EXPECT_TRUE(fs::exists(updaterFolder() / "kept"));
    // The copy is made from the running program, so it still holds the old version after the
    // installed folder has moved on to the new one.
    EXPECT_EQ(test::readFile(copy / "Info.json"), infoJson(platform::AppInfo::current().bundleIdentifier, kOld));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(odd.parent_path() / "pwned"));
}

// A helper that cannot be prepared is reported to the caller, and nothing is started.
TEST_F(UpdateInstallerTest, LaunchUpdateHelperReportsWhatKeepsItFromStarting) {
    // A complete program folder that differs only in its identifier, so the identifier is what
    // makes launchUpdateHelper refuse to copy it.
    const fs::path other = home() / "Other" / "Vandrel";
    makeProgram(other, kOld, "com.example.other");
    struct Case {
        const char* name;
        fs::path program;
        bool updaterFolderIsAFile;
        std::string named;  // in the one line reported
    };
    const Case cases[] = {
        {"not our program folder", other, false, "Текущая версия приложения не найдена."},
        {"no updater folder", installed, true, updaterFolder().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(updaterFolder());
        // A plain file in the place of the updater folder keeps the folder from being created. The
        // reported text must then contain this path, so that a user can see what is in the way.
        if (c.updaterFolderIsAFile) test::writeFile(updaterFolder(), "");
        fs::remove(log);
        const fs::path output = home() / (std::string(c.name) + ".out");
        test::ChildProcess launcher({(c.program / "bin" / "vandrel").string(), "--launch-update-helper",
                                     package.string(), kNew, sha256, installed.string()},
                                    output);
        auto status = launcher.wait(std::chrono::seconds(60));
        ASSERT_TRUE(status);
        EXPECT_EQ(WEXITSTATUS(*status), 2);
        const std::string reported = test::readFile(output);
        EXPECT_TRUE(reported.starts_with("launchUpdateHelper: ")) << reported;
        EXPECT_NE(reported.find(c.named), std::string::npos) << reported;
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
        // The updater folder may be missing, be a plain file or be empty. is_directory comes first
        // because is_empty throws for a path that does not exist.
        EXPECT_FALSE(fs::is_directory(updaterFolder()) && !fs::is_empty(updaterFolder())) << "no helper copy";
        // The single line is the launcher's own start.
        EXPECT_EQ(starts(1).size(), 1u) << "no helper started";
    }
    EXPECT_EQ(installedVersion(), infoJson(platform::AppInfo::current().bundleIdentifier, kOld));
}

TEST_F(UpdateInstallerTest, UnacknowledgedVersionIsRolledBackAndTheOldOneRestarted) {
    struct Case {
        const char* misbehaviour;
        bool endsEarly;  // then the wait is long, and must not be used up
    };
    for (const Case c : {Case{"hang", false}, Case{"exit", true}}) {
        auto timings = shortTimings();
        // The hanging version is killed when the wait ends; on a loaded machine it must
        // still have had the time to start and log its start before that.
        timings.acknowledgement = c.endsEarly ? std::chrono::seconds(60) : std::chrono::seconds(8);
        SCOPED_TRACE(c.misbehaviour);
        // The lists of starts are compared whole, so the second case needs a log without the lines
        // of the first.
        fs::remove(log);
        env_.set("VANDREL_FIXTURE_MISBEHAVE", c.misbehaviour);
        // Limits the misbehaviour to the new version, so the old one, restarted in the same
        // environment, behaves normally.
        env_.set("VANDREL_FIXTURE_BAD_VERSION", kNew);
        const auto started = std::chrono::steady_clock::now();
        try {
            // Runs in this process, which lets the test pass its own timings and measure the
            // duration. For that reason the log has no line for the helper.
            applyStagedUpdate(package, installed, kNew, sha256, finishedProcess(), timings);
            ADD_FAILURE() << "installed";
        } catch (const UpdateInstallerError& error) {
            EXPECT_STREQ(error.what(), "Не удалось заменить приложение: новая версия не подтвердила успешный запуск");
        }
        const auto took = std::chrono::steady_clock::now() - started;
        if (c.endsEarly) {
            // The wait for the acknowledgement is 60 seconds here. Ending in under 30 shows that
            // the installer notices the end of the started program and does not sit out the
            // time-out.
            EXPECT_LT(took, std::chrono::seconds(30)) << "no wait once it has ended";
        }
        EXPECT_EQ(installedVersion(), infoJson(platform::AppInfo::current().bundleIdentifier, kOld));
        EXPECT_EQ(besideInstalled(), std::vector<std::string>{"Vandrel"});
        // The new version was started once, to acknowledge, and never relaunched. After the
        // rollback the old version is started without arguments, so the user is not left without a
        // running program.
        EXPECT_EQ(starts(2), (std::vector<std::string>{kNew + " --acknowledge-staged-update", kOld + " -"}));
    }
}

TEST_F(UpdateInstallerTest, RefusalsLeaveTheInstalledProgramAlone) {
    const std::string identifier = platform::AppInfo::current().bundleIdentifier;
    auto otherPackage = [&](const std::string& version, const std::string& id) {
        const fs::path built = home() / ("other " + version + id) / "Vandrel";
        makeProgram(built, version, id);
        const fs::path zip = home() / ("other-" + version + id + ".zip");
        // The program lies one level deeper in the archive than in the fixture's package. The
        // version case still gets the message about the version, so the installer finds a nested
        // program too.
        zipFolder(built, "nested/Vandrel", zip);
        return zip;
    };
    struct Case {
        const char* name;
        fs::path package;
        std::string version;
        std::string sha256;
        pid_t parent;
        std::string message;
    };
    const fs::path wrongVersion = otherPackage("0.17.0", identifier);
    const fs::path wrongIdentifier = otherPackage(kNew, "com.example.other");
    // Each case has one thing wrong and everything else right. The packages with another version
    // or identifier come with their true hash, for instance, so they pass the hash check and are
    // refused for what is inside them.
    const Case cases[] = {
        {"package changed since it was checked", package, kNew, sha256Hex("x"), finishedProcess(),
         "Подпись приложения внутри пакета недействительна."},
        {"another version inside", wrongVersion, kNew, sha256HexOfFile(wrongVersion), finishedProcess(),
         "Версия внутри пакета не совпадает с подписанным manifest."},
        {"another program inside", wrongIdentifier, kNew, sha256HexOfFile(wrongIdentifier), finishedProcess(),
         "В проверенном ZIP не найдено приложение Vandrel."},
        {"parent still running", package, kNew, sha256, ::getpid(),
         "Приложение не завершилось вовремя; обновление отменено."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            applyStagedUpdate(c.package, installed, c.version, c.sha256, c.parent, shortTimings());
            ADD_FAILURE() << "installed";
        } catch (const UpdateInstallerError& error) {
            EXPECT_STREQ(error.what(), c.message.c_str());
        }
        EXPECT_EQ(installedVersion(), infoJson(identifier, kOld));
        // The list also covers the unpack folder and the lock file, so a refusal after unpacking
        // has to clean up as well.
        EXPECT_EQ(besideInstalled(), std::vector<std::string>{"Vandrel"});
    }

    // Another installer holds the lock: refused before anything moves; what is installed
    // is started again.
    {
        // The same path that the installer uses for its own lock, beside the installed folder.
        // This process is alive and holds it, so it counts as a running installer.
        UpdateInstallationLock busy(apps / std::string(kLockFileName));
        try {
            applyStagedUpdate(package, installed, kNew, sha256, finishedProcess(), shortTimings());
            ADD_FAILURE() << "installed";
        } catch (const UpdateInstallerError& error) {
            // The refusal arrives wrapped in the text of a failed replacement, so the reason is to
            // be found in the message after the colon.
            EXPECT_STREQ(error.what(), "Не удалось заменить приложение: Другая установка обновления уже выполняется.");
        }
        EXPECT_EQ(installedVersion(), infoJson(identifier, kOld));
    }
    // An installed path that does not exist is refused with its own kind, although package, hash
    // and parent are all in order.
    EXPECT_EQ(installerError([&] {
                  applyStagedUpdate(package, installed / "missing", kNew, sha256, finishedProcess(), shortTimings());
              }),
              Kind::currentApplicationMissing);
}

// A helper killed while it unpacked leaves its unpack folder beside the installed program;
// the next installation removes it, whether it installs or is refused, and leaves the folder
// of an installer that still runs.
TEST_F(UpdateInstallerTest, UnpackFoldersLeftByAKilledHelperAreRemoved) {
    const std::string identifier = platform::AppInfo::current().bundleIdentifier;
    const auto leaveUnpackFolder = [&] {
        // Has the name and mode of an unpack folder, but no process holds it. That is the state in
        // which a killed helper leaves its folder, and it is what marks the folder as removable.
        const fs::path left = apps / (std::string(kUnpackPrefix) + "5C1D3A52-6E0F-4F9B-9C2B-0A1B2C3D4E5F");
        makeProgram(left / "Vandrel", kNew);
        fs::permissions(left, fs::perms::owner_all);
    };
    leaveUnpackFolder();
    // The wrong hash ends this installation with a refusal, yet the left-over folder must be gone
    // afterwards: the clean-up may not depend on a successful installation.
    EXPECT_EQ(installerError([&] {
                  applyStagedUpdate(package, installed, kNew, sha256Hex("x"), finishedProcess(), shortTimings());
              }),
              Kind::signatureInvalid);
    EXPECT_EQ(besideInstalled(), std::vector<std::string>{"Vandrel"});
    EXPECT_EQ(installedVersion(), infoJson(identifier, kOld));

    // The unpack folder of an installer that still runs is its own: it stays.
    leaveUnpackFolder();
    // Creates and holds a second unpack folder in the same place until the end of the test. The
    // installation that follows must remove the abandoned one and pass over this one, although
    // both names begin with the same prefix.
    const UnpackFolder running(apps);
    applyStagedUpdate(package, installed, kNew, sha256, finishedProcess(), shortTimings());
    EXPECT_EQ(installedVersion(), infoJson(identifier, kNew));
    // The unpack folder's name begins with a dot, which sorts before the "V" of Vandrel.
    EXPECT_EQ(besideInstalled(), (std::vector<std::string>{running.path().filename().string(), "Vandrel"}));
}

// A package whose program folder holds a link that stays inside the unpacked tree but not
// inside the program folder: once installed it would lead beside the program. Refused,
// nothing installed changes.
TEST_F(UpdateInstallerTest, ALinkLeavingTheProgramFolderIsRefused) {
    const std::string identifier = platform::AppInfo::current().bundleIdentifier;
    const fs::path built = home() / "linked" / "Vandrel";
    makeProgram(built, kNew);
    fs::create_directories(built / "lib");
    // Read from Vandrel/lib, the first ".." leads to Vandrel and the second to the folder around
    // it. While unpacked, that is still the unpack folder; once installed, it would be apps.
    fs::create_symlink("../..", built / "lib" / "up");
    const fs::path linked = home() / "linked.zip";
    zipFolder(built, "Vandrel", linked);
    try {
        // The hash is that of this very archive, so the package passes the check of its content
        // and the link is the reason for the refusal.
        applyStagedUpdate(linked, installed, kNew, sha256HexOfFile(linked), finishedProcess(), shortTimings());
        ADD_FAILURE() << "installed";
    } catch (const UpdateInstallerError& error) {
        EXPECT_STREQ(error.what(),
                     "Не удалось заменить приложение: элемент пакета \"Vandrel/lib/up\" ссылается за пределы папки");
    }
    EXPECT_EQ(installedVersion(), infoJson(identifier, kOld));
    EXPECT_EQ(besideInstalled(), std::vector<std::string>{"Vandrel"});
}

TEST_F(UpdateInstallerTest, ModeArgumentsAreCheckedAndFailuresReportedOnOneLine) {
    // Ends with --parent-pid and no value, so each case only has to add the value; the empty tail
    // leaves the option without one.
    const std::vector<std::string> base = {"vandrel", "--apply-staged-update", "--package", package.string(),
                                           "--current-app", installed.string(), "--expected-version", kNew,
                                           "--sha256", sha256, "--parent-pid"};
    const std::string invalid = "Vandrel updater: Некорректные параметры установщика обновления.\n";
    struct Case {
        std::vector<std::string> tail;
        std::string expected;
    };
    // A parent pid must be a number above 1 that fits pid_t: 99999999999 is beyond 2147483647, and
    // 0 and negative numbers address process groups when probed. The pid of this test passes the
    // check, so that case goes on to the wait for the parent and ends with the message about the
    // time-out.
    const Case cases[] = {
        {{"0"}, invalid},  {{"1"}, invalid},   {{"-5"}, invalid}, {{"abc"}, invalid},
        {{""}, invalid},   {{}, invalid},      {{"99999999999"}, invalid},
        {{std::to_string(::getpid())}, "Vandrel updater: Приложение не завершилось вовремя; обновление отменено.\n"},
    };
    for (const auto& c : cases) {
        auto arguments = base;
        arguments.insert(arguments.end(), c.tail.begin(), c.tail.end());
        std::ostringstream errors;
        EXPECT_EQ(runApplyStagedUpdateMode(arguments, errors, shortTimings()), 2);
        EXPECT_EQ(errors.str(), c.expected);
    }
    std::ostringstream none;
    EXPECT_EQ(runApplyStagedUpdateMode({"vandrel", "--package", "x"}, none), std::nullopt);
    EXPECT_EQ(none.str(), "");
    // The first of two occurrences counts.
    EXPECT_EQ(installerOptionValue("--x", {"--x", "first", "--x", "second"}), "first");
}

TEST_F(UpdateInstallerTest, AcknowledgementIsWrittenOnlyInsideItsFolderAndNeverThroughALink) {
    const fs::path folder = acknowledgementFolder();
    const std::string inside = (folder / "A1B2.ack").string();
    struct Case {
        std::vector<std::string> arguments;
        bool written;
    };
    // The path is judged after its ".." parts are resolved, so the second case names a file
    // directly in the folder and is accepted. The refused ones lack the mode argument or the
    // value, lie outside or in a subfolder, have another extension, or are relative.
    const Case cases[] = {
        {{"vandrel", "--acknowledge-staged-update", "--ack-file", inside}, true},
        {{"vandrel", "--acknowledge-staged-update", "--ack-file", (folder / ".." / "Acknowledgements" / "B.ack").string()},
         true},
        {{"vandrel", "--ack-file", inside}, false},
        {{"vandrel", "--acknowledge-staged-update", "--ack-file"}, false},
        {{"vandrel", "--acknowledge-staged-update", "--ack-file", (home() / "outside.ack").string()}, false},
        {{"vandrel", "--acknowledge-staged-update", "--ack-file", (folder / "A1B2.txt").string()}, false},
        {{"vandrel", "--acknowledge-staged-update", "--ack-file", (folder / "sub" / "A.ack").string()}, false},
        {{"vandrel", "--acknowledge-staged-update", "--ack-file", "Acknowledgements/A.ack"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // Removes the files of the round before and the acknowledgement folder with them, so an
        // accepted case must also create the folder itself.
        fs::remove_all(updaterFolder());
        EXPECT_EQ(acknowledgeStagedUpdate(c.arguments), c.written);
        std::vector<std::string> files;
        // Searches the whole home folder and not just the expected place, so a file written to a
        // wrong location there is found as well.
        for (auto it = fs::recursive_directory_iterator(home()); it != fs::recursive_directory_iterator(); ++it)
            if (it->path().extension() == ".ack" || it->path().extension() == ".txt") files.push_back(it->path());
        if (c.written) {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(test::readFile(files[0]), "ready");
        } else {
            EXPECT_EQ(files, std::vector<std::string>{});
        }
    }
    // A link planted at the acknowledgement's name is replaced, not followed.
    fs::create_directories(folder);
    // The link's target holds known text. If the acknowledgement were written through the link,
    // "ready" would replace that text; instead the name itself must become a plain file.
    test::writeFile(home() / "victim", "untouched");
    fs::create_symlink(home() / "victim", folder / "L.ack");
    EXPECT_TRUE(acknowledgeStagedUpdate({"v", "--acknowledge-staged-update", "--ack-file", (folder / "L.ack").string()}));
    EXPECT_EQ(test::readFile(home() / "victim"), "untouched");
    EXPECT_FALSE(fs::is_symlink(folder / "L.ack"));
    EXPECT_EQ(test::readFile(folder / "L.ack"), "ready");
}

TEST_F(UpdateInstallerTest, LockHolderKeepsTheLockUntilKilledAndLeavesItStale) {
    const fs::path lock = home() / "update.lock";
    const fs::path ready = home() / "holder.ready";
    // A separate process is needed because the test has to kill the owner of the lock. It creates
    // the ready file once it holds the lock, which tells the test when to go on.
    test::ChildProcess holder({(installed / "bin" / "vandrel").string(), "--updater-lock-holder-acceptance",
                               "--lock-path", lock.string(), "--ready-path", ready.string()},
                              home() / "holder.out");
    // Waits at most 500 times 10 milliseconds, about five seconds, for the holder to get ready.
    for (int i = 0; i < 500 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(ready));
    EXPECT_EQ(test::readFile(ready), "ready");
    EXPECT_EQ(installerError([&] { UpdateInstallationLock taken(lock); }), Kind::updaterAlreadyRunning);
    holder.kill();
    // Reaps the killed process. Until then its pid still exists as a zombie, and the lock file
    // would not count as stale.
    ASSERT_TRUE(holder.wait(std::chrono::seconds(10)));
    EXPECT_TRUE(fs::exists(lock)) << "killing releases nothing";
    { UpdateInstallationLock taken(lock); }
    // The lock taken in the scope above replaced the dead owner's entry and removed the file when
    // it was released.
    EXPECT_FALSE(fs::exists(lock));

    std::ostringstream errors;
    // The option is there but its value is missing, which must give an error and not a lock at an
    // empty path.
    EXPECT_EQ(runLockHolderAcceptanceMode({"v", "--updater-lock-holder-acceptance", "--lock-path"}, errors), 2);
    EXPECT_EQ(errors.str(), "Vandrel updater lock holder: Некорректные параметры установщика обновления.\n");
}

// ---- Installer acceptance -------------------------------------------------------------------

TEST_F(UpdateInstallerTest, ExecutableAcceptanceProvesSwapRecoveryAndLockWithTheProgramItself) {
    const fs::path output = home() / "result dir" / "acceptance.json";
    fs::create_directories(output.parent_path());
    // The first six entries are checks that must succeed. The last four report things the
    // acceptance run must not have done or offered, so false is the good result for them.
    const json healthy = {{"replaceAndAcknowledgement", true},   {"acknowledgementTimeoutRollback", true},
                          {"interruptedMoveRecovery", true},     {"competingHelperLockRejected", true},
                          {"interprocessLockRace", true},        {"crashedHelperLockRecovered", true},
                          {"installedApplicationTouched", false}, {"liveSQLiteOpened", false},
                          {"queueStarted", false},               {"dropboxMutationAvailable", false}};
    // Without a working holder process the three checks on the lock cannot succeed, while those on
    // swap and recovery are independent of it and still pass.
    json holderMissing = healthy;
    holderMissing["competingHelperLockRejected"] = false;
    holderMissing["interprocessLockRace"] = false;
    holderMissing["crashedHelperLockRecovered"] = false;
    struct Case {
        const char* misbehave;
        int status;
        json result;
    };
    // A failed check turns the status into 2, but the result file is written all the same, so it
    // can be seen which check failed.
    for (const auto& c : {Case{"", 0, healthy}, Case{"no-holder", 2, holderMissing}}) {
        SCOPED_TRACE(c.misbehave);
        env_.set("VANDREL_FIXTURE_MISBEHAVE", c.misbehave);
        // Otherwise a run that wrote nothing would be judged by the result of the round before.
        fs::remove(output);
        test::ChildProcess run({(installed / "bin" / "vandrel").string(), "--updater-executable-acceptance",
                                "--output", output.string()},
                               home() / "acceptance.out");
        auto status = run.wait(std::chrono::seconds(60));
        ASSERT_TRUE(status);
        EXPECT_EQ(WEXITSTATUS(*status), c.status);
        EXPECT_EQ(json::parse(test::readFile(output)), c.result);
    }
    // The acceptance run is started from the installed program, but its swaps have to take place
    // elsewhere.
    EXPECT_EQ(installedVersion(), infoJson(platform::AppInfo::current().bundleIdentifier, kOld)) << "untouched";

    std::ostringstream errors;
    // A missing value for --output is an error with status 2, while arguments without the mode
    // give no status at all, so that a normal start can go on.
    EXPECT_EQ(runExecutableAcceptanceMode({"v", "--updater-executable-acceptance", "--output"}, errors), 2);
    EXPECT_EQ(errors.str(), "Vandrel updater acceptance: Некорректные параметры установщика обновления.\n");
    EXPECT_EQ(runExecutableAcceptanceMode({"v"}, errors), std::nullopt);
}

}  // namespace
}  // namespace vandrel
