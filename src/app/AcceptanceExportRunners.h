#pragma once
// Two runners without an engine of their own:
//
// "--export-acceptance-report PATH" (runAcceptanceExport, mode key "acceptance_export"):
// opens its own SQLiteStore on the live database and migrates it, builds the export
// envelope of the stored acceptance report and physical status at the current time, and
// writes it to PATH (relative to the working folder) atomically, as pretty JSON with
// sorted keys, "/" unescaped and ISO 8601 dates. The success report names
// "combinedResult", the two observation flags, "oauthTokensIncluded" and "output"; the
// exit code is 0 only when combinedResult is "passed", else 2. Failures (no path after the
// switch — the database is then not opened —, no stored report, an undecodable report, a
// failed write) report "acceptance_export": "failed", "error", "oauthTokensIncluded":
// false with 2, and write no file; an earlier file at PATH stays as it was.
//
// "--repair-legacy-keychain-access-local" (runLegacyKeychainRepair, mode key
// "keychain_acl"): the Secret Service keeps no per-application access list, so there is
// nothing to repair; the runner looks the token items of the four service names up without
// reading them and reports "nothing_to_repair" with "servicesRepaired": [] when one exists.
// No item under any name fails with errSecItemNotFound (-25300), another keyring status
// with that status. Every report says "credentialRead", "credentialChanged" and
// "cloudMutationAvailable": false.
#include "app/RunnerTable.h"

namespace vandrel::app {

void runAcceptanceExport(const RunnerEnvironment& environment, const RunnerInvocation& invocation);
void runLegacyKeychainRepair(const RunnerEnvironment& environment, const RunnerInvocation& invocation);

}  // namespace vandrel::app
