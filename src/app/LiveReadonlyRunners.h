#pragma once
// The runners that read the live archive and the cloud account without changing either.
// Each builds an engine of its own (RunnerFrame.h):
//  --live-readonly-inventory ("live_readonly_inventory"), start-up first: the inventory of
//    the stored source configuration (the empty default when none is stored), compared with
//    the archive disks, the legacy destination's folder resolved as the fallback folder
//    (none: no fallback; a refused resolution fails before any cloud request). Reports
//    "projects" and the sums of the rows' cloudFiles, cloudBytes and localFiles. Fixed
//    flags: massQueueCreated, cloudMutationAvailable.
//  --live-readonly-queue-preview ("live_readonly_queue_preview"), no start-up: the plan of
//    the future queue from the stored inventory, neither stored nor audited; needs a passed
//    acceptance report. Reports the six counts of the plan. Fixed flags: queueCommitted,
//    transferStarted, cloudMutationAvailable.
//  --live-readonly-preflight ("live_readonly_preflight"), start-up first: the folders at the
//    root of the account (all pages) and the account's file requests. Reports
//    "rootFolderCount", "fileRequestCount", "rawVideosSelectable" true and
//    cloudMutationAvailable false.
//  --live-readonly-folder-tree ("live_readonly_folder_tree"), start-up first: the first page
//    (at most 25 entries) of the account's root and, only when it holds a folder, the first
//    page of its first folder; then the cloud client's allowlists checked for a route that
//    could change the cloud. Reports the two folder counts, "rootHasMore",
//    "pathsOrNamesIncluded" false and "endpointPolicyContainsMutation". When the allowlists
//    do hold such a route the report keeps every key but says "failed" with
//    "cloudMutationAvailable" true and exit code 2; otherwise "passed", false, 0.
// Failure reports of the preflight and the folder tree carry cloudMutationAvailable only.
// Paths, names and cursors read from the cloud are counted and dropped, never reported.
#include "app/RunnerTable.h"

namespace vandrel::app {

// Entries per folder-tree page.
inline constexpr std::int64_t kFolderTreePageLimit = 25;

void runLiveReadonlyInventory(const RunnerEnvironment& environment, const RunnerInvocation& invocation);
void runLiveReadonlyQueuePreview(const RunnerEnvironment& environment, const RunnerInvocation& invocation);
void runLiveReadonlyPreflight(const RunnerEnvironment& environment, const RunnerInvocation& invocation);
void runLiveReadonlyFolderTree(const RunnerEnvironment& environment, const RunnerInvocation& invocation);

}  // namespace vandrel::app
