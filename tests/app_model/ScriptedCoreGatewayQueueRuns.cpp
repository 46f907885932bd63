/*
 * Queue control of the scripted gateway: each engine operation goes to enter first and then, as a
 * rule, on to the CoreGateway method of the same name. Two can stop short of the engine: runQueue
 * when a run script is set, and setTrackPaused while pauses are ignored. Both read their setting
 * under mutex_ and release it before going on.
 */
#include "ScriptedCoreGateway.h"

namespace vandrel::test {

namespace {
std::string trackArgument(MediaTrack track) { return std::string(rawValue(track)); }
}  // namespace

void ScriptedCoreGateway::scriptRunQueue(RunScript script) {
    std::lock_guard lock(mutex_);
    runScript_ = std::move(script);
}

void ScriptedCoreGateway::setContinuousQueue(bool enabled, MediaTrack track) {
    // On and off get names of their own, so the switch can be read from the name and the argument
    // is left for the track.
    enter(enabled ? "setContinuousQueue" : "setContinuousQueueOff", trackArgument(track));
    CoreGateway::setContinuousQueue(enabled, track);
}

void ScriptedCoreGateway::runQueue(bool continuous, MediaTrack track, const CancelToken& cancel) {
    enter(continuous ? "runQueue" : "runQueueOnce", trackArgument(track));
    RunScript script;
    {
        std::lock_guard lock(mutex_);
        script = runScript_;
    }
    // The script receives no cancel token, so a run it keeps open must be ended by the test's own
    // means.
    if (script) script(continuous, track);
    else CoreGateway::runQueue(continuous, track, cancel);
}

void ScriptedCoreGateway::setTrackPaused(bool paused, MediaTrack track) {
    enter(paused ? "setTrackPaused" : "setTrackResumed", trackArgument(track));
    {
        std::lock_guard lock(mutex_);
        // Returning here leaves the engine's pause state as it was, although enter has already
        // been told of the request.
        if (pauseIgnored_) return;
    }
    CoreGateway::setTrackPaused(paused, track);
}

bool ScriptedCoreGateway::claimCapacityNotification(MediaTrack track, const std::string& event,
                                                    const std::optional<std::string>& subject, const std::string& body,
                                                    double cooldownSeconds, SystemTime now) {
    // Track and event are joined by a colon; subject, body, cooldown and time are left out, so
    // repeats of one event give equal arguments.
    enter("claimCapacityNotification", trackArgument(track) + ":" + event);
    return CoreGateway::claimCapacityNotification(track, event, subject, body, cooldownSeconds, now);
}

void ScriptedCoreGateway::retryFailedTransfer(const std::string& jobID) {
    enter("retryFailedTransfer", jobID);
    CoreGateway::retryFailedTransfer(jobID);
}

bool ScriptedCoreGateway::skipProjectForNow(const std::string& jobID) {
    enter("skipProjectForNow", jobID);
    return CoreGateway::skipProjectForNow(jobID);
}

std::optional<MediaTrack> ScriptedCoreGateway::loadJobMediaTrack(const std::string& jobID) {
    enter("loadJobMediaTrack", jobID);
    return CoreGateway::loadJobMediaTrack(jobID);
}

void ScriptedCoreGateway::restoreSkippedProject(const std::string& jobID) {
    enter("restoreSkippedProject", jobID);
    CoreGateway::restoreSkippedProject(jobID);
}

void ScriptedCoreGateway::requestTransferPause(MediaTrack track) {
    enter("requestTransferPause", trackArgument(track));
    CoreGateway::requestTransferPause(track);
}

void ScriptedCoreGateway::setBandwidthLimit(std::optional<double> megabitsPerSecond) {
    // The limit is not passed to enter, so setting a number and clearing it with nullopt look the
    // same there.
    enter("setBandwidthLimit");
    CoreGateway::setBandwidthLimit(megabitsPerSecond);
}

void ScriptedCoreGateway::saveBandwidthLimit(std::optional<double> megabitsPerSecond) {
    enter("saveBandwidthLimit");
    CoreGateway::saveBandwidthLimit(megabitsPerSecond);
}

void ScriptedCoreGateway::setPreventSleep(bool prevent) {
    enter("setPreventSleep", prevent ? "true" : "false");
    CoreGateway::setPreventSleep(prevent);
}

}  // namespace vandrel::test
