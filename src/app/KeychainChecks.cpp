// The inline keychain self-checks.
#include "app/KeychainChecks.h"

#include "app/RunnerReport.h"

namespace vandrel::app {

InlineReport dataProtectionKeychainCheck(KeychainTokenStore& keychain) {
    return {keychain.runDataProtectionKeychainSelfTest(), 0};
}

InlineReport systemKeychainBridgeCheck(KeychainTokenStore& keychain) {
    json report = json::object();
    // These three are set before the check runs, so they are in the report on both ways out.
    report["productionCredentialRead"] = false;
    report["productionCredentialChanged"] = false;
    report["authenticationUIPresented"] = false;
    try {
        // A false result is an answer, not an error: it takes the normal path with status 2, and
        // "error" stays absent.
        const bool passed = keychain.checkSecurityToolReadOfMissingItem();
        report["trustedSystemKeychainBridge"] = passed ? "passed" : "failed";
        report["fixtureCreated"] = false;
        return {report, passed ? 0 : 2};
    } catch (...) {
        report["trustedSystemKeychainBridge"] = "failed";
        // std::current_exception gives the caught exception only inside the handler, so the text
        // is made here.
        report["error"] = runnerErrorText(std::current_exception());
        return {report, 2};
    }
}

}  // namespace vandrel::app
