// The command-line harness (see CommandLineHarness.h).
#include "CommandLineHarness.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "cloud/DropboxOAuthToken.h"
#include "model/AcceptanceRecords.h"
#include "cloud/KeychainTokenStore.h"
#include "platform/AppInfo.h"
#include "support/Clock.h"

namespace vandrel::test {

namespace fs = std::filesystem;

namespace {

// SetUp registers this token with the fake server and storeToken puts the same one in the keyring,
// so a run that uses the stored token is accepted.
constexpr const char* kAccessToken = "cli-access";

// Variables passed through from the test's own environment when set.
constexpr const char* kPassedThrough[] = {"PATH", "DBUS_SESSION_BUS_ADDRESS", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                                          "LSAN_OPTIONS", "LANG"};

}  // namespace

std::string noGraphicalSessionError() {
    return "Vandrel: нет графического сеанса (DISPLAY и WAYLAND_DISPLAY не заданы).\n";
}

json ProgramRun::report() const {
    // The first line feed must also be the last character: "{}\n" has its feed at 2 and size 3 and
    // passes, while "{}\n\n" and text with no feed fail.
    const std::size_t feed = standardOutput.find('\n');
    EXPECT_TRUE(feed != std::string::npos && feed + 1 == standardOutput.size())
        << "not exactly one line: " << standardOutput;
    try {
        // The check above does not stop the method. With no line feed, feed is npos and the whole
        // text is parsed, so both faults can show in one run.
        return jsonutil::parse(standardOutput.substr(0, feed));
    } catch (const std::exception& error) {
        ADD_FAILURE() << "not JSON: " << standardOutput << " (" << error.what() << ")";
        return json();
    }
}

void CommandLineTest::SetUp() {
    // The skip returns from SetUp at once, so no folder, server token or keyring item is touched.
    // TearDown still runs after a skip and therefore tests the same variable.
    if (!std::getenv("VANDREL_SECRET_SERVICE_SESSION"))
        GTEST_SKIP() << "needs the private Secret Service session that its CTest command starts "
                        "(dbus-run-session with an unlocked gnome-keyring-daemon)";
    fs::create_directories(home());
    fs::create_directories(runtimeDirectory());
    ::chmod(runtimeDirectory().c_str(), 0700);
    server_.addAccessToken(kAccessToken);
    // The keyring belongs to the session and not to this test's temporary folder, so a token left
    // by an interrupted test would still be there.
    removeToken();
}

void CommandLineTest::TearDown() {
    if (std::getenv("VANDREL_SECRET_SERVICE_SESSION")) removeToken();
}

std::unique_ptr<SQLiteStore> CommandLineTest::liveStore() {
    auto store = std::make_unique<SQLiteStore>(databaseFile());
    store->migrate();
    return store;
}

void CommandLineTest::storePassedAcceptance(SQLiteStore& store) {
    AcceptanceReport report;
    report.generatedAt = "2026-05-01T10:00:00Z";
    report.appVersion = "1.0";
    report.result = AcceptanceReport::kPassed;
    store.saveAcceptanceReport(report);
}

void CommandLineTest::storeToken() {
    DropboxOAuthToken token;
    token.appKey = "fakeappkey1";
    token.accessToken = kAccessToken;
    // Four hours is far beyond the default limit of a run (120 seconds), so the token does not
    // expire while the program works.
    token.expiresAt = Clock::system()->now() + std::chrono::hours(4);
    KeychainTokenStore().storeDropboxToken(token.encodeBytes(), keychain::kTokenAccount);
}

void CommandLineTest::removeToken() {
    KeychainTokenStore keychain;
    // An item may sit in either tier, and one left in the other tier would still be there for the
    // next test.
    for (platform::SecretTier tier : {platform::SecretTier::dataProtection, platform::SecretTier::legacy})
        keychain.secretStore()->remove({tier, keychain::kTokenService, keychain::kTokenAccount});
}

std::vector<std::string> CommandLineTest::environment() const {
    std::vector<std::string> out;
    for (const char* name : kPassedThrough) {
        // A variable that is not set is left out altogether, not passed on as an empty value.
        if (const char* value = std::getenv(name)) out.push_back(std::string(name) + "=" + value);
    }
    out.push_back("HOME=" + home().string());
    out.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory().string());
    out.push_back("XDG_DATA_HOME=" + dataHome().string());
    out.push_back("XDG_CONFIG_HOME=" + (dir_.path() / "config").string());
    out.push_back("XDG_CACHE_HOME=" + (dir_.path() / "cache").string());
    // One fake server stands behind all three endpoints, so they share its base URL.
    for (const char* variable : {"VANDREL_DROPBOX_API_URL", "VANDREL_DROPBOX_CONTENT_URL", "VANDREL_DROPBOX_OAUTH_URL"})
        out.push_back(std::string(variable) + "=" + server_.baseURL());
    for (const std::string& extra : extraEnvironment_) {
        // The name keeps its "=", so "HOME=/x" replaces "HOME=..." but not a variable whose name
        // merely begins with HOME. Entries must have the NAME=value form for this cut to work.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(out, [&](const std::string& entry) { return entry.starts_with(name); });
        // Added after the erase, so of two extras with the same name the later one wins.
        out.push_back(extra);
    }
    return out;
}

