// The table of runners, in the order their switches are tested. Each runner's function is
// registered here; its declaration lives in the header of its theme.
#include "app/RunnerTable.h"

#include "app/AcceptanceRunners.h"
#include "app/AcceptanceExportRunners.h"
#include "app/LiveReadonlyRunners.h"
#include "app/LocalArchiveRunners.h"
#include "app/QueueControlRunners.h"

namespace vandrel::app {

// The order of entries is a rule: an earlier one wins over a later one. kRunnerCount must grow
// with the list: one entry too many does not compile, while one too few leaves a last entry with
// empty switch text and a null function.
const std::array<RunnerEntry, kRunnerCount>& runnerTable() {
    static const std::array<RunnerEntry, kRunnerCount> table = {{
        {"--reconcile-local-archive", runLocalArchiveReconciliation},
        {"--refresh-inventory-local", runInventoryRefresh},
        {"--fast-reconcile-local-archive", runFastLocalArchiveReconciliation},
        {"--dual-volume-simulated-acceptance", runDualVolumeSimulatedAcceptance},
        {"--live-acceptance-auto", runLiveAcceptanceAuto},
        {"--live-readonly-inventory", runLiveReadonlyInventory},
        {"--live-readonly-queue-preview", runLiveReadonlyQueuePreview},
        {"--confirm-prepared-queue-local", runLocalQueueConfirmation},
        {"--arm-video-auto-resume-local", runVideoAutoResumeArm},
        {"--pause-video-local", runVideoQueuePause},
        {"--reconcile-blocked-queue-local", runBlockedQueueReconciliation},
        {"--repair-legacy-keychain-access-local", runLegacyKeychainRepair},
        {"--live-readonly-preflight", runLiveReadonlyPreflight},
        {"--live-readonly-folder-tree", runLiveReadonlyFolderTree},
        {"--export-acceptance-report", runAcceptanceExport},
    }};
    // The static table lives until the process ends, so pointers to its entries stay valid.
    return table;
}

// Table order decides, not the order typed: with "--pause-video-local --refresh-inventory-local"
// after the executable path, the refresh entry is returned with position 2. `position` may be
// null, and it is left unwritten when no switch is present.
const RunnerEntry* firstPresentRunner(const Arguments& arguments, std::size_t* position) {
    for (const RunnerEntry& entry : runnerTable()) {
        if (const std::optional<std::size_t> at = switchPosition(arguments, entry.switchText)) {
            if (position) *position = *at;
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace vandrel::app
