// Job states brought back into order after a disk was plugged or pulled, or the machine
// slept or woke: the start-up reconciliation without the tracks whose runner works, failed
// jobs retried, and the tracks that resume by themselves restarted.
#include "engine/VandrelCore.h"

namespace vandrel {

RecoverySummary VandrelCore::recoverJobStates(const std::string& reason) noexcept {
    const auto failure = [&](const std::string& description) {
        RecoverySummary summary;
        summary.message = reason + ": recovery error — " + description;
        return summary;
    };
    try {
        // A runner that starts meanwhile waits here: the jobs it is about to take are never
        // paused under it.
        std::lock_guard claim(transferClaimMutex_);
        store_->reconcileAfterDiskEvent(transferInProgress());
    } catch (const std::exception& error) {
        return failure(error.what());
    } catch (...) {
        return failure("unknown error");
    }
    retryFailedJobs();
    RecoverySummary summary;
    try {
        summary = store_->loadRecoverySummary();
    } catch (const std::exception& error) {
        return failure(error.what());
    } catch (...) {
        return failure("unknown error");
    }
    if (!networkAvailable()) return summary;
    for (const auto& [track, continuous] : storedAutoResumeTracks()) {
        try {
            startTask([this, track = track, continuous = continuous] { resumeTrack(track, continuous); });
        } catch (...) {
            // The engine is stopping: nothing is resumed any more.
        }
    }
    return summary;
}

}  // namespace vandrel
