// The runners as processes: one line on standard output, nothing on standard error, exit
// 0 or 2, and what they leave in the live database and the keyring.
#include <sys/stat.h>

#include "CommandLineHarness.h"
#include "StoreTestSupport.h"
#include "app/KeychainChecks.h"
#include "app/RunnerReport.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPauseText =
    "Перед полным сканированием поставьте очередь на паузу. Пока идёт сверка, новые загрузки не запускаются.";

class RunnerProcessTest : public CommandLineTest {};

// Failures a user meets: every one a failure report with exit 2 and an empty standard error.
// The database is created where there was no data folder; a file in the data folder's place
// and a damaged database file are reported, and the damaged file's bytes are kept; without
// a token nothing is sent to the cloud.
TEST_F(RunnerProcessTest, FailureReports) {
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::string runnerSwitch;
        std::string modeKey;
        std::optional<std::string> error;  // exact text when known
        std::vector<std::string> environment{};
    };
    const std::string damaged = "this is not a database, only bytes to keep\n" + std::string(5000, 'x');
    const Case cases[] = {
        {"no data folder", [] {}, "--fast-reconcile-local-archive", "fast_local_archive_reconciliation", kPauseText},
        {"data folder is a file",
         [&] {
             fs::create_directories(dataHome());
             writeFile(dataDirectory(), "a file");
         },
         "--reconcile-local-archive", "local_archive_reconciliation", std::nullopt},
        {"damaged database", [&] { writeFile(databaseFile(), damaged); }, "--refresh-inventory-local",
         "inventory_refresh", std::nullopt},
        {"no token", [&] { liveStore(); }, "--refresh-inventory-local", "inventory_refresh", std::nullopt},
        {"no password store (no Secret Service on the session bus)", [&] { liveStore(); },
         "--refresh-inventory-local", "inventory_refresh",
         "Хранилище паролей системы недоступно: служба Secret Service не отвечает.",
         {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_.path() / "no-bus").string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataHome());
        c.prepare();
        server_.clearLog();
        extraEnvironment_ = c.environment;
        const ProgramRun result = run({c.runnerSwitch});
        extraEnvironment_.clear();
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.standardError, "");
        const json report = result.report();
        EXPECT_EQ(report.value(c.modeKey, ""), "failed");
        ASSERT_TRUE(report.contains("error") && report["error"].is_string());
        EXPECT_FALSE(report["error"].get<std::string>().empty());
        if (c.error) {
            EXPECT_EQ(report["error"], *c.error);
        }
        EXPECT_EQ(report.size(), 5u);
        EXPECT_EQ(server_.requestCount(), 0u);
    }
    // The damaged file is still there as it was.
    fs::remove_all(dataHome());
    writeFile(databaseFile(), damaged);
    run({"--reconcile-local-archive"});
    EXPECT_EQ(readFile(databaseFile()), damaged);
}

// Two runner switches: the first in the table's order runs, alone.
TEST_F(RunnerProcessTest, FirstRunnerInTableOrder) {
    const ProgramRun result = run({"--fast-reconcile-local-archive", "--reconcile-local-archive"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.standardOutput,
              R"({"cloudMutationAvailable":false,"error":")" + std::string(kPauseText) +
                  R"(","localDeletePerformed":false,"localMovePerformed":false,"local_archive_reconciliation":"failed"})"
                  "\n");
}

// The keychain checks against the session's keyring: the same reports as the checks give
// in this process, one line each.
TEST_F(RunnerProcessTest, KeychainChecks) {
    KeychainTokenStore keychain;
    struct Case {
        std::string switchText;
        app::InlineReport expected;
    };
    const Case cases[] = {
        {"--keychain-dp-self-test", app::dataProtectionKeychainCheck(keychain)},
        {"--keychain-system-bridge-self-test", app::systemKeychainBridgeCheck(keychain)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switchText);
        const ProgramRun result = run({c.switchText, "--reconcile-local-archive"});
        EXPECT_EQ(result.standardOutput, app::runnerReportLine(c.expected.report) + "\n");
        EXPECT_EQ(result.exitCode, c.expected.exitCode);
        EXPECT_EQ(result.standardError, "");
    }
    EXPECT_EQ(cases[0].expected.report.value("dataProtectionKeychain", ""), "available");
    EXPECT_EQ(cases[1].expected.report.value("trustedSystemKeychainBridge", ""), "passed");
    EXPECT_FALSE(fs::exists(databaseFile()));
}

// A running application keeps its in-flight work lock: a runner started beside it leaves the
// job it downloads and the scan it runs alone. Once it is gone (killed), the next runner's
// start-up repairs both.
TEST_F(RunnerProcessTest, RunnerBesideARunningApplication) {
    liveStore();
    {
        RawConnection db(databaseFile());
        seedDestinationRow(db, "destination:video", "VOL-A", "/media/a/RAW VIDEO");
        seedQueueJob(db, {.id = "job:live", .projectID = "p", .state = "downloading", .currentFileID = "f1"},
                     {{.id = "f1", .size = 10}});
        seedVolume(db, "VOL-S", std::nullopt);
        db.exec("INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) "
                "VALUES('scan:live','VOL-S','/media/s','indexing',datetime('now'));");
    }
    const auto states = [&] {
        return queryValue(databaseFile(), "SELECT state FROM jobs WHERE id='job:live';").value_or("") + "," +
               queryValue(databaseFile(), "SELECT state FROM local_archive_scans WHERE id='scan:live';").value_or("");
    };
    std::unique_ptr<ChildProcess> holder = startHolder();
    ProgramRun result = run({"--fast-reconcile-local-archive"});
    EXPECT_EQ(result.exitCode, 2);  // refused: the video track is not paused
    EXPECT_EQ(states(), "downloading,indexing");

    holder->kill();
    ASSERT_TRUE(holder->wait(std::chrono::seconds(10)));
    result = run({"--fast-reconcile-local-archive"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(states(), "downloading,indexing");
    EXPECT_EQ(queryValue(databaseFile(), "SELECT state FROM local_archive_scans WHERE id='scan:live';"),
              Cell("interrupted"));
}

}  // namespace
}  // namespace vandrel::test
