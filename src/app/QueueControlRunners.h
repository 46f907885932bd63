#pragma once
// The runners that change the queue state in the live database, each through an engine of
// its own (RunnerFrame.h), none reaching the cloud or starting a transfer:
//  --confirm-prepared-queue-local ("local_queue_confirmation"), no start-up: the stored
//    queue preview becomes jobs (confirmQueuePlan); reports "projectsUpdated" (the pairs of
//    project and track created or refreshed) and "videoQueueProjects" (the video track's
//    queue snapshots read afterwards), then moves the collected estimates into the
//    database. Fixed flags: transferStarted, cloudMutationAvailable.
//  --arm-video-auto-resume-local ("video_auto_resume" "armed"), start-up first: continuous
//    mode and automatic resume on for the video track and its pause cleared; the queue is
//    not started (it runs when the program next resumes the track by itself).
//  --pause-video-local ("video_queue_pause" "requested"), no start-up: the graceful pause of
//    the video track; a download running in another process stops at its next durable
//    checkpoint, where that process reads the stored pause.
//  --reconcile-blocked-queue-local ("blocked_queue_reconciled" n), no start-up: jobs stopped
//    on a cloud file replaced by one of exactly the same content are rebound to it; when any
//    was (n > 0) the video track is paused gracefully. The mode key holds n.
// The last three carry transferStartedByCommand and cloudMutationAvailable (false) in both
// reports. The first failing step gives the failure report; steps already taken stay.
#include "app/RunnerTable.h"

namespace vandrel::app {

void runLocalQueueConfirmation(const RunnerEnvironment& environment, const RunnerInvocation& invocation);
void runVideoAutoResumeArm(const RunnerEnvironment& environment, const RunnerInvocation& invocation);
void runVideoQueuePause(const RunnerEnvironment& environment, const RunnerInvocation& invocation);
void runBlockedQueueReconciliation(const RunnerEnvironment& environment, const RunnerInvocation& invocation);

}  // namespace vandrel::app
