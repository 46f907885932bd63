// The gateway's operations of the track runs, the pause, the project commands and the
// queue preferences.
#include "app_model/CoreGateway.h"
#include "transfer/GlobalBandwidthLimiter.h"

namespace vandrel {

void CoreGateway::setContinuousQueue(bool enabled, MediaTrack track) { core_->setContinuousQueue(enabled, track); }

// The continuous flag applies to this call's argument list; setContinuousQueue is a separate
// engine operation and is not called from here.
void CoreGateway::runQueue(bool continuous, MediaTrack track, const CancelToken& cancel) {
    core_->runQueue(continuous, track, cancel);
}

void CoreGateway::setTrackPaused(bool paused, MediaTrack track) { core_->setTrackPaused(paused, track); }

// The current time is an argument, so no clock is read here and the caller must supply a
// consistent one. The cooldown is in seconds: one hour is 3600.0.
bool CoreGateway::claimCapacityNotification(MediaTrack track, const std::string& event,
                                            const std::optional<std::string>& subject, const std::string& body,
                                            double cooldownSeconds, SystemTime now) {
    return core_->store().claimCapacityNotification(track, event, subject, body, cooldownSeconds, now);
}

void CoreGateway::retryFailedTransfer(const std::string& jobID) { core_->store().retryFailedTransfer(jobID); }

bool CoreGateway::skipProjectForNow(const std::string& jobID) { return core_->store().skipProjectForNow(jobID); }

std::optional<MediaTrack> CoreGateway::loadJobMediaTrack(const std::string& jobID) {
    return core_->store().loadJobMediaTrack(jobID);
}

// Unlike skipProjectForNow, the store's restore method requires a Tx, which is why the transaction
// is opened here.
void CoreGateway::restoreSkippedProject(const std::string& jobID) {
    SQLiteStore& store = core_->store();
    store.inImmediateTransaction([&](SQLiteStore::Tx& tx) { store.restoreSkippedProject(tx, jobID); });
}

// Reaches the transfer control of one track directly, whereas setTrackPaused goes through the
// engine's own operation.
void CoreGateway::requestTransferPause(MediaTrack track) { core_->transferControl(track).requestPause(); }

// Changes the limiter and leaves the store alone, while saveBandwidthLimit does the reverse. A new
// limit that must act now and also be stored needs both calls: setBandwidthLimit(50.0) alone sets
// 50 megabits per second, or 6.25 megabytes, and saves nothing.
void CoreGateway::setBandwidthLimit(std::optional<double> megabitsPerSecond) {
    core_->bandwidthLimiter().setLimit(megabitsPerSecond);
}

void CoreGateway::saveBandwidthLimit(std::optional<double> megabitsPerSecond) {
    core_->store().saveBandwidthLimit(megabitsPerSecond);
}

void CoreGateway::setPreventSleep(bool prevent) { core_->setPreventSleep(prevent); }

}  // namespace vandrel
