#pragma once
// The two keychain self-checks answered during start-up, before any runner.
//  --keychain-dp-self-test: the data-protection tier's own self-check report, unchanged;
//    status 0 whatever it says.
//  --keychain-system-bridge-self-test: whether the system tool reads nothing for an item
//    that was never created. Five keys: "trustedSystemKeychainBridge" "passed"/"failed",
//    "productionCredentialRead", "productionCredentialChanged", "authenticationUIPresented"
//    false, and either "fixtureCreated" false (an answer; status 0 passed, 2 failed) or
//    "error" (the check threw; status 2).
#include "cloud/KeychainTokenStore.h"
#include "support/Json.h"

namespace vandrel::app {

struct InlineReport {
    json report;
    int exitCode = 0;
};

InlineReport dataProtectionKeychainCheck(KeychainTokenStore& keychain);
InlineReport systemKeychainBridgeCheck(KeychainTokenStore& keychain);

}  // namespace vandrel::app
