// The acceptance export, the self-test and the legacy keychain repair as processes: one
// line on standard output, nothing on standard error, their exit codes, the file the export
// writes (or leaves alone) and what the self-test leaves behind (nothing).
#include <sys/stat.h>

#include "CommandLineHarness.h"
#include "acceptance/AcceptanceEnvelope.h"
#include "cloud/KeychainTokenStore.h"
#include "platform/SecretStore.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

class ExportSelfTestRepairProcessTest : public CommandLineTest {
protected:
    AcceptanceReport passedReport() const {
        AcceptanceReport report;
        report.generatedAt = "2026-07-24T08:42:25Z";
        report.appVersion = "test";
        report.fixtureIDHash = std::string(64, 'f');
        report.fixtureBytes = 8'392'434;
        report.result = "passed";
        return report;
    }
    PhysicalAcceptanceStatus passedStatus() const {
        PhysicalAcceptanceStatus status;
        status.phase = PhysicalAcceptancePhase::passed;
        status.expectedVolumeUUID = "volume-uuid-never-exported";
        status.detachedAt = fromSecondsSince1970(1'000);
        status.reattachedAt = fromSecondsSince1970(1'100);
        status.updatedAt = fromSecondsSince1970(1'100);
        return status;
    }
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        return names;
    }
};

TEST_F(ExportSelfTestRepairProcessTest, ExportWritesTheEnvelope) {
    struct Case {
        std::string name;
        bool physicalPassed;
        std::string combinedResult;
        int exitCode;
    };
    const Case cases[] = {
        {"both passed", true, "passed", 0},
        {"physical not passed", false, "incomplete", 2},
    };
    fs::create_directories(dir_.path() / "out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto store = liveStore();
            store->saveAcceptanceReport(passedReport());
            store->savePhysicalAcceptanceStatus(c.physicalPassed ? passedStatus()
                                                                 : PhysicalAcceptanceStatus::initial());
        }
        const fs::path output = dir_.path() / "out" / "export.json";
        const ProgramRun result = run({"--export-acceptance-report", output.string()});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.standardError, "");
        const json report = result.report();
        EXPECT_EQ(report, json({{"acceptance_export", "passed"},
                                {"combinedResult", c.combinedResult},
                                {"physicalDetachObserved", c.physicalPassed},
                                {"sameVolumeReattachObserved", c.physicalPassed},
                                {"oauthTokensIncluded", false},
                                {"output", output.string()}}));
        const std::string text = readFile(output);
        const AcceptanceExportEnvelope envelope = envelopeFromJson(jsonutil::parse(text), AcceptanceDateForm::iso8601);
        EXPECT_EQ(envelope.report, passedReport());
        EXPECT_EQ(envelope.combinedResult, c.combinedResult);
        EXPECT_EQ(text.find("volume-uuid-never-exported"), std::string::npos);
        EXPECT_NE(text.find("\n  \""), std::string::npos);  // pretty
        EXPECT_EQ(entries(dir_.path() / "out"), std::vector<std::string>{"export.json"});
        fs::remove_all(dataHome());
    }
}

TEST_F(ExportSelfTestRepairProcessTest, ExportFailures) {
    const fs::path kept = dir_.path() / "kept.json";
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::vector<std::string> arguments;
        std::optional<std::string> error;
        bool databaseOpened;
    };
    const Case cases[] = {
        {"switch last", [] {}, {"--export-acceptance-report"}, "Файл не существует.", false},
        {"no report", [&] { liveStore(); }, {"--export-acceptance-report", kept.string()}, std::nullopt, true},
        {"undecodable report",
         [&] { liveStore()->execute("INSERT OR REPLACE INTO app_settings(key,value_json,updated_at) "
                                    "VALUES('acceptance_report','{\"result\":1}',datetime('now'));"); },
         {"--export-acceptance-report", kept.string()}, std::nullopt, true},
        {"output folder missing",
         [&] {
             auto store = liveStore();
             store->saveAcceptanceReport(passedReport());
         },
         {"--export-acceptance-report", (dir_.path() / "missing" / "out.json").string()}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataHome());
        writeFile(kept, "earlier export");
        c.prepare();
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.standardError, "");
        const json report = result.report();
        EXPECT_EQ(report.value("acceptance_export", ""), "failed");
        EXPECT_EQ(report.value("oauthTokensIncluded", true), false);
        ASSERT_TRUE(report.contains("error") && report["error"].is_string());
        if (c.error) {
            EXPECT_EQ(report["error"], *c.error);
        }
        EXPECT_EQ(report.size(), 3u);
        EXPECT_EQ(readFile(kept), "earlier export");
        EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
        EXPECT_EQ(fs::exists(databaseFile()), c.databaseOpened);
    }
}

