#pragma once
// "--updater-executable-acceptance": proves with the program itself, on plain files in a
// temporary folder and without touching the installed program, a database or the cloud,
// that the swap with rollback, the recovery of an interrupted swap and the installation
// lock (against a second copy of this program in "--updater-lock-holder-acceptance" mode)
// behave. Writes one JSON object (pretty, sorted keys) to the "--output" file.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/Json.h"

namespace vandrel {

struct UpdateInstallerAcceptanceResult {
    bool replaceAndAcknowledgement = false;
    bool acknowledgementTimeoutRollback = false;
    bool interruptedMoveRecovery = false;
    bool competingHelperLockRejected = false;
    bool interprocessLockRace = false;  // the same value as competingHelperLockRejected
    bool crashedHelperLockRecovered = false;
    bool installedApplicationTouched = false;  // always false
    bool liveSQLiteOpened = false;             // always false
    bool queueStarted = false;                 // always false
    bool dropboxMutationAvailable = false;     // always false
    bool operator==(const UpdateInstallerAcceptanceResult&) const = default;
};
void to_json(json& j, const UpdateInstallerAcceptanceResult& value);

// nullopt without "--updater-executable-acceptance"; otherwise 0 when the first five
// fields are true, else 2. An error (no "--output" value, a scenario that cannot run, the
// result not writable) writes "Vandrel updater acceptance: <text>\n" to `errors`, no
// result file, and gives 2.
std::optional<int> runExecutableAcceptanceMode(const std::vector<std::string>& arguments, std::ostream& errors);

// The four scenarios in a fresh folder under the temporary folder, removed afterwards;
// `executable` is started as the lock holder.
UpdateInstallerAcceptanceResult runUpdaterAcceptanceScenarios(const std::filesystem::path& executable);

// A confirmed (answer true) or unconfirmed swap of plain files "Current.app" ("old") and
// "Candidate.app" ("new") with "Backup.app" and "update.lock" in `folder`: true when it
// ends as it should.
bool runSwapScenario(const std::filesystem::path& folder, bool answer);

// {rejected, takenOver}: a lock attempt while a lock holder child holds "update.lock",
// and the takeover of its file once the child is killed.
std::pair<bool, bool> runInterprocessLockScenario(const std::filesystem::path& folder,
                                                  const std::filesystem::path& executable);

}  // namespace vandrel