ProgramRun CommandLineTest::run(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    return runProgram(VANDREL_EXECUTABLE, arguments, limit);
}

std::optional<int> signalWhenReached(ChildProcess& child, const std::function<bool()>& reached, int number) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!reached()) {
        // A zero wait only asks whether the child has ended, so the loop goes on polling the
        // point.
        if (child.wait(std::chrono::milliseconds(0))) return std::nullopt;
        if (std::chrono::steady_clock::now() >= limit) {
            ADD_FAILURE() << "the point was never reached";
            return std::nullopt;
        }
        // Yielding instead of sleeping keeps the gap between reaching the point and sending the
        // signal short, as the child may finish soon after.
        std::this_thread::yield();
    }
    // The child may have ended while the point was being checked; without this second look the
    // caller would get a status for a signal that came too late.
    if (child.wait(std::chrono::milliseconds(0))) return std::nullopt;
    child.signal(number);
    const std::optional<int> status = child.wait(std::chrono::minutes(2));
    EXPECT_TRUE(status.has_value()) << "still running two minutes after the signal";
    return status;
}

ProgramRun CommandLineTest::runProgram(const fs::path& executable, const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds limit) {
    // Counting from 1 gives each run its own run1.out, run2.out and so on, so the paths in an
    // earlier result still lead to that run's output.
    const int index = ++runs_;
    const fs::path out = dir_.path() / ("run" + std::to_string(index) + ".out");
    const fs::path err = dir_.path() / ("run" + std::to_string(index) + ".err");
    std::vector<std::string> argv{executable.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProgramRun result;
    result.outputFile = out;
    result.errorFile = err;
    {
        ChildProcess child(argv, ChildProcess::Options{out, err, environment()});
        const std::optional<int> status = child.wait(limit);
        // Only a normal exit sets the code; a signal or the limit leaves the initial -1.
        if (status && WIFEXITED(*status)) result.exitCode = WEXITSTATUS(*status);
        EXPECT_TRUE(status.has_value()) << "still running after the limit";
    }
    result.standardOutput = fs::exists(out) ? readFile(out) : "";
    result.standardError = fs::exists(err) ? readFile(err) : "";
    return result;
}

std::unique_ptr<ChildProcess> CommandLineTest::startHolder() {
    const fs::path ready = dir_.path() / "holder.ready";
    // A marker from an earlier holder would end the wait below before the new child has its locks.
    fs::remove(ready);
    auto child = std::make_unique<ChildProcess>(
        std::vector<std::string>{VANDREL_HOLDER_CHILD, databaseFile().string(), ready.string()},
        ChildProcess::Options{dir_.path() / "holder.log", std::nullopt, environment()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(ready)) {
        // A child that dies early ends the wait at once instead of using up the 30 seconds. The
        // failure is recorded, and the child object is still returned.
        if (std::chrono::steady_clock::now() > deadline || child->wait(std::chrono::milliseconds(0))) {
            ADD_FAILURE() << "the holder did not take its locks: " << readFile(dir_.path() / "holder.log");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return child;
}

}  // namespace vandrel::test
