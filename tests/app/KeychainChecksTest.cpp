// The inline keychain checks: the bridge check's three outcomes by the system tool's answer,
// and the data-protection report passed through unchanged.
#include <gtest/gtest.h>

#include "app/KeychainChecks.h"
#include "app/RunnerReport.h"
#include "platform/SecretStore.h"

namespace vandrel::test {
namespace {

TEST(KeychainChecksTest, SystemBridge) {
    struct Case {
        std::string tool;
        std::string line;
        int exitCode;
    };
    const auto answered = [](const std::string& result) {
        return R"({"authenticationUIPresented":false,"fixtureCreated":false,"productionCredentialChanged":false,)"
               R"("productionCredentialRead":false,"trustedSystemKeychainBridge":")" + result + "\"}";
    };
    const Case cases[] = {
        // The tool finds nothing (exits non-zero): passed.
        {"/bin/false", answered("passed"), 0},
        // The tool prints something for an item never created: failed.
        {"/bin/echo", answered("failed"), 2},
        // The tool cannot be started: failed with the error, no fixture key.
        {"/nonexistent/secret-tool",
         R"({"authenticationUIPresented":false,"error":"posix_spawn \/nonexistent\/secret-tool: No such file or directory",)"
         R"("productionCredentialChanged":false,"productionCredentialRead":false,"trustedSystemKeychainBridge":"failed"})",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        KeychainTokenStore keychain(
            KeychainTokenStore::Options{std::make_shared<platform::MemorySecretStore>(), c.tool});
        const app::InlineReport report = app::systemKeychainBridgeCheck(keychain);
        EXPECT_EQ(app::runnerReportLine(report.report), c.line);
        EXPECT_EQ(report.exitCode, c.exitCode);
    }
}

TEST(KeychainChecksTest, DataProtectionReportUnchanged) {
    auto secrets = std::make_shared<platform::MemorySecretStore>();
    KeychainTokenStore keychain(KeychainTokenStore::Options{secrets});
    const app::InlineReport report = app::dataProtectionKeychainCheck(keychain);
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_EQ(report.report, (json{{"dataProtectionKeychain", "available"},
                                   {"fixtureWritten", true},
                                   {"productionCredentialRead", false}}));
}

}  // namespace
}  // namespace vandrel::test
