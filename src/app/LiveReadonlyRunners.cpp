// The read-only live runners: inventory, queue preview, cloud preflight and folder tree.
#include "app/LiveReadonlyRunners.h"

#include <optional>

#include "destinations/DestinationCoordinator.h"

namespace vandrel::app {

namespace {

// The mode key, then the fixed flags of a finished report, then those of a failure report; here
// both lists are the same.
const RunnerShape kInventoryShape{
    "live_readonly_inventory",
    {"massQueueCreated", "cloudMutationAvailable"},
    {"massQueueCreated", "cloudMutationAvailable"},
};
const RunnerShape kQueuePreviewShape{
    "live_readonly_queue_preview",
    {"queueCommitted", "transferStarted", "cloudMutationAvailable"},
    {"queueCommitted", "transferStarted", "cloudMutationAvailable"},
};
const RunnerShape kPreflightShape{
    "live_readonly_preflight",
    {"cloudMutationAvailable"},
    {"cloudMutationAvailable"},
};
// "cloudMutationAvailable" of a finished folder tree tells what the allowlists allow.
const RunnerShape kFolderTreeShape{
    "live_readonly_folder_tree",
    {"pathsOrNamesIncluded"},
    {"cloudMutationAvailable"},
};

}  // namespace

void runLiveReadonlyInventory(const RunnerEnvironment& environment, const RunnerInvocation&) {
    // Held until the process ends (inside the report's emission) once the inventory ran.
    std::optional<DestinationAccess> folder;
    // The lambda fills folder by reference, so a normal return leaves the access open in this
    // function's frame; only the catch below stops it.
    runWithOwnEngine(environment, kInventoryShape, EngineStartUp::first, [&folder](VandrelCore& core) {
        const SourceConfiguration configuration = core.store().loadSourceConfiguration();
        std::optional<std::filesystem::path> fallback;
        if (const std::optional<DestinationIdentity> destination = core.store().loadDestination()) {
            // If the resolution throws, folder stays empty and there is nothing to stop. The path
            // is then read from the access that is being held, not from the stored destination.
            folder.emplace(DestinationCoordinator(core.volumes()).resolveDestination(*destination));
            fallback = folder->folder();
        }
        std::vector<InventoryRow> rows;
        try {
            rows = core.refreshInventoryForCommandLine(configuration, fallback);
        } catch (...) {
            // Without a stored destination there is no access, hence the test. The rethrow passes
            // the original failure on to runWithOwnEngine.
            if (folder) folder->stop();
            throw;
        }
        // The sums are 64-bit because byte totals soon outgrow 32 bits: two projects of
        // 3,000,000,000 bytes give 6,000,000,000. An empty inventory reports zeros.
        std::int64_t cloudFiles = 0, cloudBytes = 0, localFiles = 0;
        for (const InventoryRow& row : rows) {
            cloudFiles += row.cloudFiles;
            cloudBytes += row.cloudBytes;
            localFiles += row.localFiles;
        }
        RunnerOutcome outcome;
        // size() is unsigned; the cast gives this number the same signed type as the sums beside
        // it.
        outcome.report["projects"] = static_cast<std::int64_t>(rows.size());
        outcome.report["cloudFiles"] = cloudFiles;
        outcome.report["cloudBytes"] = cloudBytes;
        outcome.report["localFiles"] = localFiles;
        return outcome;
    });
}

void runLiveReadonlyQueuePreview(const RunnerEnvironment& environment, const RunnerInvocation&) {
    runWithOwnEngine(environment, kQueuePreviewShape, EngineStartUp::none, [](VandrelCore& core) {
        // The plan is copied count by count, so nothing else the summary may hold gets into the
        // report.
        const QueuePreparationSummary summary = core.previewQueuePreparation();
        RunnerOutcome outcome;
        outcome.report["eligibleProjects"] = summary.eligibleProjects;
        outcome.report["eligibleFiles"] = summary.eligibleFiles;
        outcome.report["eligibleBytes"] = summary.eligibleBytes;
        outcome.report["excludedProjects"] = summary.excludedProjects;
        outcome.report["excludedFiles"] = summary.excludedFiles;
        outcome.report["excludedBytes"] = summary.excludedBytes;
        return outcome;
    });
}

void runLiveReadonlyPreflight(const RunnerEnvironment& environment, const RunnerInvocation&) {
    runWithOwnEngine(environment, kPreflightShape, EngineStartUp::first, [](VandrelCore& core) {
        // The list lives only until the end of this statement; its size is all that is kept.
        const std::size_t folders = core.listDropboxFolders().size();
        const std::int64_t fileRequests = core.listFileRequests();
        RunnerOutcome outcome;
        outcome.report["rootFolderCount"] = static_cast<std::int64_t>(folders);
        outcome.report["fileRequestCount"] = fileRequests;
        // A constant, not something read from the account. It is reached only when both listings
        // above returned, since a throw from either leaves the lambda before there is an outcome.
        outcome.report["rawVideosSelectable"] = true;
        return outcome;
    });
}

void runLiveReadonlyFolderTree(const RunnerEnvironment& environment, const RunnerInvocation&) {
    runWithOwnEngine(environment, kFolderTreeShape, EngineStartUp::first, [&environment](VandrelCore& core) {
        // The empty path is the account's root and the absent cursor asks for its first page. The
        // limit counts entries, so a page may hold fewer folders than that, even none, while
        // hasMore is true.
        const DropboxFolderPage root = core.listDropboxFolderPage("", std::nullopt, kFolderTreePageLimit);
        std::int64_t childFolders = 0;
        // front() on an empty vector is undefined, so a root page without folders skips the second
        // request and reports 0 child folders.
        if (!root.folders.empty()) {
            childFolders = static_cast<std::int64_t>(
                core.listDropboxFolderPage(root.folders.front().pathLower, std::nullopt, kFolderTreePageLimit)
                    .folders.size());
        }
        // A client that could change the cloud is no read-only client: the check fails.
        const bool mutation = environment.endpointPolicyContainsMutation();
        RunnerOutcome outcome;
        // The verdict goes under the key taken from the shape, so the two cannot drift apart when
        // the mode is renamed.
        outcome.report[std::string(kFolderTreeShape.modeKey)] = mutation ? "failed" : "passed";
        outcome.report["rootPageFolderCount"] = static_cast<std::int64_t>(root.folders.size());
        outcome.report["rootHasMore"] = root.hasMore;
        outcome.report["oneLazyChildPageFolderCount"] = childFolders;
        outcome.report["endpointPolicyContainsMutation"] = mutation;
        outcome.report["cloudMutationAvailable"] = mutation;
        // A run can finish and still exit with 2: both listings worked, yet the allowlists hold a
        // route that changes the cloud. The counts stay in the report in that case.
        outcome.exitCode = mutation ? 2 : 0;
        return outcome;
    });
}

}  // namespace vandrel::app
