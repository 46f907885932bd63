// The table of runners, in the order their switches are tested. Each runner's function is
// registered here; its declaration lives in the header of its theme.
#include "app/RunnerTable.h"

#include "app/LocalArchiveRunners.h"

namespace vandrel::app {

const std::array<RunnerEntry, kRunnerCount>& runnerTable() {
    static const std::array<RunnerEntry, kRunnerCount> table = {{
        {"--reconcile-local-archive", runLocalArchiveReconciliation},
        {"--refresh-inventory-local", runInventoryRefresh},
        {"--fast-reconcile-local-archive", runFastLocalArchiveReconciliation},
        {"--dual-volume-simulated-acceptance", nullptr},
        {"--live-acceptance-auto", nullptr},
        {"--live-readonly-inventory", nullptr},
        {"--live-readonly-queue-preview", nullptr},
        {"--confirm-prepared-queue-local", nullptr},
        {"--arm-video-auto-resume-local", nullptr},
        {"--pause-video-local", nullptr},
        {"--reconcile-blocked-queue-local", nullptr},
        {"--repair-legacy-keychain-access-local", nullptr},
        {"--live-readonly-preflight", nullptr},
        {"--live-readonly-folder-tree", nullptr},
        {"--export-acceptance-report", nullptr},
    }};
    return table;
}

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
