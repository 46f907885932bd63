// The queue control runners: confirmation of the prepared queue, arming, pausing and
// rebinding blocked jobs of the video track.
#include "app/QueueControlRunners.h"

namespace vandrel::app {

namespace {

const RunnerShape kConfirmationShape{
    "local_queue_confirmation",
    {"transferStarted", "cloudMutationAvailable"},
    {"transferStarted", "cloudMutationAvailable"},
};
const RunnerShape kArmShape{
    "video_auto_resume",
    {"transferStartedByCommand", "cloudMutationAvailable"},
    {"transferStartedByCommand", "cloudMutationAvailable"},
};
const RunnerShape kPauseShape{
    "video_queue_pause",
    {"transferStartedByCommand", "cloudMutationAvailable"},
    {"transferStartedByCommand", "cloudMutationAvailable"},
};
// "queueReset" is stated only by a finished run; a failure report leaves it out.
const RunnerShape kBlockedShape{
    "blocked_queue_reconciled",
    {"queueReset", "transferStartedByCommand", "cloudMutationAvailable"},
    {"transferStartedByCommand", "cloudMutationAvailable"},
};

}  // namespace

void runLocalQueueConfirmation(const RunnerEnvironment& environment, const RunnerInvocation&) {
    runWithOwnEngine(environment, kConfirmationShape, EngineStartUp::none, [](VandrelCore& core) {
        // Confirmed before the queue is read, so the project count below is that of the queue
        // after the confirmation.
        const std::int64_t projects = core.confirmQueuePlan();
        // Without a start-up there is no read-only connection: this reads the store.
        const std::size_t videoProjects = core.displayStore()->loadQueueSnapshots(MediaTrack::video).size();
        // A throw here fails the command although confirmQueuePlan has already returned.
        core.persistPendingETAEstimates();
        RunnerOutcome outcome;
        outcome.report["projectsUpdated"] = projects;
        outcome.report["videoQueueProjects"] = static_cast<std::int64_t>(videoProjects);
        return outcome;
    });
}

void runVideoAutoResumeArm(const RunnerEnvironment& environment, const RunnerInvocation&) {
    runWithOwnEngine(environment, kArmShape, EngineStartUp::first, [](VandrelCore& core) {
        core.setContinuousQueue(true, MediaTrack::video);
        core.setTrackAutoResume(true, MediaTrack::video);
        // The pause is lifted last, so both settings are in place by the time the track may run.
        // With the order reversed, a failing setter could leave the track unpaused without them.
        core.setTrackPaused(false, MediaTrack::video);
        RunnerOutcome outcome;
        // These values are not read back from the core; they are true to it because the line is
        // reached only when all three setters returned.
        outcome.report[std::string(kArmShape.modeKey)] = "armed";
        outcome.report["continuousQueueEnabled"] = true;
        outcome.report["autoResumeEnabled"] = true;
        outcome.report["queuePaused"] = false;
        return outcome;
    });
}

void runVideoQueuePause(const RunnerEnvironment& environment, const RunnerInvocation&) {
    runWithOwnEngine(environment, kPauseShape, EngineStartUp::none, [](VandrelCore& core) {
        core.setTrackPaused(true, MediaTrack::video);
        RunnerOutcome outcome;
        // Says "requested" and not "paused", because nothing here waits for a transfer that is
        // under way to stop.
        outcome.report[std::string(kPauseShape.modeKey)] = "requested";
        outcome.report["graceful"] = true;
        outcome.report["currentOwnerFinishesAtDurableBoundary"] = true;
        return outcome;
    });
}

void runBlockedQueueReconciliation(const RunnerEnvironment& environment, const RunnerInvocation&) {
    runWithOwnEngine(environment, kBlockedShape, EngineStartUp::none, [](VandrelCore& core) {
        const std::int64_t rebound = core.store().rebindExactContentSuccessors();
        // Jobs were rebound, so the track is paused twice over: in this engine and in the store.
        // With 3 rebound jobs the report says 3 and true; with 0 nothing is paused and it says 0
        // and false.
        if (rebound > 0) {
            // This engine's own control only; the engine-wide pause signal stays as it is.
            core.transferControl(MediaTrack::video).requestPause();
            // The control above belongs to this engine alone, so the request also goes through the
            // store.
            core.store().requestPause(MediaTrack::video);
        }
        RunnerOutcome outcome;
        // Here the mode key carries the number of rebound jobs, not a word such as "armed".
        outcome.report[std::string(kBlockedShape.modeKey)] = rebound;
        // False means only that this run asked for no pause; the track may have been paused
        // before.
        outcome.report["videoPausedAfterReconciliation"] = rebound > 0;
        outcome.report["localBytesDeleted"] = 0;
        return outcome;
    });
}

}  // namespace vandrel::app
