#pragma once
// The three runners over the local archive and the inventory on the live database. Each
// builds an engine of its own, runs its start-up first (RunnerFrame.h) and then:
//  --reconcile-local-archive ("local_archive_reconciliation"): the full scan of the video
//    track's disk with content hashing; reports the scan summary (all fifteen fields), the
//    number of archive volumes and of top-level folder rows (at most 2000).
//  --refresh-inventory-local ("inventory_refresh"): the inventory with the stored source
//    configuration (the empty default when none is stored) and no fallback folder; reports
//    the number of projects.
//  --fast-reconcile-local-archive ("fast_local_archive_reconciliation"): the quick check of
//    the video track's pending files; reports examined, matched and remaining files.
// The two disk runners refuse a video track that is not paused or has no destination; no
// runner pauses, resumes or starts a track. Fixed flags, success and failure alike:
//  reconcile: cloudMutationAvailable, localDeletePerformed, localMovePerformed;
//  the other two: transferStarted, cloudMutationAvailable, localDeletePerformed.
#include "app/RunnerTable.h"

namespace vandrel::app {

inline constexpr std::int64_t kRunnerTopLevelFolderLimit = 2000;

void runLocalArchiveReconciliation(const RunnerEnvironment& environment, const RunnerInvocation& invocation);
void runInventoryRefresh(const RunnerEnvironment& environment, const RunnerInvocation& invocation);
void runFastLocalArchiveReconciliation(const RunnerEnvironment& environment, const RunnerInvocation& invocation);

}  // namespace vandrel::app
