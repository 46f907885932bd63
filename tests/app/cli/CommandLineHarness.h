#pragma once
// The real `vandrel` program in a child process, one home per test: HOME and the XDG_*
// folders in the test's temporary folder (the runtime folder 0700), the cloud endpoints at
// a fake cloud server in the test process, the keyring of the private Secret Service
// session the CTest command starts (tests skip outside it). The live database is seeded
// through SQLiteStore, the token through KeychainTokenStore.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/SQLiteStore.h"
#include "support/ChildProcess.h"
#include "support/FakeCloudServer.h"
#include "support/Json.h"
#include "support/TempDir.h"

namespace vandrel::test {

// What a run of the program left: its exit status and both outputs.
struct ProgramRun {
    int exitCode = -1;  // -1: killed or still running at the limit
    std::string standardOutput;
    std::string standardError;
    // The files the outputs went to (programs it started may write there later).
    std::filesystem::path outputFile;
    std::filesystem::path errorFile;

    // The one report line: exactly one line feed, at the end. Fails the test otherwise.
    json report() const;
};

// Sends `number` to `child` once `reached` holds (a point of the run's own progress, which
// the caller reads from what the run has made), unless the child ended first. Answers the
// child's wait status after the signal, none when no signal went out; a child that does not
// end within two minutes of the signal, or a point not reached within two minutes while the
// child runs, fails the test (a hang, not a pace).
std::optional<int> signalWhenReached(ChildProcess& child, const std::function<bool()>& reached, int number);

// What a launch that opens the window writes on standard error where no graphical session
// exists (the program's environment here has neither DISPLAY nor WAYLAND_DISPLAY).
std::string noGraphicalSessionError();

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override;

    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::filesystem::path runtimeDirectory() const { return dir_.path() / "run"; }
    std::filesystem::path dataHome() const { return dir_.path() / "data"; }
    // The program's data folder and live database.
    std::filesystem::path dataDirectory() const { return dataHome() / "Vandrel"; }
    std::filesystem::path databaseFile() const { return dataDirectory() / SQLiteStore::kDatabaseFileName; }

    // A migrated read-write store on the live database (created).
    std::unique_ptr<SQLiteStore> liveStore();
    // A passed download acceptance report saved in the live database (what the queue
    // plan needs before it may be confirmed).
    void storePassedAcceptance(SQLiteStore& store);
    // The token the fake server accepts ("cli-access"), stored in the keyring; removed by
    // removeToken and after each test.
    void storeToken();
    void removeToken();

    // The child's whole environment.
    std::vector<std::string> environment() const;
    // Runs the program with `arguments` after its path; waits at most `limit`.
    ProgramRun run(const std::vector<std::string>& arguments,
                   std::chrono::milliseconds limit = std::chrono::seconds(120));
    // The same with another copy of the program.
    ProgramRun runProgram(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds limit = std::chrono::seconds(120));
    // A stand-in application holding the instance lock and the in-flight work lock of the
    // live database; returns once both are held.
    std::unique_ptr<ChildProcess> startHolder();

    void TearDown() override;

    TempDir dir_;
    FakeCloudServer server_;
    // Added to the child's environment ("NAME=value"), in place of the same variable.
    std::vector<std::string> extraEnvironment_;
    int runs_ = 0;
};

}  // namespace vandrel::test
