// The local archive and inventory runners.
#include "app/LocalArchiveRunners.h"

namespace vandrel::app {

namespace {

const RunnerShape kReconcileShape{
    "local_archive_reconciliation",
    {"cloudMutationAvailable", "localDeletePerformed", "localMovePerformed"},
    {"cloudMutationAvailable", "localDeletePerformed", "localMovePerformed"},
};
const RunnerShape kInventoryRefreshShape{
    "inventory_refresh",
    {"transferStarted", "cloudMutationAvailable", "localDeletePerformed"},
    {"transferStarted", "cloudMutationAvailable", "localDeletePerformed"},
};
const RunnerShape kFastReconcileShape{
    "fast_local_archive_reconciliation",
    {"transferStarted", "cloudMutationAvailable", "localDeletePerformed"},
    {"transferStarted", "cloudMutationAvailable", "localDeletePerformed"},
};

}  // namespace

// None of the three lambdas in these runners catches anything. A throw, such as the refusal of a
// track that is not paused, goes to runWithOwnEngine, and no half-filled report exists because the
// outcome is made after the last call to core.
void runLocalArchiveReconciliation(const RunnerEnvironment& environment, const RunnerInvocation&) {
    runWithOwnEngine(environment, kReconcileShape, EngineStartUp::first, [](VandrelCore& core) {
        // The scan comes first, so the two counts below describe the catalogue as it stands after
        // the scan.
        const LocalArchiveReconciliationSummary summary = core.runFullDiskScan(MediaTrack::video, std::nullopt, true, {});
        const std::size_t volumes = core.store().loadArchiveVolumes().size();
        // The limit applies to the rows loaded, so the count stops there: 2500 stored folders
        // would be reported as 2000.
        const std::size_t folders = core.store().loadArchiveTopLevelFolders(kRunnerTopLevelFolderLimit).size();
        RunnerOutcome outcome;
        outcome.report["summary"] = summary;
        outcome.report["catalogedVolumes"] = volumes;
        outcome.report["catalogedTopLevelFolders"] = folders;
        return outcome;
    });
}

void runInventoryRefresh(const RunnerEnvironment& environment, const RunnerInvocation&) {
    runWithOwnEngine(environment, kInventoryRefreshShape, EngineStartUp::first, [](VandrelCore& core) {
        const SourceConfiguration configuration = core.store().loadSourceConfiguration();
        // With no fallback folder, this lambda has no disk access to resolve beforehand or to
        // release after a failure.
        const std::vector<InventoryRow> rows = core.refreshInventoryForCommandLine(configuration, std::nullopt);
        RunnerOutcome outcome;
        // One row counts as one project, so an empty inventory reports 0 and is still a success.
        outcome.report["projects"] = rows.size();
        return outcome;
    });
}

void runFastLocalArchiveReconciliation(const RunnerEnvironment& environment, const RunnerInvocation&) {
    runWithOwnEngine(environment, kFastReconcileShape, EngineStartUp::first, [](VandrelCore& core) {
        const LocalArchiveQuickCheckSummary summary = core.runQuickCheckForCommandLine(MediaTrack::video);
        RunnerOutcome outcome;
        // The counts become separate top-level keys, whereas the full scan nests its whole summary
        // under one key.
        outcome.report["examinedFiles"] = summary.examinedFiles;
        outcome.report["matchedFiles"] = summary.matchedFiles;
        outcome.report["remainingFiles"] = summary.remainingFiles;
        return outcome;
    });
}

}  // namespace vandrel::app