// A relative output path is taken against the working folder of the process.
TEST_F(ExportSelfTestRepairProcessTest, ExportRelativePath) {
    liveStore()->saveAcceptanceReport(passedReport());
    const fs::path working = fs::current_path();
    const ProgramRun result = run({"--export-acceptance-report", "vandrel-export-relative-test.json"});
    const fs::path written = working / "vandrel-export-relative-test.json";
    EXPECT_EQ(result.report().value("output", ""), written.string());
    EXPECT_TRUE(fs::exists(written));
    fs::remove(written);
}

// The self-test with its temporary folder redirected: one fixed line, nothing left behind,
// the home folders (read-only and empty) untouched.
TEST_F(ExportSelfTestRepairProcessTest, SelfTestLeavesNothing) {
    const fs::path temporary = dir_.path() / "tmp";
    fs::create_directories(temporary);
    const fs::path emptyHome = dir_.path() / "read-only-home";
    fs::create_directories(emptyHome);
    ::chmod(emptyHome.c_str(), 0555);
    extraEnvironment_ = {"TMPDIR=" + temporary.string(), "HOME=" + emptyHome.string(),
                         "XDG_DATA_HOME=" + emptyHome.string(), "XDG_CONFIG_HOME=" + emptyHome.string(),
                         "XDG_CACHE_HOME=" + emptyHome.string(), "DBUS_SESSION_BUS_ADDRESS="};
    const ProgramRun result = run({"--self-test"});
    extraEnvironment_.clear();
    EXPECT_EQ(result.standardOutput, "{\"native_self_test\":\"passed\"}\n");
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(entries(temporary).empty());
    EXPECT_TRUE(entries(emptyHome).empty());
    EXPECT_FALSE(fs::exists(databaseFile()));
}

TEST_F(ExportSelfTestRepairProcessTest, LegacyKeychainRepair) {
    KeychainTokenStore keychain;
    const auto legacy = [](const char* service) {
        return platform::SecretItemKey{platform::SecretTier::legacy, service, keychain::kTokenAccount};
    };
    const auto clear = [&] {
        for (const char* service : keychain::kTokenServices) keychain.secretStore()->remove(legacy(service));
    };
    struct Case {
        std::string name;
        std::vector<const char*> services;
        int exitCode;
    };
    const Case cases[] = {
        {"no item", {}, 2},
        {"v4 item", {keychain::kTokenServices[0]}, 0},
        {"v4 and unversioned", {keychain::kTokenServices[0], keychain::kTokenServices[3]}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        for (const char* service : c.services)
            keychain.secretStore()->add(legacy(service), {'s', 'e', 'c', 'r', 'e', 't'},
                                        platform::SecretInteraction::notAllowed);
        const ProgramRun result = run({"--repair-legacy-keychain-access-local"});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.standardError, "");
        json report = result.report();
        EXPECT_EQ(report.value("credentialRead", true), false);
        EXPECT_EQ(report.value("credentialChanged", true), false);
        EXPECT_EQ(report.value("cloudMutationAvailable", true), false);
        if (c.exitCode == 0) {
            EXPECT_EQ(report.value("keychain_acl", ""), "nothing_to_repair");
            EXPECT_EQ(report["servicesRepaired"], json::array());
        } else {
            EXPECT_EQ(report.value("keychain_acl", ""), "failed");
            EXPECT_TRUE(report.contains("error"));
        }
        // The secrets are still there, unchanged.
        for (const char* service : c.services) {
            const platform::SecretLookup found =
                keychain.secretStore()->find(legacy(service), platform::SecretInteraction::notAllowed, true);
            EXPECT_EQ(found.data, (Bytes{'s', 'e', 'c', 'r', 'e', 't'}));
        }
    }
    clear();
    EXPECT_FALSE(fs::exists(databaseFile()));
}

}  // namespace
}  // namespace vandrel::test
